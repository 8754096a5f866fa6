// The generic analog card's filters: tuner tables and PROPSETID_TUNER, TV audio, crossbar and decoder
// lock, proc amp, stream config, and a preview picture that shows the tuned channel.
#include <gtest/gtest.h>

#include <dshow.h>
#include <windows.h>

#include <cstring>
#include <thread>

#include "boards/Machine.h"
#include "boards/air/ChannelRenderer.h"
#include "dshow/analog.h"
#include "dshow/systemfilters.h"
#include "kivotest/TestEnv.h"

namespace bt = kivo::boards::testing;
using kivo::com::ComPtr;

namespace {

// Drives the analog card through its DirectShow interfaces alone. Filters are found by category
// and position, tuned or switched through one interface, and then judged by what another reports.
// The tuner, TV audio, crossbar and capture filters are separate objects, yet a channel set on the
// tuner decides the audio modes, the decoder lock and the preview picture, so what the tests
// really check is state held per board. The fixture declares two boards, and their order there is
// the index that picks a board in each category.
KIVO_DEFINE_GUID_TEXT(kPropsetTuner, "{6A2E0605-28E4-11D0-A18C-00A0C9118956}");

// Gives an empty pointer when nothing is found. The result is compared with S_OK, not tested with
// SUCCEEDED, because an empty category answers S_FALSE, a success code that comes with no
// enumerator.
ComPtr<IBaseFilter> deviceFilter(const GUID& category, int index = 0) {
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &devEnum);
    ComPtr<IEnumMoniker> en;
    ComPtr<IBaseFilter> f;
    if (!devEnum || devEnum->CreateClassEnumerator(category, &en, 0) != S_OK) return f;
    IMoniker* m = nullptr;
    // The walk goes on after the match so that each moniker handed out is also released. An index
    // past the last device leaves f empty.
    for (int i = 0; en->Next(1, &m, nullptr) == S_OK; ++i) {
        if (i == index) m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &f);
        m->Release();
    }
    return f;
}

// A null object gives an empty result, so a missing device shows up in the caller's ASSERT_TRUE.
// The interface holds its own reference, which is why callers may pass the get() of a temporary
// filter that dies at the end of the statement.
template <class I>
ComPtr<I> as(IUnknown* u, REFIID iid) {
    ComPtr<I> p;
    if (u) u->QueryInterface(iid, &p);
    return p;
}

class AnalogCard : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
        // [card] becomes index 0 and [bare] index 1. The crossbar test relies on that order and on
        // [bare] having no composite source.
        bt::useBoards("[card]\nkind=analog\nbus=5\n[bare]\nkind=analog\ncomposite=none\n");
        tuner = deviceFilter(KSCATEGORY_TVTUNER);
        ASSERT_TRUE(tuner);
        tv = as<IAMTVTuner>(tuner.get(), IID_IAMTVTuner);
        ASSERT_TRUE(tv);
    }
    // The interfaces go first, because COM objects must not be released after CoUninitialize has
    // closed the apartment.
    void TearDown() override {
        tv.reset();
        tuner.reset();
        CoUninitialize();
    }
    ComPtr<IBaseFilter> tuner;
    ComPtr<IAMTVTuner> tv;
};

}  // namespace

// Country and input type pick the table that turns a channel number into a frequency, and the
// signal depends on the frequency alone. Channel 7 in country 1 and channel 5 in country 49 both
// come to 175250000 Hz, and both find a signal.
TEST_F(AnalogCard, ChannelsFollowTheCountrysTableAndFindTheAirsCarriers) {
    struct Case {
        LONG country;
        TunerInputType input;
        LONG channel;
        LONG hz;
        LONG signal;
    } cases[] = {
        {1, TunerInputCable, 4, 67250000, 1},      {1, TunerInputAntenna, 4, 67250000, 1},
        {1, TunerInputCable, 8, 181250000, 0},     {1, TunerInputCable, 23, 217250000, 0},
        {1, TunerInputAntenna, 7, 175250000, 1},   {49, TunerInputAntenna, 5, 175250000, 1},
        {49, TunerInputAntenna, 21, 471250000, 0}, {81, TunerInputAntenna, 1, 91250000, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, tv->put_CountryCode(c.country));
        ASSERT_EQ(S_OK, tv->put_InputType(0, c.input));
        // Starting at -1, which is no valid answer, makes a call that writes nothing fail the
        // comparisons below.
        LONG found = -1;
        // AutoTune succeeds on an empty channel too. Whether a station was there is told only by
        // found, which has to agree with SignalPresent.
        EXPECT_EQ(S_OK, tv->AutoTune(c.channel, &found)) << c.channel;
        LONG hz = 0, signal = -1;
        tv->get_VideoFrequency(&hz);
        tv->SignalPresent(&signal);
        EXPECT_EQ(hz, c.hz) << c.country << "/" << c.channel;
        EXPECT_EQ(signal, c.signal) << c.country << "/" << c.channel;
        EXPECT_EQ(found, c.signal);
    }
    // The last case left country 81 set, so the country goes back to 1 before the out-of-range
    // channel is tried.
    ASSERT_EQ(S_OK, tv->put_CountryCode(1));
    EXPECT_EQ(E_INVALIDARG, tv->put_Channel(200, -2, -2));
}

TEST_F(AnalogCard, TunerPropertySetUsesTheFiftySixByteLayouts) {
    auto ks = as<IKsPropertySet>(tuner.get(), IID_IKsPropertySet);
    ASSERT_TRUE(ks);
    DWORD support = 0;
    ASSERT_EQ(S_OK, ks->QuerySupported(kPropsetTuner, 4, &support));
    EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET));
    uint8_t buf[56] = {};
    ULONG mode = AMTUNER_MODE_TV;
    // The records open with a 24-byte KSPROPERTY header: a 16-byte GUID, a 4-byte id and 4 bytes
    // of flags. The mode is the first field after it and is an input here, since the capabilities
    // are asked for one mode at a time.
    std::memcpy(buf + 24, &mode, 4);
    DWORD got = 0;
    ASSERT_EQ(S_OK, ks->Get(kPropsetTuner, 1, buf, sizeof buf, buf, sizeof buf, &got));
    ULONG f[8];
    // Eight ULONGs from byte 24 reach the end of the record, 24 + 32 = 56. Fields 2 and 3 are the
    // lowest and highest frequency, and they must enclose 55250000 and 801250000.
    std::memcpy(f, buf + 24, sizeof f);
    EXPECT_EQ(f[0], static_cast<ULONG>(AMTUNER_MODE_TV));
    EXPECT_LT(f[2], 55250000u);
    EXPECT_GT(f[3], 801250000u);
    EXPECT_EQ(f[7], 4u);  // the driver tunes
    // Set a frequency in the 56-byte record, read it back, and the TV tuner interface agrees.
    std::memset(buf, 0, sizeof buf);
    ULONG hz = 67250000, flags = 1;
    // In the frequency record the frequency sits at byte 24 and the tuning flags at byte 32. The
    // last frequency at byte 28 between them stays zero.
    std::memcpy(buf + 24, &hz, 4);
    std::memcpy(buf + 32, &flags, 4);
    ASSERT_EQ(S_OK, ks->Set(kPropsetTuner, 4, buf, sizeof buf, buf, sizeof buf));
    // Clearing the buffer makes sure the value checked next was written by Get and is not left
    // over from Set.
    std::memset(buf, 0, sizeof buf);
    ASSERT_EQ(S_OK, ks->Get(kPropsetTuner, 4, buf, sizeof buf, buf, sizeof buf, &got));
    std::memcpy(&hz, buf + 24, 4);
    EXPECT_EQ(hz, 67250000u);
    LONG signal = 0;
    tv->SignalPresent(&signal);
    EXPECT_EQ(signal, 1);
    // An unknown id in a known set and an unknown set have to give two different errors, so
    // callers can tell them apart.
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, ks->QuerySupported(kPropsetTuner, 99, &support));
    EXPECT_EQ(E_PROP_SET_UNSUPPORTED, ks->QuerySupported(AMPROPSETID_Pin, 0, &support));
}

// In FM mode the channel argument is the frequency itself. The station is at 95500000 Hz: 95530000
// is 30 kHz off and 95460000 exactly 40 kHz off, and both are heard, so the limit is inclusive,
// while 95550000 at 50 kHz is silent.
TEST_F(AnalogCard, FmModeTakesHertzAndStationsWithinFortyKilohertz) {
    LONG modes = 0;
    ASSERT_EQ(S_OK, tv->GetAvailableModes(&modes));
    EXPECT_TRUE(modes & AMTUNER_MODE_FM_RADIO);
    ASSERT_EQ(S_OK, tv->put_Mode(AMTUNER_MODE_FM_RADIO));
    struct Case {
        LONG hz, signal;
    } cases[] = {{95500000, 1}, {95530000, 1}, {95460000, 1}, {95550000, 0}, {88000000, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, tv->put_Channel(c.hz, -2, -2));
        LONG signal = -1;
        tv->SignalPresent(&signal);
        EXPECT_EQ(signal, c.signal) << c.hz;
    }
    // A frequency outside the FM range is an error, unlike 88000000 above, which tunes but has no
    // station.
    EXPECT_EQ(E_INVALIDARG, tv->put_Channel(67250000, -2, -2));
}

// The audio filter is never told about the channel. It has to pick up what the tuner filter set on
// the same board, so the modes are asked again after each put_Channel.
TEST_F(AnalogCard, TvAudioModesFollowTheTunedProgramme) {
    auto tvAudio = as<IAMTVAudio>(deviceFilter(KSCATEGORY_TVAUDIO).get(), IID_IAMTVAudio);
    ASSERT_TRUE(tvAudio);
    struct Case {
        LONG channel;
        bool stereo, sap;
    } cases[] = {{2, false, false}, {4, true, false}, {7, true, true}, {11, false, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(S_OK, tv->put_Channel(c.channel, -2, -2));
        LONG m = 0;
        ASSERT_EQ(S_OK, tvAudio->GetAvailableTVAudioModes(&m));
        EXPECT_EQ((m & AMTVAUDIO_MODE_STEREO) != 0, c.stereo) << c.channel;
        EXPECT_EQ((m & AMTVAUDIO_MODE_LANG_B) != 0, c.sap) << c.channel;
        EXPECT_TRUE(m & AMTVAUDIO_MODE_MONO);
    }
    // Channel 11, the last one tuned, has no stereo, and the mode is accepted all the same: a mode
    // can be chosen ahead of a programme that offers it.
    EXPECT_EQ(S_OK, tvAudio->put_TVAudioMode(AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_B));
    LONG now = 0;
    tvAudio->get_TVAudioMode(&now);
    EXPECT_EQ(now, AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_B);
    // Mono and stereo exclude each other, and so do language A and B. A valid mode may join one of
    // each pair, as the accepted call above does.
    EXPECT_EQ(E_INVALIDARG, tvAudio->put_TVAudioMode(AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO));
    EXPECT_EQ(E_INVALIDARG, tvAudio->put_TVAudioMode(AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B));
}

// Input 0 is the tuner, so its lock follows the channel: 4 has a carrier and 8 has none. On the
// first board input 1 locks even on the empty channel 8, and input 2 does not lock even while
// channel 4 is tuned. Input 1 of the second board never locks, because that board was declared
// with composite=none.
TEST_F(AnalogCard, CrossbarRoutesTheDecoderWhoseLockFollowsTheInput) {
    struct Case {
        int board;
        LONG input;
        LONG channel;
        LONG locked;
    } cases[] = {
        {0, 0, 4, 1}, {0, 0, 8, 0}, {0, 1, 8, 1}, {0, 2, 4, 0}, {1, 1, 4, 0}, {1, 0, 4, 1},
    };
    for (const Case& c : cases) {
        auto xbar = as<IAMCrossbar>(deviceFilter(KSCATEGORY_CROSSBAR, c.board).get(), IID_IAMCrossbar);
        auto decoder = as<IAMAnalogVideoDecoder>(deviceFilter(CLSID_VideoInputDeviceCategory, c.board).get(),
                                                 IID_IAMAnalogVideoDecoder);
        // This local hides the fixture's tuner, which belongs to the first board. Using the
        // fixture's here would tune the wrong card in the cases for board 1.
        auto tuner = as<IAMTVTuner>(deviceFilter(KSCATEGORY_TVTUNER, c.board).get(), IID_IAMTVTuner);
        ASSERT_TRUE(xbar && decoder && tuner);
        ASSERT_EQ(S_OK, tuner->put_Channel(c.channel, -2, -2));
        ASSERT_EQ(S_OK, xbar->Route(0, c.input));
        LONG routed = -1, locked = -1;
        xbar->get_IsRoutedTo(0, &routed);
        EXPECT_EQ(routed, c.input);
        ASSERT_EQ(S_OK, decoder->get_HorizontalLocked(&locked));
        EXPECT_EQ(locked, c.locked) << c.board << " input " << c.input << " ch " << c.channel;
    }
    auto xbar = as<IAMCrossbar>(deviceFilter(KSCATEGORY_CROSSBAR).get(), IID_IAMCrossbar);
    EXPECT_EQ(S_FALSE, xbar->CanRoute(0, 3));  // audio to the video output
    EXPECT_EQ(E_INVALIDARG, xbar->Route(1, 0));
    LONG related = -1, type = -1;
    // TRUE asks about an input pin. The related pin is the audio input that goes with the tuner's
    // video, number 3, the same pin that was refused for the video output above.
    ASSERT_EQ(S_OK, xbar->get_CrossbarPinInfo(TRUE, 0, &related, &type));
    EXPECT_EQ(type, PhysConn_Video_Tuner);
    EXPECT_EQ(related, 3);
}

// The value belongs to the board and not to the filter object, so a second filter bound from the
// same device reads what the first one set.
TEST_F(AnalogCard, ProcAmpKeepsValuesInRangeAcrossFilterInstances) {
    auto amp = as<IAMVideoProcAmp>(deviceFilter(CLSID_VideoInputDeviceCategory).get(), IID_IAMVideoProcAmp);
    ASSERT_TRUE(amp);
    LONG min, max, step, def, flags;
    ASSERT_EQ(S_OK, amp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &flags));
    EXPECT_LT(min, def);
    EXPECT_LT(def, max);
    EXPECT_EQ(S_OK, amp->Set(VideoProcAmp_Brightness, max, VideoProcAmp_Flags_Manual));
    // The maximum itself is allowed and one more is refused. The final read of max also shows that
    // neither refused call disturbed the stored value.
    EXPECT_EQ(E_INVALIDARG, amp->Set(VideoProcAmp_Brightness, max + 1, VideoProcAmp_Flags_Manual));
    EXPECT_EQ(E_PROP_ID_UNSUPPORTED, amp->Set(VideoProcAmp_Gamma, 1, VideoProcAmp_Flags_Manual));
    auto again = as<IAMVideoProcAmp>(deviceFilter(CLSID_VideoInputDeviceCategory).get(), IID_IAMVideoProcAmp);
    LONG v = 0;
    ASSERT_EQ(S_OK, again->Get(VideoProcAmp_Brightness, &v, &flags));
    EXPECT_EQ(v, max);
}

// Goes the whole way from the tuner to pixels: the channel is set on one filter, the picture is
// taken from another, and the label drawn in it must name that channel.
TEST_F(AnalogCard, PreviewPictureAtTheSetFormatShowsTheTunedLabel) {
    ASSERT_EQ(S_OK, tv->put_Channel(4, -2, -2));
    ComPtr<IBaseFilter> capture = deviceFilter(CLSID_VideoInputDeviceCategory);
    ComPtr<IPin> preview;
    ASSERT_EQ(S_OK, capture->FindPin(L"Preview", &preview));
    auto config = as<IAMStreamConfig>(preview.get(), IID_IAMStreamConfig);
    ASSERT_TRUE(config);
    int count = 0, size = 0;
    ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
    EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
    AM_MEDIA_TYPE* chosen = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    // GetStreamCaps allocates a media type on each call and the caller must free it. The loop
    // keeps the first 352-wide YUY2 entry, frees the others, and stops once it has one.
    for (int i = 0; i < count && !chosen; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(S_OK, config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)));
        if (caps.InputSize.cx == 352 && mt->subtype == MEDIASUBTYPE_YUY2)
            chosen = mt;
        else
            DeleteMediaType(mt);
    }
    ASSERT_TRUE(chosen);
    // The format is set before the pins are connected, so that the connection is made with it.
    // SetFormat does not take over the media type, which is therefore freed right after.
    ASSERT_EQ(S_OK, config->SetFormat(chosen));
    DeleteMediaType(chosen);

    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph));
    ComPtr<IBaseFilter> grabber, sink;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     &grabber));
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &sink));
    graph->AddFilter(capture.get(), L"Capture");
    graph->AddFilter(grabber.get(), L"Grabber");
    graph->AddFilter(sink.get(), L"Sink");
    auto grab = as<ISampleGrabber>(grabber.get(), IID_ISampleGrabber);
    // Without buffering the grabber keeps no copy of a sample, and GetCurrentBuffer below could
    // not return one.
    grab->SetBufferSamples(TRUE);
    ComPtr<IPin> gin, gout, sin;
    grabber->FindPin(L"Input", &gin);
    grabber->FindPin(L"Output", &gout);
    ComPtr<IEnumPins> pins;
    sink->EnumPins(&pins);
    IPin* p = nullptr;
    pins->Next(1, &p, nullptr);
    sin.attach(p);
    // ConnectDirect puts no converter in between, so the grabber receives the preview pin's own
    // YUY2 bytes.
    ASSERT_EQ(S_OK, graph->ConnectDirect(preview.get(), gin.get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(gout.get(), sin.get(), nullptr));
    auto control = as<IMediaControl>(graph.get(), IID_IMediaControl);
    ASSERT_EQ(S_OK, control->Run());
    std::vector<uint8_t> frame(352 * 240 * 2);
    LONG bytes = static_cast<LONG>(frame.size());
    bool got = false;
    // GetCurrentBuffer fails until a first sample has arrived, so it is polled every 25 ms, at
    // most 400 times or about 10 seconds.
    for (int i = 0; i < 400 && !got; ++i) {
        got = grab->GetCurrentBuffer(&bytes, reinterpret_cast<LONG*>(frame.data())) == S_OK;
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Stopping comes before the assertions, since a failed one returns at once and would leave the
    // graph running.
    control->Stop();
    ASSERT_TRUE(got);
    ASSERT_EQ(bytes, 352 * 240 * 2);
    // YUY2 spends two bytes on a pixel, so pixel 5 has its luma at byte 10. Packing the luma
    // tightly makes the stride passed to readStrip equal to the width, 352.
    std::vector<uint8_t> luma(352 * 240);
    for (size_t i = 0; i < luma.size(); ++i) luma[i] = frame[2 * i];  // YUY2: Y at even bytes
    kivo::boards::StripCode code;
    ASSERT_TRUE(kivo::boards::ChannelRenderer::readStrip(luma.data(), 352, 240, 352, &code));
    EXPECT_EQ(code.label, "4");
}

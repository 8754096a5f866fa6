// The TV sound mode choice: the rule rows against what a filter offers, the analog card's TV audio
// filter on mono, stereo and second-language channels, and the card's captured sound after the choice
// (read by ffmpeg's astats).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

#include "DsTuner.h"
#include "DsTvAudio.h"
#include "IChannelProp.h"
#include "ITunerDataBase.h"
#include "ITunerSysManager.h"
#include "ScanFixture.h"
#include "kivotest/TestEnv.h"

namespace {

using kivo::com::ComPtr;

// Tests how a requested sound setting becomes a TV audio mode, in three widening steps. The rule
// table is checked alone as a pure function, then through a tuned TV audio filter whose mode is
// read back, and last by ear: captured PCM goes through a sample grabber into a WAV file, and
// ffmpeg measures the tone of each channel. The two card tests call setUpCard first, because it
// fills the tuner and audio interfaces they use. A channel is tuned before each choice, since the
// offered modes depend on it.
constexpr long kMono = AMTVAUDIO_MODE_MONO, kStereo = AMTVAUDIO_MODE_STEREO, kLangA = AMTVAUDIO_MODE_LANG_A,
               kLangB = AMTVAUDIO_MODE_LANG_B, kLangC = AMTVAUDIO_MODE_LANG_C;

// The modes are bit flags, and a row may name several. When the filter offers some of them, one
// mode is expected: 0x200 with LANG_B and STEREO offered gives LANG_B alone. When it offers none
// of them, the row's whole set goes out: 0x100 with only MONO offered gives STEREO and LANG_A
// together. A setting that matches no row, such as 0 or 0x0FF, gives 0.
TEST(DsTvAudioRules, FirstApplyingRowChoosesAmongTheOfferedModes) {
    const struct {
        int mts;
        long available, sent;
    } cases[] = {
        {0x100, kMono | kLangA, kLangA},     {0x1000, kMono | kStereo | kLangA, kStereo},
        {0x100, kMono, kStereo | kLangA},    {0x200, 0, kLangB | kStereo},
        {0x200, kStereo | kMono, kStereo},   {0x200, kLangB | kStereo, kLangB},
        {0x1200, kLangB | kStereo, kStereo},  // the stereo row comes first
        {0x400, kLangC | kMono, kLangC},     {0x800, kMono | kStereo, kMono},
        {0x400, 0, kLangC | kMono},          {0, kMono | kStereo | kLangA | kLangB, 0},
        {0x0FF, kMono | kStereo, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mts " << c.mts << " available " << c.available);
        EXPECT_EQ(DsTvAudio::chooseMode(c.mts, c.available), c.sent);
    }
}

// Collects the PCM bytes the grabber sees on the streaming thread.
class PcmSink : public ISampleGrabberCB {
  public:
    // Follows the COM contract: a successful query adds a reference for the caller, and an unknown
    // interface clears the output pointer before failing.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack
    // Not used for collecting, because the callback is registered with method 1, which selects
    // BufferCB.
    STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
    // The bytes are copied because the buffer belongs to the caller and is only valid during the
    // call. The lock is needed since the test polls size() while this runs. Null or empty buffers
    // add nothing.
    STDMETHODIMP BufferCB(double, BYTE* buffer, LONG length) override {
        std::lock_guard<std::mutex> lock(m_);
        if (buffer && length > 0) bytes_.insert(bytes_.end(), buffer, buffer + length);
        return S_OK;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(m_);
        return bytes_.size();
    }
    // Moves the bytes out under the lock and leaves the collection empty, so the same sink can
    // serve the next run.
    std::vector<uint8_t> take() {
        std::lock_guard<std::mutex> lock(m_);
        return std::move(bytes_);
    }

  private:
    // Starts at one for the test's own hold on the object. Reaching zero would delete nothing.
    std::atomic<ULONG> refs_{1};
    std::mutex m_;
    std::vector<uint8_t> bytes_;
};

// Appends the lowest bytes of the value, least significant first, as RIFF files require. For
// example, 44100 is 0xAC44, so two bytes give 44 AC.
void putLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A 16-bit PCM WAV file of the bytes.
void writeWav(const std::string& path, const std::vector<uint8_t>& pcm, int rate, int channels) {
    std::string w = "RIFF";
    // The RIFF size leaves out its own tag and size field: the header is 44 bytes, less those 8
    // makes 36, plus the samples.
    putLe(w, static_cast<uint32_t>(36 + pcm.size()), 4);
    w += "WAVEfmt ";
    // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
    putLe(w, 16, 4);
    putLe(w, 1, 2);
    putLe(w, static_cast<uint32_t>(channels), 2);
    putLe(w, static_cast<uint32_t>(rate), 4);
    // Bytes per second, with two bytes a sample: 48000 Hz in stereo gives 192000. The next field
    // is the size of one frame, 4 bytes for stereo.
    putLe(w, static_cast<uint32_t>(rate * channels * 2), 4);
    putLe(w, static_cast<uint32_t>(channels * 2), 2);
    putLe(w, 16, 2);
    w += "data";
    putLe(w, static_cast<uint32_t>(pcm.size()), 4);
    w.append(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    kivo::test::writeFile(path, w);
}

// The tone of each channel of a WAV file from ffmpeg's zero-crossing rate (two crossings a period).
std::vector<double> tonesOf(const std::string& path, int rate) {
    std::string out;
    // ffmpeg writes the astats report to its log on stderr, so the info level and the redirect are
    // both needed to catch it. The null output discards the audio itself.
    EXPECT_EQ(0, kivo::test::runCommand("ffmpeg -v info -nostats -i '" + path +
                                            "' -af astats=measure_overall=none -f null - 2>&1",
                                        &out));
    std::vector<double> tones;
    // One match per channel, in channel order, so index 0 is the left one. The rate is crossings
    // per sample: a 600 Hz tone at 48000 Hz crosses 1200 times a second, which reads 0.025, and
    // 0.025 * 48000 / 2 gives 600 again.
    std::regex zcr("Zero crossings rate: ([0-9.]+)");
    for (std::sregex_iterator it(out.begin(), out.end(), zcr), end; it != end; ++it)
        tones.push_back(std::stod((*it)[1]) * rate / 2);
    return tones;
}

class DsTvAudioTest : public scantest::ScanFixture {
  protected:
    void setUpCard() {
        // Channel 7 mono (tone 500), 9 stereo (600, right 900), 11 second language (700, SAP 1400).
        useAir(scantest::airXml(
            {{175250000, "7", "mono"}, {187250000, "9", "stereo"}, {199250000, "11", "sap"}}, false));
        useBoard("kind=analog\ntuner=1236");
        ASSERT_NE(useStore(scantest::kGeoUnitedStates, TUNER_FI1236, TUNER_SOURCE_AIR), nullptr);
        bindAnalogFilters();
        tuner->QueryInterface(IID_IAMTVTuner, reinterpret_cast<void**>(tv.getAddressOf()));
        tvAudio->QueryInterface(IID_IAMTVAudio, reinterpret_cast<void**>(audio.getAddressOf()));
        // Covers both interface queries above, whose results are not looked at one by one.
        ASSERT_TRUE(tv && audio);
        DsTuner module(tuner.get());
    }
    void TearDown() override {
        // Released before the base fixture tears down. As members they would otherwise hold their
        // filters until the fixture is destroyed, which is after TearDown.
        tv.reset();
        audio.reset();
        ScanFixture::TearDown();
    }
    // Tunes, sets mono, applies the choice and reads the mode back from the filter. The mono step
    // keeps cases apart: two neighbouring cases both expect stereo, and without it the second
    // would pass even if nothing was sent.
    LONG modeAfter(int channel, short mts) {
        EXPECT_EQ(S_OK, tv->put_Channel(channel, -2, -2));
        EXPECT_EQ(S_OK, audio->put_TVAudioMode(kMono));  // a known mode before each choice
        DsTvAudio(tvAudio.get()).setTvAudioMode(mts);
        // No expected mode is -1, so a read that fails to fill it shows up as a mismatch.
        LONG mode = -1;
        audio->get_TVAudioMode(&mode);
        return mode;
    }
    ComPtr<IAMTVTuner> tv;
    ComPtr<IAMTVAudio> audio;
};

// The channel numbers refer to the air described in setUpCard. Channel 7 yields LANG_A alone for
// 0x100, the result the rule table gives when that mode is offered, while 0x200 finds neither of
// its modes there and sends both.
TEST_F(DsTvAudioTest, ModesSentFollowWhatTheChannelOffers) {
    setUpCard();
    const struct {
        int channel;
        short mts;
        LONG mode;
    } cases[] = {
        {7, 0x100, kLangA},            // mono channel: no stereo, language A
        {9, 0x100, kStereo},           // stereo channel
        {9, 0x1200, kStereo},          // stereo row first
        {11, 0x200, kLangB},           // the second language is on the air
        {7, 0x200, kLangB | kStereo},  // offered neither: both bits go out
        {9, 0x400, kMono},             // no language C: mono
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.channel << " mts " << std::hex << c.mts);
        EXPECT_EQ(modeAfter(c.channel, c.mts), c.mode);
    }
    // No filter, or a filter without IAMTVAudio: nothing happens.
    DsTvAudio(nullptr).setTvAudioMode(0x100);
    DsTvAudio(capture.get()).setTvAudioMode(0x100);
}

// The tones tell the modes apart: stereo gives 600 left and 900 right, while 0x400 falls back to
// mono on this channel and puts 600 on both sides.
TEST_F(DsTvAudioTest, StereoChannelCapturedAfterTheChoiceCarriesTheSecondToneOnTheRight) {
    setUpCard();
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(graph.getAddressOf())));
    ASSERT_TRUE(buildTunerGraph(graph.get(), tuner.get(), capture.get(), crossbar.get(), tvAudio.get()));
    ComPtr<IBaseFilter> grabber, sink;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(grabber.getAddressOf())));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(sink.getAddressOf())));
    // Both filters must be in the graph before their pins can be connected through it.
    graph->AddFilter(grabber.get(), L"Grabber");
    graph->AddFilter(sink.get(), L"Sink");
    ComPtr<IPin> pcmOut, gin, gout, sin;
    ASSERT_EQ(S_OK, capture->FindPin(L"Audio Capture", pcmOut.getAddressOf()));
    grabber->FindPin(L"Input", gin.getAddressOf());
    grabber->FindPin(L"Output", gout.getAddressOf());
    sink->FindPin(L"In", sin.getAddressOf());
    // A direct connection inserts no converter between the pins, so the grabber sees the capture
    // filter's own PCM format.
    ASSERT_EQ(S_OK, graph->ConnectDirect(pcmOut.get(), gin.get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(gout.get(), sin.get(), nullptr));
    AM_MEDIA_TYPE mt{};
    ComPtr<ISampleGrabber> grab;
    grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(grab.getAddressOf()));
    // The format is known only once the grabber's input is connected, so this must follow the
    // connections.
    ASSERT_EQ(S_OK, grab->GetConnectedMediaType(&mt));
    WAVEFORMATEX wf{};
    ASSERT_TRUE(mt.pbFormat && mt.cbFormat >= sizeof(WAVEFORMATEX));
    // Copied out because FreeMediaType releases the format block.
    std::memcpy(&wf, mt.pbFormat, sizeof wf);
    FreeMediaType(mt);
    // writeWav writes 16-bit samples and the cases compare two channels, so another format would
    // make the measurement meaningless.
    ASSERT_EQ(wf.nChannels, 2);
    ASSERT_EQ(wf.wBitsPerSample, 16);
    PcmSink pcm;
    grab->SetCallback(&pcm, 1);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));

    const struct {
        short mts;
        double left, right;
    } cases[] = {{0x100, 600, 900}, {0x400, 600, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mts);
        ASSERT_EQ(S_OK, tv->put_Channel(9, -2, -2));
        DsTvAudio(tvAudio.get()).setTvAudioMode(c.mts);
        // Drops whatever the previous run left, so each case measures only sound captured after
        // its own choice.
        pcm.take();
        ASSERT_EQ(S_OK, control->Run());
        const size_t wanted = static_cast<size_t>(wf.nAvgBytesPerSec);  // one second
        // Waits in 10 ms steps, 2000 at most, so about 20 seconds before giving up. The size check
        // after the stop then reports a capture that came up short.
        for (int i = 0; i < 2000 && pcm.size() < wanted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Stopping first ends the stream, so the bytes taken next are complete.
        control->Stop();
        std::vector<uint8_t> bytes = pcm.take();
        ASSERT_GE(bytes.size(), wanted);
        std::string path = kivo::test::freshDir("pcm") + "/tv.wav";
        writeWav(path, bytes, static_cast<int>(wf.nSamplesPerSec), 2);
        std::vector<double> tones = tonesOf(path, static_cast<int>(wf.nSamplesPerSec));
        // Must hold before the two tones are indexed, as a failed ffmpeg run yields none.
        ASSERT_EQ(tones.size(), 2u);
        // Three percent of 600 is 18 Hz, far too little to confuse it with 900.
        EXPECT_NEAR(tones[0], c.left, c.left * 0.03);
        EXPECT_NEAR(tones[1], c.right, c.right * 0.03);
    }
    // The sink is a local variable, so the grabber must let go of it before it goes out of scope.
    grab->SetCallback(nullptr, 1);
}

}  // namespace

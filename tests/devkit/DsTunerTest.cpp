// The WDM tuner unit on the generic analog card's tuner filter: input type and country kept in step with
// the store, direct tuning inside the reported range, the station tests of each form, and the board's
// analog graph read back from its pin connections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DsTuner.h"
#include "IChannelProp.h"
#include "ITunerDataBase.h"
#include "ITunerSysManager.h"
#include "ScanFixture.h"

namespace {

using kivo::com::ComPtr;

// Asks a COM object for another interface and returns it as an owning pointer. The result is empty
// when the object is null or does not offer the interface, so callers have to test it before use.
template <class I>
ComPtr<I> as(IUnknown* u) {
    ComPtr<I> p;
    if (u) u->QueryInterface(kivo::com::uuidOf<I>(), reinterpret_cast<void**>(p.getAddressOf()));
    return p;
}

// Adds one thing to the scan fixture: the tuner filter's IAMTVTuner interface, through which the
// tests look at the filter directly and also disturb it behind the back of the DsTuner.
class DsTunerTest : public scantest::ScanFixture {
  protected:
    // Puts two TV stations on the air, channel 7 at 175.25 MHz and channel 13 at 211.25 MHz, plus
    // one FM station. The board and the store have to be in place before the filters are bound,
    // and tv is taken from the bound tuner. It may be called again in one test to change country
    // or source.
    void setUpCard(int geo = scantest::kGeoUnitedStates, int source = TUNER_SOURCE_AIR) {
        useAir(scantest::airXml({{175250000, "7"}, {211250000, "13"}}, false, {95500000}));
        useBoard("kind=analog\ntuner=1236");
        ASSERT_NE(useStore(geo, TUNER_FI1236, source), nullptr);
        bindAnalogFilters();
        tv = as<IAMTVTuner>(tuner.get());
        ASSERT_TRUE(tv);
    }
    void TearDown() override {
        // Releases the interface before the base fixture takes its own things down.
        tv.reset();
        ScanFixture::TearDown();
    }
    TunerInputType inputType() {
        TunerInputType t = TunerInputCable;
        EXPECT_EQ(S_OK, tv->get_InputType(0, &t));
        return t;
    }
    // Stays 0 if the filter gives no frequency, a value the tests never expect.
    LONG tunedHz() {
        LONG hz = 0;
        tv->get_VideoFrequency(&hz);
        return hz;
    }
    ComPtr<IAMTVTuner> tv;
};

TEST_F(DsTunerTest, ConstructionSetsTvModeInputTypeAndTheCountrysDialCode) {
    // Country and source go into the store, dial code and input type must come out at the filter.
    // The code serves as country code and as tuning space, 49 for Germany in both.
    const struct {
        int geo, source;
        LONG dialCode;
        TunerInputType input;
    } cases[] = {
        {scantest::kGeoUnitedStates, TUNER_SOURCE_AIR, 1, TunerInputAntenna},
        {scantest::kGeoUnitedStates, TUNER_SOURCE_CABLE, 1, TunerInputCable},
        {scantest::kGeoGermany, TUNER_SOURCE_AIR, 49, TunerInputAntenna},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.geo);
        setUpCard(c.geo, c.source);
        // The filter is moved to FM first, so that finding it in TV mode afterwards is the
        // constructor's doing and not its starting state.
        ASSERT_EQ(S_OK, tv->put_Mode(AMTUNER_MODE_FM_RADIO));
        DsTuner t(tuner.get());
        AMTunerModeType mode = AMTUNER_MODE_DEFAULT;
        tv->get_Mode(&mode);
        EXPECT_EQ(mode, AMTUNER_MODE_TV);
        EXPECT_EQ(inputType(), c.input);
        LONG country = 0, space = 0;
        tv->get_CountryCode(&country);
        tv->get_TuningSpace(&space);
        EXPECT_EQ(country, c.dialCode);
        EXPECT_EQ(space, c.dialCode);
    }
}

TEST_F(DsTunerTest, InputTypeIsSentAtTheFirstChannelAndAgainOnlyAfterASourceChange) {
    setUpCard(scantest::kGeoUnitedStates, TUNER_SOURCE_CABLE);
    DsTuner t(tuner.get());
    // Someone else switches the filter's input: the first channel sends the configured one anyway.
    tv->put_InputType(0, TunerInputAntenna);
    t.setChannel(7);
    EXPECT_EQ(inputType(), TunerInputCable);
    // Cable channel 7 lies at the same 175.25 MHz as the broadcast channel.
    EXPECT_EQ(tunedHz(), 175250000);
    // The source is unchanged: the input type is not sent again.
    tv->put_InputType(0, TunerInputAntenna);
    t.setChannel(13);
    // The antenna setting made from outside is still there, which proves that the second channel
    // change sent no input type; sending it would have put cable back.
    EXPECT_EQ(inputType(), TunerInputAntenna);
    // From cable to air: antenna goes out before the channel.
    tv->put_InputType(0, TunerInputCable);
    // The source changes in the store alone. The tuner object is not told and has to notice the
    // difference at its next channel.
    tuners()->setTunerSource(TUNER_SOURCE_AIR);
    t.setChannel(14);
    EXPECT_EQ(inputType(), TunerInputAntenna);
    EXPECT_EQ(tunedHz(), 471250000);  // broadcast channel 14, not cable channel 14
}

TEST_F(DsTunerTest, DirectFrequencyStaysInsideTheReportedTvRange) {
    setUpCard();
    // One buffer carries both question and answer: the mode is written into it at its offset, and
    // the driver returns that mode's limits in the same structure. Without the mode it would not
    // be clear which range is wanted.
    BYTE caps[TUNER_PROPERTY_BUFFER_SIZE] = {};
    ComPtr<IKsPropertySet> props = as<IKsPropertySet>(tuner.get());
    ASSERT_TRUE(props);
    DWORD returned = 0;
    ULONG tvMode = AMTUNER_MODE_TV;
    std::memcpy(caps + TUNER_CAPS_MODE, &tvMode, 4);
    ASSERT_EQ(S_OK, props->Get(PROPSETID_TUNER, KSPROPERTY_TUNER_MODE_CAPS, caps, sizeof caps, caps,
                               sizeof caps, &returned));
    ULONG maxHz = 0;
    // Copied out of the byte buffer with memcpy, which avoids reading an integer through a pointer
    // of another type.
    std::memcpy(&maxHz, caps + TUNER_CAPS_MAX_FREQUENCY, 4);
    ASSERT_GT(maxHz, 0u);

    DsTuner grab(tuner.get(), DsTunerForm::WdmGrab);
    EXPECT_EQ(grab.setFrequency(211250000), S_OK);
    EXPECT_EQ(tunedHz(), 211250000);
    // One hertz above the limit is refused and the old frequency stays; the limit itself, tried
    // next, is accepted. So the upper bound is inclusive.
    EXPECT_EQ(grab.setFrequency(maxHz + 1), E_FAIL);
    EXPECT_EQ(tunedHz(), 211250000);
    EXPECT_EQ(grab.setFrequency(maxHz), S_OK);
    EXPECT_EQ(tunedHz(), static_cast<LONG>(maxHz));
    // The same form's unchecked set tunes at once.
    EXPECT_TRUE(setTunerFrequency(tuner, 175250000));
    EXPECT_EQ(tunedHz(), 175250000);
    // The heron form has no direct tuning; without a filter nothing is tuned.
    EXPECT_EQ(DsTuner(tuner.get(), DsTunerForm::Heron).setFrequency(211250000), E_FAIL);
    EXPECT_EQ(tunedHz(), 175250000);
    EXPECT_EQ(DsTuner(nullptr, DsTunerForm::Ls774).setFrequency(211250000), E_FAIL);
}

TEST_F(DsTunerTest, EachFormDetectsStationsByItsOwnTest) {
    setUpCard();
    // Channels 7 and 13 carry stations, 8 and 12 do not. The heron and grab forms follow that,
    // whereas the Ls774 form reports no station even on channel 7.
    const struct {
        DsTunerForm form;
        int channel;
        bool found;
    } cases[] = {
        {DsTunerForm::Heron, 7, true},     {DsTunerForm::Heron, 8, false}, {DsTunerForm::WdmGrab, 13, true},
        {DsTunerForm::WdmGrab, 12, false}, {DsTunerForm::Ls774, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        DsTuner t(tuner.get(), c.form);
        EXPECT_EQ(t.detectStation(c.channel), c.found);
    }
    // With a null filter the function returns without writing its result, so the -1 remains.
    int found = -1;
    tuneAndCheckSignal(nullptr, 7, &found);
    EXPECT_EQ(found, -1);
    // The tuner filter offers FM radio; the capture filter, which is no tuner, must give false
    // instead of failing.
    EXPECT_TRUE(isFmRadioSupported(tuner.get()));
    EXPECT_FALSE(isFmRadioSupported(capture.get()));
    // A null filter: the object stores it and does nothing.
    DsTuner none(nullptr);
    none.setChannel(7);
    EXPECT_FALSE(none.detectStation(7));
}

// The pin a pin is connected to, as "filter name/pin name"; empty when not connected.
std::string peerOf(IBaseFilter* filter, const wchar_t* pinName) {
    ComPtr<IPin> pin, peer;
    // A pin that does not exist gives "no pin" and not the empty text, so a wrong pin name cannot
    // pass for an unconnected pin.
    if (filter->FindPin(pinName, pin.getAddressOf()) != S_OK) return "no pin";
    if (pin->ConnectedTo(peer.getAddressOf()) != S_OK) return "";
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    FILTER_INFO f{};
    // QueryPinInfo hands out a counted reference to the filter, and QueryFilterInfo one to the
    // graph. Both have to be released here, otherwise the filters and the graph would be kept
    // alive after the test.
    if (info.pFilter) {
        info.pFilter->QueryFilterInfo(&f);
        if (f.pGraph) f.pGraph->Release();
        info.pFilter->Release();
    }
    // Keeps the low part of each character, which is enough for plain ASCII names such as those
    // compared here.
    auto narrow = [](const wchar_t* w) {
        std::string s;
        for (; *w; ++w) s += static_cast<char>(*w);
        return s;
    };
    return narrow(f.achName) + "/" + narrow(info.achName);
}

TEST_F(DsTunerTest, TunerGraphConnectsTheNamedPinsAndWithoutATunerOnlyTheCrossbar) {
    setUpCard();
    // Runs the same checks on two graphs. Without a tuner the two decoder connections between
    // crossbar and capture filter must still be made, while the tuner pins stay open.
    for (bool withTuner : {true, false}) {
        SCOPED_TRACE(withTuner ? "with tuner" : "without tuner");
        ComPtr<IGraphBuilder> graph;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(graph.getAddressOf())));
        ASSERT_TRUE(buildTunerGraph(graph.get(), withTuner ? tuner.get() : nullptr, capture.get(),
                                    crossbar.get(), withTuner ? tvAudio.get() : nullptr));
        ComPtr<IBaseFilter> named;
        EXPECT_EQ(graph->FindFilterByName(L"CapFilter", named.getAddressOf()), S_OK);
        // Emptied before each lookup, so that the pointer whose address is handed out holds no
        // reference that would be overwritten and lost.
        named.reset();
        EXPECT_EQ(graph->FindFilterByName(L"XBarFilter", named.getAddressOf()), S_OK);
        named.reset();
        EXPECT_EQ(graph->FindFilterByName(L"TunerFilter", named.getAddressOf()) == S_OK, withTuner);
        named.reset();
        EXPECT_EQ(graph->FindFilterByName(L"TunerAudioFilter", named.getAddressOf()) == S_OK, withTuner);
        named.reset();

        EXPECT_EQ(peerOf(crossbar.get(), L"Audio Decoder Out"), "CapFilter/Analog Audio In");
        EXPECT_EQ(peerOf(crossbar.get(), L"Video Decoder Out"), "CapFilter/Analog Video In");
        EXPECT_EQ(peerOf(crossbar.get(), L"Video Tuner In"), withTuner ? "TunerFilter/Analog Video" : "");
        EXPECT_EQ(peerOf(crossbar.get(), L"Audio Tuner In"), withTuner ? "TunerAudioFilter/Audio" : "");
        // Asked of the tuner itself, which in the second round is not in the graph; the empty text
        // then also shows that the first round's connection is gone.
        EXPECT_EQ(peerOf(tuner.get(), L"Analog Audio"), withTuner ? "TunerAudioFilter/Audio" : "");
        // Taking the filters out again leaves the board's filters free for the next graph.
        for (IBaseFilter* f : {tuner.get(), capture.get(), crossbar.get(), tvAudio.get()})
            graph->RemoveFilter(f);
    }
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(graph.getAddressOf())));
    // The capture filter is required: without it the build fails, although tuner, crossbar and
    // audio filter are all given.
    EXPECT_FALSE(buildTunerGraph(graph.get(), tuner.get(), nullptr, crossbar.get(), tvAudio.get()));
}

}  // namespace

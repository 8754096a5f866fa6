// A recording from the CX2388x card tuned to an air channel: its raw capture pin through the software
// video encoder and multiplexer to a file that ffprobe reads at the country's frame size and rate.
#include <chrono>
#include <thread>

#include "ITunerSysManager.h"
#include "Kel98xFixture.h"
#include "ProbeStream.h"
#include "codecs/CodecGuids.h"
#include "win/strings.h"

namespace {

using kivo::com::ComPtr;
using namespace kivo::codecs;

class Kel98xRecording : public Kel98xFixture {
  protected:
    ComPtr<IBaseFilter> add(IGraphBuilder* graph, const CLSID& clsid, const wchar_t* name) {
        ComPtr<IBaseFilter> f;
        if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       reinterpret_cast<void**>(f.getAddressOf()))))
            graph->AddFilter(f.get(), name);
        return f;
    }
    static ComPtr<IPin> pin(IBaseFilter* f, PIN_DIRECTION dir, const wchar_t* name = nullptr) {
        ComPtr<IEnumPins> pins;
        f->EnumPins(pins.getAddressOf());
        ComPtr<IPin> p;
        while (pins && pins->Next(1, p.getAddressOf(), nullptr) == S_OK) {
            PIN_INFO info{};
            p->QueryPinInfo(&info);
            if (info.pFilter) info.pFilter->Release();
            if (info.dir == dir && (!name || std::wstring(info.achName) == name)) return p;
            p.reset();
        }
        return {};
    }
};

struct CountryCase {
    int country;  // 0: the store's own (the United States)
    const char* height;
    const char* rate;
};

class Kel98xCountryRecording : public Kel98xRecording, public ::testing::WithParamInterface<CountryCase> {};

TEST_P(Kel98xCountryRecording, TheCardsPicturesRecordAtTheCountrysFrameSizeAndRate) {
    const CountryCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(plug(kOneCard, false));
    ITunerSysManager* tuners = tunerCom_getTunerSysManager();
    const int country = tuners->getHwCountryId();
    if (c.country) tuners->setHwCountryId(c.country);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(init());
    selectInput(VIDEO_SOURCE_TV);
    tunerCom_getChannelProp(-1)->setCurrentChannel(7);
    hw->selectVideoSource(VIDEO_SOURCE_TV);
    int p625 = 0, locked = 0, standard = 0;
    hw->detectVideoSignal(VIDEO_SOURCE_TV, &p625, &locked, &standard);

    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(graph.getAddressOf())));
    IBaseFilter* capture = hw->getCaptureFilter();
    ASSERT_EQ(S_OK, graph->AddFilter(capture, L"Capture"));
    ComPtr<IBaseFilter> venc = add(graph.get(), CLSID_KivoVideoEncoder, L"Video Encoder");
    ComPtr<IBaseFilter> mux = add(graph.get(), CLSID_KivoMux, L"Mux");
    ComPtr<IBaseFilter> dump = add(graph.get(), CLSID_DumpFile, L"Dump");
    ASSERT_TRUE(venc && mux && dump);
    const std::string file = kivo::test::freshDir("kel98x") + "/record.mpg";
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, dump->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink.getAddressOf())));
    ASSERT_EQ(S_OK, sink->SetFileName(kivo::win::toWide(file).c_str(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(pin(capture, PINDIR_OUTPUT, L"Capture").get(),
                                         pin(venc.get(), PINDIR_INPUT).get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(pin(venc.get(), PINDIR_OUTPUT).get(),
                                         pin(mux.get(), PINDIR_INPUT, L"Video In").get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(pin(mux.get(), PINDIR_OUTPUT).get(),
                                         pin(dump.get(), PINDIR_INPUT).get(), nullptr));
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    control->Stop();
    graph.reset();

    const auto v = probeStream(file, "v:0", "codec_name,width,height,r_frame_rate");
    EXPECT_EQ("mpeg2video", v.count("codec_name") ? v.at("codec_name") : "");
    EXPECT_EQ("720", v.count("width") ? v.at("width") : "");
    EXPECT_EQ(c.height, v.count("height") ? v.at("height") : "");
    EXPECT_EQ(c.rate, v.count("r_frame_rate") ? v.at("r_frame_rate") : "");
    unload();
    tuners->setHwCountryId(country);
}
// Germany (94): the decoder is set to the country's PAL, whatever the channel carries.
INSTANTIATE_TEST_SUITE_P(Countries, Kel98xCountryRecording,
                         ::testing::Values(CountryCase{0, "480", "30000/1001"},
                                           CountryCase{94, "576", "25/1"}));

}  // namespace

// Recordings from a USB 28xx box and a graphics-card capture tuned to an air channel: the raw capture
// pin through the software video encoder and multiplexer to a file that ffprobe reads at the country's
// frame size and rate.
#include <chrono>
#include <sstream>
#include <thread>

#include "WdmGrabFixture.h"
#include "codecs/CodecGuids.h"
#include "win/strings.h"

namespace {

using kivo::com::ComPtr;
using namespace kivo::codecs;

std::map<std::string, std::string> probeVideo(const std::string& file) {
    std::string out;
    kivo::test::runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,"
        "r_frame_rate -of default=nw=1 '" +
            file + "' 2>/dev/null",
        &out);
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (size_t eq = line.find('='); eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

ComPtr<IPin> pin(IBaseFilter* f, PIN_DIRECTION dir, const wchar_t* name = nullptr) {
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

struct RecordCase {
    const char* boards;
    int kind;
    const char* board;
};

class WdmRecording : public WdmGrabFixture, public ::testing::WithParamInterface<RecordCase> {
  protected:
    ComPtr<IBaseFilter> add(IGraphBuilder* graph, const CLSID& clsid, const wchar_t* name) {
        ComPtr<IBaseFilter> f;
        if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       reinterpret_cast<void**>(f.getAddressOf()))))
            graph->AddFilter(f.get(), name);
        return f;
    }
};

TEST_P(WdmRecording, AnAirChannelRecordsAtTheCountrysFrameSizeAndRate) {
    const RecordCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(open(c.boards, c.kind, false));
    selectInput(VIDEO_SOURCE_TV);
    channels()->setCurrentChannel(7);
    hw->selectVideoSource(VIDEO_SOURCE_TV);
    int p625 = 0, locked = 0, standard = 0;
    hw->detectVideoSignal(VIDEO_SOURCE_TV, &p625, &locked, &standard);
    ASSERT_EQ(1, locked);

    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(graph.getAddressOf())));
    IBaseFilter* capture = hw->getCaptureFilter();
    ASSERT_EQ(S_OK, graph->AddFilter(capture, L"Capture"));
    ComPtr<IBaseFilter> venc = add(graph.get(), CLSID_KivoVideoEncoder, L"Video Encoder");
    ComPtr<IBaseFilter> mux = add(graph.get(), CLSID_KivoMux, L"Mux");
    ComPtr<IBaseFilter> dump = add(graph.get(), CLSID_DumpFile, L"Dump");
    ASSERT_TRUE(venc && mux && dump);
    const std::string file = kivo::test::freshDir("wdmgrab-record") + "/record.mpg";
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

    auto v = probeVideo(file);
    EXPECT_EQ("mpeg2video", v["codec_name"]);
    EXPECT_EQ("720", v["width"]);
    EXPECT_EQ(p625 ? "576" : "480", v["height"]);
    EXPECT_EQ(p625 ? "25/1" : "30000/1001", v["r_frame_rate"]);
}

INSTANTIATE_TEST_SUITE_P(Boards, WdmRecording,
                         ::testing::Values(RecordCase{kOneBox, 101, "box"}, RecordCase{kOneVga, 855, "vga"}),
                         [](const ::testing::TestParamInfo<RecordCase>& i) {
                             return std::string(i.param.board);
                         });

}  // namespace

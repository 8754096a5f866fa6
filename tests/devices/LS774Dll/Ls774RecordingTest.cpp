// A recording from the NEC-bridge card's encoder after the module set its bit rate: ffprobe reads the
// peak as the video's bit rate and the audio at the rate code's frequency.
#include <chrono>
#include <thread>

#include "EncoderChipStatus.h"
#include "Kel98xFixture.h"
#include "ProbeStream.h"
#include "codecs/CodecGuids.h"
#include "win/strings.h"

namespace {

using kivo::com::ComPtr;

class Ls774Recording : public Kel98xFixture {
  protected:
    Ls774Recording() {
        kind_ = 660;
        dll_ = "ls774Dll.dll";
    }
};

TEST_F(Ls774Recording, TheEncodersStreamCarriesThePeakRateAndTheAudioRateCode) {
    ASSERT_NO_FATAL_FAILURE(plug("[card]\nkind=660\nbus=4\n", false));
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(init());
    selectInput(VIDEO_SOURCE_TV);
    tunerCom_getChannelProp(-1)->setCurrentChannel(7);
    hw->selectVideoSource(VIDEO_SOURCE_TV);
    EncoderChipStatus* rec = prop->getEncoderChipStatus();
    rec->bitRateMode = 1;
    rec->videoBitRate = 1600;  // 4 Mbit/s, peak 6 Mbit/s
    rec->audioSampleRate = 2;  // 32 kHz
    ASSERT_TRUE(hw->setEncoderFormat(0));

    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(graph.getAddressOf())));
    IBaseFilter* encoder = hw->getVideoInputFilter();
    ASSERT_NE(nullptr, encoder);
    ASSERT_EQ(S_OK, graph->AddFilter(encoder, L"Encoder"));
    ComPtr<IBaseFilter> dump;
    ASSERT_EQ(S_OK, CoCreateInstance(kivo::codecs::CLSID_DumpFile, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, reinterpret_cast<void**>(dump.getAddressOf())));
    ASSERT_EQ(S_OK, graph->AddFilter(dump.get(), L"Dump"));
    const std::string file = kivo::test::freshDir("ls774") + "/record.mpg";
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, dump->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink.getAddressOf())));
    ASSERT_EQ(S_OK, sink->SetFileName(kivo::win::toWide(file).c_str(), nullptr));
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> out, in;
    encoder->EnumPins(pins.getAddressOf());
    ASSERT_EQ(S_OK, pins->Next(1, out.getAddressOf(), nullptr));
    pins.reset();
    dump->EnumPins(pins.getAddressOf());
    ASSERT_EQ(S_OK, pins->Next(1, in.getAddressOf(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(out.get(), in.get(), nullptr));
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    control->Stop();
    graph.reset();

    auto v = probeStream(file, "v:0", "codec_name");
    EXPECT_EQ("mpeg2video", v["codec_name"]);
    // The variable rate's peak is what the sequence header announces.
    std::string cpb;
    kivo::test::runCommand(
        "ffprobe -v error -select_streams v:0 -show_streams '" + file + "' | grep max_bitrate", &cpb);
    EXPECT_EQ("max_bitrate=6000000", cpb.substr(0, cpb.find('\n')));
    auto a = probeStream(file, "a:0", "sample_rate");
    EXPECT_EQ("32000", a["sample_rate"]);
}

}  // namespace

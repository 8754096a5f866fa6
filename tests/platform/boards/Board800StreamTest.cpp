// The USB encoder box's capture filter in a graph: its program stream read by ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dshow.h>
#include <windows.h>

#include <fstream>
#include <thread>

#include "boards/Encoding.h"
#include "boards/Machine.h"
#include "boards/air/ChannelRenderer.h"
#include "kivotest/TestEnv.h"

namespace bt = kivo::boards::testing;
using kivo::com::ComPtr;
using namespace kivo::boards;

namespace {

// Records the encoder box's program stream through a filter graph and judges the file it leaves.
// buildRecording links the capture filter straight to a file writer and must succeed before the
// graph is run. Progress is then read from the file's size on disk, which counts as 0 while the
// file does not exist. The box itself is set up, unplugged and plugged in again through Machine,
// beside the graph, so the tests also show that the filter follows its board's state.
long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// Empty when no capture device is listed, in which case the category answers S_FALSE and gives no
// enumerator. The filter outlives the moniker it was bound from, so the moniker is released here.
ComPtr<IBaseFilter> firstCapture() {
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &devEnum);
    ComPtr<IEnumMoniker> en;
    ComPtr<IBaseFilter> f;
    if (!devEnum || devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &en, 0) != S_OK) return f;
    IMoniker* m = nullptr;
    if (en->Next(1, &m, nullptr) == S_OK) {
        m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &f);
        m->Release();
    }
    return f;
}

ComPtr<IPin> pinNamed(IBaseFilter* f, const wchar_t* name) {
    ComPtr<IPin> p;
    f->FindPin(name, &p);
    return p;
}

// Keeps its own reference to the capture filter, so that tests can ask it for interfaces and
// compare its address with the one in an event. The file name is filled in last, once the pins are
// connected.
struct Graph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> capture, writer;
    std::string file;
};

// Capture "Mpeg Out" into the file writer.
void buildRecording(Graph& g, const std::string& file) {
    // A failed ASSERT returns only from this helper and not from the test, so callers have to look
    // at HasFatalFailure before they use the graph.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     &g.graph));
    g.capture = firstCapture();
    ASSERT_TRUE(g.capture);
    ASSERT_EQ(S_OK, g.graph->AddFilter(g.capture.get(), L"Capture"));
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &g.writer));
    ASSERT_EQ(S_OK, g.graph->AddFilter(g.writer.get(), L"Writer"));
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, g.writer->QueryInterface(IID_IFileSinkFilter, &sink));
    ASSERT_EQ(S_OK, sink->SetFileName(kivo::win::toWide(file).c_str(), nullptr));
    ComPtr<IPin> in;
    ComPtr<IEnumPins> pins;
    g.writer->EnumPins(&pins);
    IPin* p = nullptr;
    ASSERT_EQ(S_OK, pins->Next(1, &p, nullptr));
    in.attach(p);
    // The two pins are joined with nothing in between, so the file holds the encoder's bytes as
    // they came. The temporary pin lives until the call has ended, by when the connection holds
    // what it needs.
    ASSERT_EQ(S_OK, g.graph->ConnectDirect(pinNamed(g.capture.get(), L"Mpeg Out").get(), in.get(), nullptr));
    g.file = file;
}

// Runs until the file holds `bytes` (the encoder is paced by the clock), then stops.
void record(Graph& g, long bytes) {
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, g.graph->QueryInterface(IID_IMediaControl, &control));
    ASSERT_EQ(S_OK, control->Run());
    // Waits at most 1200 times 50 ms, about a minute, so a stream that never starts fails the size
    // check below and does not hang the test.
    for (int i = 0; i < 1200 && fileSize(g.file) < bytes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_GE(fileSize(g.file), bytes);
}

class Board800Stream : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
        bt::useBoards("[main]\nkind=800\n");
    }
    // The graphs are locals of the test bodies, so their COM objects are already gone when this
    // runs.
    void TearDown() override { CoUninitialize(); }
};

}  // namespace

TEST_F(Board800Stream, FileWriterGetsMpeg2AtTheSetSizeAndRateShowingTheTunedChannel) {
    auto board = Machine::instance().board("main");
    ASSERT_TRUE(board);
    // The current settings are read first and only size and rate are changed, so the other fields
    // keep the board's values.
    EncoderSettings s = boardEncoderSettings(*board);
    s.width = 480;
    s.height = 480;
    s.bitRate = 4000000;
    setBoardEncoderSettings(*board, s);
    // The tuning is written straight into the board's state, with no tuner filter involved. The
    // capture filter has to pick it up from there; 67250000 Hz is the carrier of the channel
    // labelled 4.
    board->state().setInt(keys::kInput, 0);
    board->state().setInt(keys::kTunerMode, 1);
    board->state().setInt(keys::kTunedHz, 67250000);

    Graph g;
    std::string file = kivo::test::freshDir("rec") + "/main.mpg";
    buildRecording(g, file);
    if (HasFatalFailure()) return;
    // At the set 4000000 bits per second, 400000 bytes are about 0.8 seconds of stream, enough for
    // ffprobe to name the codec and for one whole picture.
    record(g, 400000);

    std::string out;
    ASSERT_EQ(0, kivo::test::runCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                        "stream=codec_name,width,height,r_frame_rate -of default=nw=1 '" +
                                            file + "'",
                                        &out));
    EXPECT_NE(out.find("codec_name=mpeg2video"), std::string::npos) << out;
    EXPECT_NE(out.find("width=480"), std::string::npos) << out;
    EXPECT_NE(out.find("height=480"), std::string::npos) << out;
    EXPECT_NE(out.find("r_frame_rate=30000/1001"), std::string::npos) << out;
    ASSERT_EQ(0, kivo::test::runCommand(
                     "ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + file + "'", &out));
    EXPECT_NE(out.find("mpeg"), std::string::npos) << out;

    std::string raw = file + ".y";
    // Gray raw video has one byte per pixel and no padding, so one frame is 480 x 480 = 230400
    // bytes and the stride is the width. The size is asserted before readStrip, which gets only a
    // bare pointer.
    ASSERT_EQ(0, kivo::test::runCommand("ffmpeg -v error -y -i '" + file +
                                        "' -frames:v 1 -f rawvideo -pix_fmt gray '" + raw + "'"));
    std::string luma = kivo::test::readFile(raw);
    ASSERT_EQ(luma.size(), 480u * 480u);
    StripCode code;
    ASSERT_TRUE(
        ChannelRenderer::readStrip(reinterpret_cast<const uint8_t*>(luma.data()), 480, 480, 480, &code));
    EXPECT_EQ(code.label, "4");
}

TEST_F(Board800Stream, AnUnpluggedBoxRefusesToRunAndItsGraphHearsDeviceLost) {
    Graph g;
    std::string file = kivo::test::freshDir("lost") + "/lost.mpg";
    buildRecording(g, file);
    if (HasFatalFailure()) return;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    ASSERT_EQ(S_OK, g.graph->QueryInterface(IID_IMediaControl, &control));
    ASSERT_EQ(S_OK, g.graph->QueryInterface(IID_IMediaEvent, &events));
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(Machine::instance().unplug("main"));
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    bool lost = false, aborted = false;
    // Ends at the device-lost notice or when no event comes for 10 seconds. Since nothing after
    // that notice is read, aborted can only be true if the error came before it, and that is how
    // the order is proved.
    while (!lost && events->GetEvent(&code, &p1, &p2, 10000) == S_OK) {
        lost = code == EC_DEVICE_LOST;
        if (lost) {
            // A second parameter of 0 says the device was removed; 1 would mean it is available
            // again. The first is the filter that lost it.
            EXPECT_EQ(p2, 0);
            EXPECT_EQ(reinterpret_cast<IBaseFilter*>(p1), g.capture.get());
        }
        // The streams fail first, with the device-gone error.
        if (code == EC_ERRORABORT) {
            aborted = true;
            EXPECT_EQ(static_cast<HRESULT>(p1), HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
        }
        // Freeing may drop references held in the parameters, so it has to come after the checks
        // that use them.
        events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(lost);
    EXPECT_TRUE(aborted) << "no error abort before the device-lost notice";
    // Stopping still works with the box gone, while a new run and a property query both fail with
    // the device-gone error.
    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), control->Run());
    ComPtr<IKsPropertySet> ks;
    ASSERT_EQ(S_OK, g.capture->QueryInterface(IID_IKsPropertySet, &ks));
    DWORD support = 0;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED),
              ks->QuerySupported(AMPROPSETID_Pin, 0, &support));
    // Once the box is back, the same graph and filter run again without being rebuilt.
    EXPECT_TRUE(Machine::instance().plug("main"));
    EXPECT_EQ(S_OK, control->Run());
    EXPECT_EQ(S_OK, control->Stop());
}

// The box goes on encoding while its graph is paused; a pause from stopped starts nothing and the run
// after a pause carries on with the same stream (its pack clock never goes back to a new start).
TEST_F(Board800Stream, PausedFromRunningTheStreamGoesOnAndTheNextRunDoesNotRestartIt) {
    Graph g;
    buildRecording(g, kivo::test::freshDir("pause") + "/pause.mpg");
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, g.graph->QueryInterface(IID_IMediaControl, &control));
    ASSERT_EQ(S_OK, control->Pause());
    // Gives a wrongly started encoder half a second to write something. A file that was never
    // created also counts as size 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(0, fileSize(g.file)) << "a pause from stopped started the encoder";

    // Growth is measured from the size at the moment of the call, so each step needs 131072 new
    // bytes of its own and cannot pass on what an earlier step wrote.
    const auto growsBy = [&](long bytes) {
        const long from = fileSize(g.file);
        for (int i = 0; i < 1200 && fileSize(g.file) < from + bytes; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fileSize(g.file) >= from + bytes;
    };
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_TRUE(growsBy(128 * 1024));
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_TRUE(growsBy(128 * 1024)) << "the stream stopped with the pause";
    ASSERT_EQ(S_OK, control->Run());
    EXPECT_TRUE(growsBy(128 * 1024));
    ASSERT_EQ(S_OK, control->Stop());

    std::ifstream in(g.file, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The explicit length is needed because the code begins with zero bytes; a plain C string
    // would end at the first and be empty.
    const std::string pack("\x00\x00\x01\xBA", 4);
    uint64_t last = 0;
    size_t packs = 0;
    // Nine bytes must remain: the four of the start code and the five that hold the clock read
    // below.
    for (size_t at = b.find(pack); at != std::string::npos && at + 9 <= b.size(); at = b.find(pack, at + 4)) {
        const auto* h = reinterpret_cast<const uint8_t*>(b.data() + at + 4);
        if ((h[0] & 0xC0) != 0x40) continue;  // not an MPEG-2 pack header
        // Gathers the 33-bit clock base, which marker bits split into 3, 15 and 15 bits. In h[0],
        // bits 5 to 3 are clock bits 32 to 30, bit 2 is a marker and the low two bits are clock
        // bits 29 and 28. So 0x44 adds nothing and 0x4C sets bit 30. The finer extension after the
        // base is left out.
        const uint64_t scr =
            (static_cast<uint64_t>((h[0] >> 3) & 7) << 30) | (static_cast<uint64_t>(h[0] & 3) << 28) |
            (static_cast<uint64_t>(h[1]) << 20) | (static_cast<uint64_t>(h[2] >> 3) << 15) |
            (static_cast<uint64_t>(h[2] & 3) << 13) | (static_cast<uint64_t>(h[3]) << 5) | (h[4] >> 3);
        // Equal values are allowed, since two packs may differ only in the extension that was left
        // out. A restarted stream would fall back to a lower clock.
        ASSERT_GE(scr, last) << "the stream started again at byte " << at;
        last = scr;
        ++packs;
    }
    // Guards against an empty proof: with no packs found, the loop above would check nothing and
    // still pass.
    EXPECT_GT(packs, 100u);
}

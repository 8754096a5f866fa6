// The USB box's source filter on the simulated box: its property set, the capture into the file
// writer read back by ffprobe and ffmpeg, the VBI pin's line-21 data, the time log, and a second
// process sharing the box.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "UsbFeedFixture.h"
#include "boards/air/ChannelRenderer.h"
#include "boards/i2c/ChipMap.h"
#include "boards/i2c/Tuners.h"
#include "com/comptr.h"
#include "win/debug.h"
#include "win/strings.h"

using kivo::com::ComPtr;
namespace bt = kivo::boards::testing;
namespace box = kivo::boards::usbbox;
using namespace usbfeedtest;

namespace {

long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

int countLines(const std::vector<std::string>& log, const std::string& line) {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

class UsbFeed : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
        bt::useBoards(kBoxBoards);
        board = kivo::boards::Machine::instance().board("box");
        ASSERT_TRUE(board);
        setRom(kivo::test::sourceDir() + "/data/boards/penrith_ivacusb.rom");
        setSubDevice(0x835);  // decoder 1, memory, audio digitizer chip 2
        ASSERT_TRUE(registerModule());
        create();
    }
    void TearDown() override {
        props = nullptr;
        filter = nullptr;
        board.reset();
        bt::resetMachine();
        CoUninitialize();
    }
    void create() {
        props = nullptr;
        filter = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_UsbFeedFilter, nullptr, CLSCTX_ALL, IID_IBaseFilter, &filter));
        ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKsPropertySet, &props));
    }
    HRESULT set(DWORD id, const void* data, DWORD size, void* instance = nullptr, DWORD instanceSize = 0) {
        return props->Set(PROPSETID_IVAC_PROPERTIES, id, instance, instanceSize, const_cast<void*>(data),
                          size);
    }
    HRESULT set32(DWORD id, uint32_t v) { return set(id, &v, 4); }
    uint32_t get32(DWORD id) {
        uint32_t v = 0xDEADBEEF;
        DWORD n = 0;
        EXPECT_EQ(S_OK, props->Get(PROPSETID_IVAC_PROPERTIES, id, nullptr, 0, &v, 4, &n)) << id;
        return v;
    }
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (auto& l : box::boxLog(*board))
            if (l.rfind("cmd ", 0) == 0) out.push_back(l);
        return out;
    }

    std::shared_ptr<kivo::boards::Board> board;
    ComPtr<IBaseFilter> filter;
    ComPtr<IKsPropertySet> props;
};

TEST_F(UsbFeed, PropertiesSetWhatTheyShouldAndSendOnlyWhatChanged) {
    uint32_t dummy = 0;
    DWORD n = 0;
    box::clearBoxLog(*board);
    EXPECT_EQ(get32(IVAC_PROP_RUN_STATE), 0u);  // no command: nothing is downloaded yet
    EXPECT_TRUE(commands().empty());
    set32(IVAC_PROP_GPIO_BYTE_DIRECTION, 0);  // the first command downloads
    struct Case {
        const char* what;
        DWORD id;
        std::vector<uint8_t> data;
        HRESULT result;
        std::vector<std::string> sent;
    };
    auto le = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    const Case cases[] = {
        {"GOP size held", IVAC_PROP_GOP_SIZE, {15}, S_OK, {}},
        {"GOP size other", IVAC_PROP_GOP_SIZE, {12}, E_UNEXPECTED, {}},
        {"audio rate held", IVAC_PROP_MPEG_AUDIO_RATE, {10}, S_OK, {}},
        {"audio rate new", IVAC_PROP_MPEG_AUDIO_RATE, {9}, S_OK, {"cmd 33"}},
        {"bit rate new", IVAC_PROP_VIDEO_BITRATE, {0, 0, 0, 0, 0x20, 0x03, 0}, S_OK, {"cmd 17"}},
        {"bit rate held", IVAC_PROP_VIDEO_BITRATE, {0, 0, 0, 0, 0x20, 0x03, 0}, S_OK, {}},
        {"resolution", IVAC_PROP_VIDEO_RESOLUTION, le(1), S_OK, {"cmd 15"}},
        {"GPIO byte sent every time", IVAC_PROP_GPIO_BYTE_VALUE, {5}, S_OK, {"cmd 79"}},
        {"set of 255", 255, le(0), E_UNEXPECTED, {}},
        {"set of a get-only id", IVAC_PROP_RUN_STATE, le(0), E_UNEXPECTED, {}},
        {"VBI line 24", IVAC_PROP_VBI_LINE, {24, 0, 1, 0, 0, 0, 0, 0, 1, 0}, E_UNEXPECTED, {}},
        {"stream type 5", IVAC_PROP_STREAM_OUTPUT_TYPE, le(5), E_UNEXPECTED, {}},
    };
    for (const Case& c : cases) {
        box::clearBoxLog(*board);
        EXPECT_EQ(set(c.id, c.data.data(), static_cast<DWORD>(c.data.size())), c.result) << c.what;
        EXPECT_EQ(commands(), c.sent) << c.what;
    }
    // After type 5 the type is unchanged and the firmware marked not loaded: the next command downloads.
    EXPECT_EQ(get32(IVAC_PROP_STREAM_OUTPUT_TYPE), 3u);
    box::clearBoxLog(*board);
    char version[20] = {};
    ASSERT_EQ(S_OK,
              props->Get(PROPSETID_IVAC_PROPERTIES, IVAC_PROP_VERSION_INFO, nullptr, 0, version, 20, &n));
    EXPECT_EQ(countLines(box::boxLog(*board), "cmd 70"), 1);
    EXPECT_STREQ(version, "1.11.007");
    EXPECT_STREQ(version + 10, "01.02.042");
    EXPECT_EQ(n, 20u);

    EXPECT_EQ(props->QuerySupported(PROPSETID_IVAC_PROPERTIES, 255, &dummy), S_OK);
    EXPECT_EQ(dummy, 2u);
    EXPECT_EQ(props->QuerySupported(PROPSETID_IVAC_PROPERTIES, 16, &dummy), S_OK);
    EXPECT_EQ(dummy, 1u);
    EXPECT_EQ(props->QuerySupported(PROPSETID_IVAC_PROPERTIES, 40, &dummy), static_cast<HRESULT>(0x80070490));
    EXPECT_EQ(props->QuerySupported(GUID_NULL, 0, &dummy), static_cast<HRESULT>(0x80070492));
}

TEST_F(UsbFeed, GetsReportSizesAndRefuseShortBuffers) {
    DWORD n = 0;
    EXPECT_EQ(props->Get(PROPSETID_IVAC_PROPERTIES, 0, nullptr, 0, nullptr, 0, &n), S_OK);
    EXPECT_EQ(n, 16u);
    EXPECT_EQ(props->Get(PROPSETID_IVAC_PROPERTIES, 0, nullptr, 0, nullptr, 0, nullptr), E_POINTER);
    uint8_t small[4] = {1, 2, 3, 4};
    EXPECT_EQ(props->Get(PROPSETID_IVAC_PROPERTIES, IVAC_PROP_BOARD_DESCRIPTION, nullptr, 0, small, 4, &n),
              static_cast<HRESULT>(0x8007007A));
    EXPECT_EQ(small[0], 1);
    BOARD_DESCRIPTION d{};
    ASSERT_EQ(
        props->Get(PROPSETID_IVAC_PROPERTIES, IVAC_PROP_BOARD_DESCRIPTION, nullptr, 0, &d, sizeof d, &n),
        S_OK);
    EXPECT_EQ(n, 22u);
    // 0x835: decoder 1, memory 1, sampling 2, CCIR656 1, audio input 1, audio chip 2.
    // Packed members are read by copy.
    const std::vector<int> fields = {d.boardType,         d.videoDecoder, d.onBoardMemory,
                                     d.samplingRateCaps,  d.ccir656,      d.audioDigitizerInput,
                                     d.audioDigitizerChip};
    EXPECT_EQ(fields, (std::vector<int>{3, 1, 1, 2, 1, 1, 2}));
    // Property 16 at bit rate 0 reports 0 seconds rather than dividing by it.
    uint8_t zeroRate[7] = {};
    ASSERT_EQ(set(IVAC_PROP_VIDEO_BITRATE, zeroRate, 7), S_OK);
    CAPTURE_STATUS s{99, 0};
    ASSERT_EQ(props->Get(PROPSETID_IVAC_PROPERTIES, IVAC_PROP_CAPTURE_STATUS, nullptr, 0, &s, 8, &n), S_OK);
    const uint32_t seconds = s.seconds, status = s.status;
    EXPECT_EQ(seconds, 0u);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(n, 8u);
}

TEST_F(UsbFeed, MpegOneTypeKeepsItsSettingsAndLoadsTheM1Image) {
    ASSERT_EQ(set32(IVAC_PROP_STREAM_OUTPUT_TYPE, 0), S_OK);
    EXPECT_EQ(get32(IVAC_PROP_STREAM_OUTPUT_TYPE), 4u);
    EXPECT_EQ(get32(IVAC_PROP_VIDEO_RESOLUTION), 2u);
    VIDEO_BITRATE r{};
    DWORD n = 0;
    props->Get(PROPSETID_IVAC_PROPERTIES, IVAC_PROP_VIDEO_BITRATE, nullptr, 0, &r, 7, &n);
    uint16_t rate = r.rate;
    EXPECT_EQ(rate, 600);
    EXPECT_EQ(box::boxLog(*board).back(), "cmd 77");  // the replay ended with GPIO 12
    // The box runs the MPEG-1 image now.
    auto bridge = board->state().getInt("box.mpeg", 0);
    EXPECT_EQ(bridge, 1);
}

TEST_F(UsbFeed, TuningWritesThePlanWordOnceAndRetriesAFailedWrite) {
    struct Case {
        TUNE_REQUEST t;
        uint32_t hz;  // what the tuner is set to by the plan's word
    };
    // US broadcast 2 (0x06508EA0 to 0x60), Japan cable 20 (0x0C508EA0), US broadcast 14 on plan 0 (to 0x61).
    const Case cases[] = {{{2, 2, 1}, 55250000}, {{3, 20, 0}, 151250000}, {{0, 14, 1}, 471250000}};
    auto bus = kivo::boards::i2c::boardBus(*board);
    for (const Case& c : cases) {
        box::clearBoxLog(*board);
        ASSERT_EQ(set(IVAC_PROP_TUNE_CHANNEL, &c.t, 10), S_OK) << c.t.channel;
        EXPECT_EQ(countLines(box::boxLog(*board), "cmd 65"), 1) << c.t.channel;
        EXPECT_EQ(kivo::boards::i2c::tunerOutput(*bus).hz, c.hz) << c.t.channel;
    }
    ASSERT_EQ(set(IVAC_PROP_TUNE_CHANNEL, &cases[0].t, 10), S_OK);
    box::clearBoxLog(*board);
    ASSERT_EQ(set(IVAC_PROP_TUNE_CHANNEL, &cases[0].t, 10), S_OK);
    EXPECT_EQ(countLines(box::boxLog(*board), "cmd 65"), 0);  // the same request writes nothing
    // A tuner that does not answer: the box reports the transfer done, so the tuning succeeds after
    // its 250 status reads find no lock.
    TUNE_REQUEST silent{2, 4, 1};
    bus->setNack(0x60, true);
    box::clearBoxLog(*board);
    EXPECT_EQ(set(IVAC_PROP_TUNE_CHANNEL, &silent, 10), S_OK);
    bus->setNack(0x60, false);
    EXPECT_EQ(countLines(box::boxLog(*board), "cmd 66"), 250);
    EXPECT_GE(countLines(box::boxLog(*board), "nack 96"), 251);
    // A write the box refuses fails the property, is not kept as the last request, and a retry writes.
    TUNE_REQUEST other{2, 3, 1};
    box::setCommandRefused(*board, 65, true);
    EXPECT_EQ(set(IVAC_PROP_TUNE_CHANNEL, &other, 10), E_FAIL);
    box::setCommandRefused(*board, 65, false);
    box::clearBoxLog(*board);
    EXPECT_EQ(set(IVAC_PROP_TUNE_CHANNEL, &other, 10), S_OK);
    EXPECT_EQ(countLines(box::boxLog(*board), "cmd 65"), 1);
    // With the host driving the chips, tuning is refused and register writes go out without a start.
    ASSERT_EQ(set32(IVAC_PROP_FIRMWARE_DIGITIZER, 0), S_OK);
    EXPECT_EQ(set(IVAC_PROP_TUNE_CHANNEL, &cases[1].t, 10), E_UNEXPECTED);
    box::clearBoxLog(*board);
    REGISTER_INSTANCE reg{0x21, 0, 0x0E};
    uint32_t value = 0x01;
    EXPECT_EQ(set(IVAC_I2C_REGISTER_VALUE, &value, 4, &reg, sizeof reg), S_OK);
    EXPECT_EQ(commands(), std::vector<std::string>{"cmd 65"});
}

// Graph: usbfeed's output pin (and optionally its VBI pin) to file writers.
struct Recording {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> writer, vbiWriter;
    std::string file, vbiFile;
};

void addWriter(Recording& r, ComPtr<IBaseFilter>& writer, const std::string& file, IPin* from,
               const wchar_t* name) {
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &writer));
    ASSERT_EQ(S_OK, r.graph->AddFilter(writer.get(), name));
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IFileSinkFilter, &sink));
    ASSERT_EQ(S_OK, sink->SetFileName(kivo::win::toWide(file).c_str(), nullptr));
    ComPtr<IEnumPins> pins;
    writer->EnumPins(&pins);
    IPin* p = nullptr;
    ASSERT_EQ(S_OK, pins->Next(1, &p, nullptr));
    ComPtr<IPin> in;
    in.attach(p);
    ASSERT_EQ(S_OK, r.graph->ConnectDirect(from, in.get(), nullptr));
}

void buildRecording(Recording& r, IBaseFilter* feed, bool vbi) {
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     &r.graph));
    ASSERT_EQ(S_OK, r.graph->AddFilter(feed, L"Kivo iTvc12 USB Filter"));
    std::string dir = kivo::test::freshDir("rec");
    r.file = dir + "/box.mpg";
    ComPtr<IPin> out, vbiPin;
    ASSERT_EQ(S_OK, feed->FindPin(L"Out", &out));
    addWriter(r, r.writer, r.file, out.get(), L"Writer");
    if (vbi) {
        r.vbiFile = dir + "/vbi.bin";
        ASSERT_EQ(S_OK, feed->FindPin(L"VBI", &vbiPin));
        addWriter(r, r.vbiWriter, r.vbiFile, vbiPin.get(), L"VBI Writer");
    }
}

void runUntil(Recording& r, long bytes, IPin* flushPin = nullptr) {
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, r.graph->QueryInterface(IID_IMediaControl, &control));
    ASSERT_EQ(S_OK, control->Run());
    for (int i = 0; i < 1200 && fileSize(r.file) < bytes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (flushPin) {
        EXPECT_EQ(S_OK, flushPin->BeginFlush());
        EXPECT_EQ(S_OK, flushPin->EndFlush());
    }
    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_GE(fileSize(r.file), bytes);
}

// The peak rate the video's sequence header gives (the rate itself when it is constant), -1 when
// ffprobe cannot tell.
long videoPeakRate(const std::string& file) {
    std::string out;
    if (kivo::test::runCommand(
            "ffprobe -v error -select_streams v:0 -show_entries stream_side_data=max_bitrate "
            "-of default=nw=1 '" +
                file + "'",
            &out) != 0)
        return -1;
    size_t at = out.find("max_bitrate=");
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 12);
}

// The frequency of the recording's audio (at most its first second), from its rising zero crossings;
// -1 when there is not a quarter second of it.
int audioToneHz(const std::string& file) {
    const std::string pcm = file + ".pcm";
    if (kivo::test::runCommand("ffmpeg -v error -y -i '" + file +
                               "' -map 0:a:0 -t 1 -ac 1 -ar 48000 -f s16le '" + pcm + "'") != 0)
        return -1;
    const std::string bytes = kivo::test::readFile(pcm);
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    if (s.size() < 12000) return -1;
    int rising = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) ++rising;
    return static_cast<int>(std::lround(rising * 48000.0 / static_cast<double>(s.size())));
}

// Tuned by property 21 to US broadcast channel 2 on the tuner input: MPEG-2 at the set size and rate,
// starting with a pack after the box's 60 junk bytes, and drained to its end at the stop. GPIO bit 12
// set after the input takes the line input's sound under the tuner's picture.
TEST_F(UsbFeed, CaptureRecordsTheTunedChannelFromAPack) {
    ASSERT_EQ(set32(IVAC_PROP_VIDEO_INPUT_TYPE, 2), S_OK);
    ASSERT_EQ(set32(IVAC_PROP_VIDEO_RESOLUTION, 1), S_OK);  // 480 pixels
    TUNE_REQUEST t{2, 2, 1};
    ASSERT_EQ(set(IVAC_PROP_TUNE_CHANNEL, &t, 10), S_OK);
    GPIO_BIT_REQUEST lineSound{12, 1};
    ASSERT_EQ(set(IVAC_PROP_GPIO_BIT_VALUE, &lineSound, 5), S_OK);
    Recording r;
    buildRecording(r, filter.get(), false);
    if (HasFatalFailure()) return;
    box::clearBoxLog(*board);
    runUntil(r, 600000);
    EXPECT_EQ(get32(IVAC_PROP_RUN_STATE), 0u);
    EXPECT_EQ(countLines(box::boxLog(*board), "stop"), 1);

    std::string head = kivo::test::readFile(r.file).substr(0, 64);
    ASSERT_EQ(head.size(), 64u);
    EXPECT_EQ(head.substr(0, 4), std::string("\0\0\1\xBA", 4));
    // The gap up to the pack at 60 is two padding packets, of 20 and 8 bytes.
    EXPECT_EQ(head.substr(32, 7), std::string("\0\0\1\xBE\0\x0E\xFF", 7));
    EXPECT_EQ(head.substr(52, 8), std::string("\0\0\1\xBE\0\x02\xFF\xFF", 8));
    std::string out;
    EXPECT_EQ(0, kivo::test::runCommand("ffmpeg -v error -i '" + r.file + "' -t 0.5 -f null - 2>&1", &out));
    EXPECT_EQ(out, "");
    ASSERT_EQ(0, kivo::test::runCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                        "stream=codec_name,width,height,r_frame_rate -of default=nw=1 '" +
                                            r.file + "'",
                                        &out));
    EXPECT_NE(out.find("codec_name=mpeg2video"), std::string::npos) << out;
    EXPECT_NE(out.find("width=480"), std::string::npos) << out;
    EXPECT_NE(out.find("height=480"), std::string::npos) << out;
    EXPECT_NE(out.find("r_frame_rate=30000/1001"), std::string::npos) << out;
    // The duration follows the bytes at the set rate (4 Mbit/s): 600 kB is at least a second.
    ASSERT_EQ(0, kivo::test::runCommand(
                     "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + r.file + "'", &out));
    EXPECT_GT(std::stod(out), 1.0) << out;
    std::string raw = r.file + ".y";
    ASSERT_EQ(0, kivo::test::runCommand("ffmpeg -v error -y -i '" + r.file +
                                        "' -frames:v 1 -f rawvideo -pix_fmt gray '" + raw + "'"));
    std::string luma = kivo::test::readFile(raw);
    ASSERT_EQ(luma.size(), 480u * 480u);
    kivo::boards::StripCode code;
    ASSERT_TRUE(kivo::boards::ChannelRenderer::readStrip(reinterpret_cast<const uint8_t*>(luma.data()), 480,
                                                         480, 480, &code));
    EXPECT_EQ(code.label, "2");
    EXPECT_NEAR(audioToneHz(r.file), 440, 5) << "the composite line's tone, not the channel's 500 Hz";
}

// The application's flush drains the box before the stop; the holds balance, so a second capture
// takes the mutexes again.
TEST_F(UsbFeed, FlushDrainsAndHoldsBalanceOverTwoCaptures) {
    ASSERT_EQ(set32(IVAC_PROP_VIDEO_INPUT_TYPE, 1), S_OK);  // composite: the air's av1
    Recording r;
    buildRecording(r, filter.get(), false);
    if (HasFatalFailure()) return;
    ComPtr<IPin> out;
    ASSERT_EQ(S_OK, filter->FindPin(L"Out", &out));
    std::mutex textsLock;
    std::vector<std::string> texts;
    kivo::win::testing::setDebugCapture([&](const std::string& t) {
        std::lock_guard g(textsLock);
        if (t.rfind("UsbSrc:", 0) == 0) texts.push_back(t);
    });
    runUntil(r, 100000, out.get());
    kivo::win::testing::setDebugCapture({});
    // At the levels the filter sets only its custom category's texts are written, not the trace ones.
    const std::vector<std::string> custom = {"UsbSrc:  CUSBStream StartCapture\n", "UsbSrc:  BeginFlush\n",
                                             "UsbSrc:  CUSBStream StopCapture\n", "UsbSrc:  EndFlush\n"};
    EXPECT_EQ(texts, custom);
    long first = fileSize(r.file);
    // The flush drained the box to the end of its stream: the file holds every byte the box sent.
    long sent = -1;
    for (auto& l : box::boxLog(*board))
        if (l.rfind("sent ", 0) == 0) sent = std::stol(l.substr(5));
    EXPECT_EQ(first, sent);
    // The rate mode reaches the encoder: a variable rate's stream is marked with its peak.
    EXPECT_EQ(videoPeakRate(r.file), 4000000);
    VIDEO_BITRATE variable{1, 1600, 0};
    ASSERT_EQ(set(IVAC_PROP_VIDEO_BITRATE, &variable, 7), S_OK);
    runUntil(r, first + 100000);
    EXPECT_EQ(videoPeakRate(r.file), 6000000) << "half as much again as the average";
    auto log = box::boxLog(*board);
    EXPECT_EQ(countLines(log, "start"), 2);
    EXPECT_EQ(countLines(log, "stop"), 2);
    // Every start downloaded the firmware again.
    EXPECT_GE(countLines(log, "rom 0"), 2);
    // Nothing is left held: another process's mutex take succeeds at once.
    HANDLE m = CreateMutexA(nullptr, FALSE, "iVACDataIOMutex");
    std::thread other([&] {
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        ReleaseMutex(m);
    });
    other.join();
    CloseHandle(m);
}

// EIA-608 pairs put on line 21 come out of the VBI pin, one pair per first-field sample.
TEST_F(UsbFeed, VbiPinDeliversTheLine21Pairs) {
    const std::vector<uint8_t> pairs = {0x14, 0x2C, 0x14, 0x20, 0xC1, 0xC2, 0x43, 0x80};
    box::setLine21(*board, pairs);
    // Decoder 1 puts 16 raw bytes before a line: the data bytes 16 and 17 are at 32 and 33.
    VBI_LINE_REQUEST q{21, 1, box::kLine21DataOffset, box::kLine21DataOffset + 1};
    ASSERT_EQ(set(IVAC_PROP_VBI_LINE, &q, 10), S_OK);
    ASSERT_EQ(set32(IVAC_PROP_VIDEO_INPUT_TYPE, 1), S_OK);
    Recording r;
    buildRecording(r, filter.get(), true);
    if (HasFatalFailure()) return;
    // The connection cleared the lines: ask again.
    ASSERT_EQ(set(IVAC_PROP_VBI_LINE, &q, 10), S_OK);
    runUntil(r, 300000);
    std::string vbi = kivo::test::readFile(r.vbiFile);
    ASSERT_GE(vbi.size(), pairs.size() + 2);
    EXPECT_EQ(std::vector<uint8_t>(vbi.begin(), vbi.begin() + 8), pairs);
    EXPECT_EQ(std::vector<uint8_t>(vbi.begin() + 8, vbi.begin() + 10), (std::vector<uint8_t>{0x80, 0x80}));
}

// A connected VBI pin with no line asked for captures lines 10 to 13 of both fields, bytes 16 to 38; with
// decoder 2 each line is 24 bytes from 16, and a sample carries one field's 4 x 23 bytes.
TEST_F(UsbFeed, VbiDefaultsAreTheFourMojiLines) {
    setSubDevice(0x8F5);  // bits 5-7 111: decoder 2
    create();
    ASSERT_EQ(set32(IVAC_PROP_VIDEO_INPUT_TYPE, 2), S_OK);  // the Micronas decoder locks on the tuner
    TUNE_REQUEST t{2, 4, 1};
    ASSERT_EQ(set(IVAC_PROP_TUNE_CHANNEL, &t, 10), S_OK);
    Recording r;
    buildRecording(r, filter.get(), true);
    if (HasFatalFailure()) return;
    box::clearBoxLog(*board);
    runUntil(r, 200000);
    std::vector<std::string> lines;
    for (auto& l : box::boxLog(*board))
        if (l.rfind("vbi ", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"vbi 10 16 39", "vbi 11 16 39", "vbi 12 16 39", "vbi 13 16 39"}));
    std::string vbi = kivo::test::readFile(r.vbiFile);
    EXPECT_GT(vbi.size(), 0u);
    EXPECT_EQ(vbi.size() % 92, 0u);
    EXPECT_EQ(vbi.substr(0, 23), std::string(23, static_cast<char>(box::kVbiBlank)));
}

TEST_F(UsbFeed, NoBoxMakesTheCreationFail) {
    props = nullptr;
    filter = nullptr;
    bt::useBoards("none");
    ComPtr<IBaseFilter> f;
    EXPECT_EQ(CoCreateInstance(CLSID_UsbFeedFilter, nullptr, CLSCTX_ALL, IID_IBaseFilter, &f), E_UNEXPECTED);
}

// A second process waits for the control mutex while it is held, and finds the firmware loaded.
TEST_F(UsbFeed, SecondProcessWaitsAndDoesNotDownloadAgain) {
    char version[20];
    DWORD n = 0;
    ASSERT_EQ(S_OK,
              props->Get(PROPSETID_IVAC_PROPERTIES, IVAC_PROP_VERSION_INFO, nullptr, 0, version, 20, &n));
    box::clearBoxLog(*board);
    HANDLE m = CreateMutexA(nullptr, FALSE, "iVACControlIOMutex");
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    pid_t pid = fork();
    if (pid == 0) {
        std::string prog = kivo::test::testProgram("usbfeed_peer");
        execl(prog.c_str(), prog.c_str(), "create", static_cast<char*>(nullptr));
        _exit(99);
    }
    // While the mutex is held the peer cannot finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
    ReleaseMutex(m);
    CloseHandle(m);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto log = box::boxLog(*board);
    EXPECT_EQ(countLines(log, "cmd 70"), 0);
    EXPECT_GE(countLines(log, "cmd 82"), 2);
}

TEST_F(UsbFeed, KilledHoldersMutexIsTakenByAbandonment) {
    std::string prog = kivo::test::testProgram("usbfeed_peer");
    ASSERT_EQ(0, kivo::test::runCommand("'" + prog + "' hold-and-die"));
    EXPECT_EQ(get32(IVAC_PROP_RUN_STATE), 0u);  // a property call takes the dead holder's mutex
    uint32_t v = 0;
    DWORD n = 0;
    EXPECT_EQ(props->Get(PROPSETID_IVAC_PROPERTIES, IVAC_PROP_VIDEO_RESOLUTION, nullptr, 0, &v, 4, &n), S_OK);
}

TEST_F(UsbFeed, TimeLogIsSavedWhenAskedWithoutFollowingALink) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\iCompression\\UsbSrc", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    DWORD on = 1;
    RegSetValueExA(key, "SaveTimeLog", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), 4);
    RegCloseKey(key);
    std::string c = std::getenv("KIVO_DRIVE_C");
    kivo::test::writeFile(c + "/TimeLog00.dat", "old");
    // A link planted at the next name is not followed.
    std::string victim = kivo::test::freshDir("victim") + "/target";
    kivo::test::writeFile(victim, "keep");
    ASSERT_EQ(0, symlink(victim.c_str(), (c + "/TimeLog01.dat").c_str()));
    props = nullptr;
    filter = nullptr;  // the destruction saves the log
    EXPECT_EQ(kivo::test::readFile(victim), "keep");
    unlink((c + "/TimeLog01.dat").c_str());
    create();
    // Every command marks the start and the end of an exchange: more marks than the ring holds.
    uint8_t gpio = 1;
    for (int i = 0; i < 5001; ++i) ASSERT_EQ(set(IVAC_PROP_GPIO_BYTE_VALUE, &gpio, 1), S_OK);
    props = nullptr;
    filter = nullptr;
    std::string log = kivo::test::readFile(c + "/TimeLog01.dat");
    ASSERT_EQ(log.size(), 592u + 12u * 10000u);
    uint32_t count = 0;
    std::memcpy(&count, log.data() + 16, 4);
    EXPECT_GT(count, 10000u);
    EXPECT_EQ(log.substr(0, 4), std::string("Log\x06", 4));
    EXPECT_EQ(std::string(log.data() + 112, 12), "API commands");
}

}  // namespace

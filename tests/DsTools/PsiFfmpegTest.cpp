// Services of transport streams that ffmpeg writes, found by the scan and compared with ffprobe's reading.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include <win/clock.h>

#include <kivotest/FfprobePrograms.h>
#include <kivotest/TestEnv.h>

#include "FilterTools.h"
#include "StreamParseAlgorithm.h"
#include "TuningSpaceTools.h"
#include "psi_test_support.h"

using kivo::com::ComPtr;
using namespace psitest;

namespace {

using kivo::test::ProbedProgram;
using kivo::test::probePrograms;

// Feeds the stream's PAT, SDT and PMT sections (each distinct one once) to a sections filter double.
ComPtr<SectionsFilterDouble> filterFromStream(const std::string& ts) {
    const std::string text = kivo::test::readFile(ts);
    // Copied into unsigned bytes, because the shifts below would go wrong with negative char
    // values.
    const Bytes bytes(text.begin(), text.end());
    ComPtr<SectionsFilterDouble> f;
    // attach() takes over the reference that the new object starts with. Adding another one would
    // keep the double alive for ever.
    f.attach(new SectionsFilterDouble);
    // The stream repeats its tables, so equal sections are stored once. A section must also pass
    // checkedSectionSize() with its whole length, which shows that the checks accept real
    // sections.
    auto addDistinct = [&](int pid, const std::vector<Bytes>& sections) {
        for (const Bytes& s : sections) {
            EXPECT_EQ(checkedSectionSize(s.data(), s.size()), s.size())
                << "ffmpeg's section fails our checks";
            // The first byte of a section is its table id. PID and table id together form the key,
            // so different tables on one PID stay apart.
            auto& list = f->tables[{pid, s[0]}];
            if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
        }
    };
    // The PAT has to be read before the PMTs, since it alone tells on which PIDs they are sent.
    auto psi = readTsSections(bytes, {0x00, 0x11});
    addDistinct(0x00, psi[0x00]);
    addDistinct(0x11, psi[0x11]);
    // Programme entries start at byte 8, take four bytes each and end before the four CRC bytes.
    // An entry 01 01 F0 00 is programme 257 on PID 0x1000, because only the low 13 bits count.
    // Number 0 is skipped, as it points to the network table and not to a PMT.
    std::vector<int> pmtPids;
    for (const Bytes& pat : psi[0x00])
        for (size_t i = 8; i + 4 <= pat.size() - 4; i += 4)
            if (((pat[i] << 8) | pat[i + 1]) != 0) pmtPids.push_back(((pat[i + 2] & 0x1F) << 8) | pat[i + 3]);
    auto pmts = readTsSections(bytes, pmtPids);
    for (int pid : pmtPids) addDistinct(pid, pmts[pid]);
    return f;
}

// The arguments choose from three inputs: 0 is the picture, 1 and 2 are tones of 1000 and 500 Hz.
// They follow the inputs on the command line and so apply to the output file.
std::string makeStream(const std::string& name, const std::string& ffmpegArgs) {
    const std::string ts = kivo::test::freshDir(name) + "/x.ts";
    const std::string cmd =
        "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=176x144:rate=25 "
        "-f lavfi -i sine=frequency=1000:sample_rate=48000 -f lavfi -i sine=frequency=500:sample_rate=48000 "
        "-t 1 " +
        ffmpegArgs + " -f mpegts '" + ts + "'";
    EXPECT_EQ(kivo::test::runCommand(cmd), 0) << cmd;
    return ts;
}

// Records and probed programmes are compared by position, so the scan must give the services in
// ffprobe's order. The count is asserted first, because the loop indexes both lists with it.
void expectRecordsMatchProbe(const std::vector<DVBT_PID_Data>& records, int count,
                             const std::vector<ProbedProgram>& probed) {
    ASSERT_EQ(count, static_cast<int>(probed.size()));
    for (int i = 0; i < count; ++i) {
        const DVBT_PID_Data& r = records[i];
        const ProbedProgram& p = probed[i];
        SCOPED_TRACE("programme " + std::to_string(p.number));
        EXPECT_EQ(r.program_number, p.number);
        EXPECT_EQ(r.pmt_Pid, p.pmtPid);
        EXPECT_EQ(r.pcr_Pid, p.pcrPid);
        EXPECT_EQ(r.videoPid, p.videoPid);
        EXPECT_STREQ(r.chName, p.name.c_str());
        // A record holds at most DVBT_MAX_AUDIO streams, so ffprobe's number is cut to that limit.
        // This must hold before the loop below reads the arrays.
        ASSERT_EQ(r.audioPidNo, static_cast<int>(std::min<size_t>(p.audio.size(), DVBT_MAX_AUDIO)));
        for (int a = 0; a < r.audioPidNo; ++a) {
            EXPECT_EQ(r.audio__Pid[a], p.audio[a].first);
            if (p.audio[a].second == "ac3")
                EXPECT_EQ(r.audio__type[a], DVBT_AUDIO_AC3);
            else
                EXPECT_TRUE(r.audio__type[a] == DVBT_AUDIO_MPEG1 || r.audio__type[a] == DVBT_AUDIO_MPEG2);
        }
        EXPECT_EQ(r.bScanFreqLock, 1);
    }
}

}  // namespace

// Streams are numbered in -map order, and st= refers to these numbers. The fourth audio stream,
// -c:a:3, is stream 5 and so the third sound of "Beta Two", the only AC-3 one.
TEST(PsiFromFfmpeg, SeveralProgrammesWithNamesMatchFfprobe) {
    const std::string ts = makeStream(
        "multi",
        "-map 0:v -map 1:a -map 0:v -map 2:a -map 1:a -map 2:a -map 1:a -c:v mpeg2video -c:a mp2 -c:a:3 ac3 "
        "-program title=Alpha:program_num=257:st=0:st=1 "
        "-program 'title=Beta Two:program_num=258:st=2:st=3:st=4:st=5' "
        "-program title=Zürich:program_num=259:st=6 "
        "-mpegts_flags system_b -mpegts_original_network_id 0x2001 -mpegts_transport_stream_id 0x0456");
    auto probed = probePrograms(ts);
    ASSERT_EQ(probed.size(), 3u);
    // Checks ffprobe's reading of the letter outside ASCII first, so that the comparison with
    // chName has a sound reference.
    EXPECT_EQ(probed[2].name, "Zürich");

    auto filter = filterFromStream(ts);
    MpegRingio reader(filter.get());
    // Eight places for three services, so the record limit plays no part here.
    std::vector<DVBT_PID_Data> records(8);
    const int count = StreamParseAlgorithm(&reader).scanServices(records.data(), 8);
    expectRecordsMatchProbe(records, count, probed);
    for (int i = 0; i < count; ++i) {
        // Both ids were given on ffmpeg's command line and belong to the whole multiplex, so every
        // record must repeat them.
        EXPECT_EQ(records[i].bda_ONID, 0x2001);
        EXPECT_EQ(records[i].bda_TSID, 0x0456);
    }
    // Two MPEG-1 streams and AC-3: the last MPEG-1 stream is the one to play.
    EXPECT_EQ(records[1].audioPidNo, 3);
    EXPECT_EQ(records[1].audio__type[2], DVBT_AUDIO_AC3);
    EXPECT_EQ(records[1].audio_Index, 1);
}

// Seven programmes with one sound each meet room for six records. The vector has exactly six
// elements, so the scan must stop at the limit it is given.
TEST(PsiFromFfmpeg, ManyProgrammesStopAtTheRecordLimit) {
    std::string args = "-map 2:a -map 2:a -map 2:a -map 2:a -map 2:a -map 2:a -map 2:a -c:a mp2 ";
    for (int i = 0; i < 7; ++i)
        args += "-program title=S" + std::to_string(i) + ":program_num=" + std::to_string(100 + i) +
                ":st=" + std::to_string(i) + " ";
    const std::string ts = makeStream("many", args);
    auto probed = probePrograms(ts);
    ASSERT_EQ(probed.size(), 7u);
    auto filter = filterFromStream(ts);
    MpegRingio reader(filter.get());
    std::vector<DVBT_PID_Data> records(6);
    const int count = StreamParseAlgorithm(&reader).scanServices(records.data(), 6);
    // The scan is expected to keep the first six programmes, so the last one is dropped from the
    // reference as well.
    probed.resize(6);
    expectRecordsMatchProbe(records, count, probed);
}

// A BDA graph that reads a transport stream file: network provider, file source, demultiplexer and the
// system's sections-and-tables filter on the demultiplexer's section output.
struct SectionsGraph {
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> provider, source, demux, sections;
    ComPtr<IMpeg2Data> data;
    ComPtr<IMediaControl> control;

    // Builds and connects the whole graph but does not start it. Failures are recorded without
    // ending the test, so callers must check data and control before they use the graph.
    explicit SectionsGraph(const std::string& ts) {
        EXPECT_EQ(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph),
            S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_DVBTNetworkProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   &provider),
                  S_OK);
        EXPECT_EQ(
            CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &source),
            S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   &demux),
                  S_OK);
        EXPECT_EQ(createSectionsAndTablesFilter(&sections), S_OK);
        // Leaving early keeps data and control null, which is what the callers test for.
        if (!graph || !provider || !source || !demux || !sections) return;
        graph->AddFilter(provider.get(), L"Network Provider");
        graph->AddFilter(source.get(), L"File");
        graph->AddFilter(demux.get(), L"Demux");
        graph->AddFilter(sections.get(), L"Sections and Tables");
        ComPtr<IFileSourceFilter> file;
        EXPECT_EQ(source->QueryInterface(IID_IFileSourceFilter, &file), S_OK);
        // Tells the file source that the bytes are a transport stream. The rest of the structure
        // stays zero, so no format block is passed.
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Stream;
        mt.subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
        EXPECT_EQ(file->Load(kivo::com::utf8ToWide(ts).c_str(), &mt), S_OK);
        ComPtr<IPin> fileOut, demuxIn, sectionsOut, sectionsIn;
        EXPECT_TRUE(findPinByMajorType(source, GUID_NULL, PINDIR_OUTPUT, fileOut));
        EXPECT_TRUE(findPinByMajorType(demux, GUID_NULL, PINDIR_INPUT, demuxIn));
        EXPECT_EQ(graph->ConnectDirect(fileOut.get(), demuxIn.get(), nullptr), S_OK);
        // The section output is chosen by its media type, not by direction alone, because it must
        // be the pin that delivers tables.
        EXPECT_TRUE(findPinByMediaType(demux, MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA, PINDIR_OUTPUT,
                                       sectionsOut));
        EXPECT_TRUE(findPinByMajorType(sections, GUID_NULL, PINDIR_INPUT, sectionsIn));
        EXPECT_EQ(graph->ConnectDirect(sectionsOut.get(), sectionsIn.get(), nullptr), S_OK);
        EXPECT_EQ(sections->QueryInterface(IID_IMpeg2Data, &data), S_OK);
        EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, &control), S_OK);
    }
    // The air repeats its tables, a file passes once: the PIDs are asked for (and so mapped) first.
    void askFor(const std::vector<std::pair<int, int>>& tables) {
        for (auto [pid, tid] : tables) {
            ComPtr<ISectionList> none;
            // The graph is not running yet and the time-out is 0, so a time-out is the right
            // answer here. The call matters only for the request it leaves behind.
            EXPECT_EQ(data->GetTable(PID(pid), TID(tid), nullptr, 0, &none), MPEG2_E_SECTION_TIMEOUT);
        }
    }
    void run() { EXPECT_TRUE(control && SUCCEEDED(control->Run())); }
    ~SectionsGraph() {
        // The graph has to stop before the members release its filters. control is null when the
        // constructor left early.
        if (control) control->Stop();
    }
};

// Each thread that uses COM needs its own scope. It has to be declared before any interface
// pointer, so that those are released before CoUninitialize runs.
struct ComScope {
    ComScope() { EXPECT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    ~ComScope() { CoUninitialize(); }
};

TEST(PsiFromFfmpeg, ScanThroughTheSectionsFilterOfABdaGraphMatchesFfprobe) {
    const std::string ts = makeStream(
        "graph",
        "-map 0:v -map 1:a -map 2:a -c:v mpeg2video -c:a mp2 -c:a:1 ac3 "
        "-program 'title=Kivo One:program_num=49:st=0:st=1' -program 'title=Kivo Radio:program_num=50:st=2' "
        "-mpegts_flags system_b -mpegts_original_network_id 0x2001 -mpegts_transport_stream_id 0x0456");
    auto probed = probePrograms(ts);
    ASSERT_EQ(probed.size(), 2u);

    ComScope com;
    // The table reads' time-outs run on the virtual clock: each read waits for its sections however
    // slowly a busy machine passes the file through the graph.
    kivo::win::testing::installVirtualClock();
    std::vector<DVBT_PID_Data> records(8);
    // Declared outside the block, because the graph must be gone before the virtual clock is
    // removed, while the result is checked after that.
    int count = -1;
    {
        SectionsGraph g(ts);
        ASSERT_TRUE(g.data && g.control);
        // The PAT is table 0x00 on PID 0x00 and the SDT table 0x42 on PID 0x11. Each programme
        // adds table 0x02, its PMT, on the PID that ffprobe reported.
        std::vector<std::pair<int, int>> wanted{{0x00, 0x00}, {0x11, 0x42}};
        for (auto& p : probed) wanted.push_back({p.pmtPid, 0x02});
        g.askFor(wanted);
        g.run();
        MpegRingio reader(g.sections.get());
        count = StreamParseAlgorithm(&reader).scanServices(records.data(), 8);
    }
    kivo::win::testing::removeVirtualClock();
    expectRecordsMatchProbe(records, count, probed);
    EXPECT_EQ(records[0].bda_ONID, 0x2001);
    EXPECT_EQ(records[0].bda_TSID, 0x0456);
    // The second programme holds only stream 2, the second sound, which -c:a:1 encodes as AC-3.
    EXPECT_EQ(records[1].audio__type[0], DVBT_AUDIO_AC3);
}

// A multiplex whose SDT never comes: the read waits the whole time-out, and no service is given.
TEST(PsiFromFfmpeg, MultiplexWithoutSdtGivesNoServicesAfterTheTimeOut) {
    // One sound in one programme is enough, since the scan must give nothing even though PAT and
    // PMT are complete.
    const std::string full = makeStream("nosdt", "-map 2:a -c:a mp2 -program title=Only:program_num=7:st=0");
    auto probed = probePrograms(full);
    ASSERT_EQ(probed.size(), 1u);
    // The same stream without the packets of PID 0x11.
    const std::string text = kivo::test::readFile(full);
    std::string stripped;
    // Packets are 188 bytes long, and the PID is made of the low five bits of byte 1 and all of
    // byte 2. Without the cast, a byte 2 of 0x80 or more could be negative and set all the upper
    // bits.
    for (size_t off = 0; off + 188 <= text.size(); off += 188)
        if ((((text[off + 1] & 0x1F) << 8) | static_cast<uint8_t>(text[off + 2])) != 0x11)
            stripped.append(text, off, 188);
    const std::string ts = kivo::test::freshDir("stripped") + "/x.ts";
    kivo::test::writeFile(ts, stripped);

    ComScope com;
    kivo::win::testing::installVirtualClock();
    {
        SectionsGraph g(ts);
        ASSERT_TRUE(g.data && g.control);
        // Both tables that the stream still has are asked for before the start, so that only the
        // SDT can keep the scan waiting.
        g.askFor({{0x00, 0x00}, {probed[0].pmtPid, 0x02}});
        g.run();
        // Wait (in real time, with a bound only a broken graph reaches) until the PAT is there.
        ComPtr<ISectionList> pat;
        // At most 6000 tries with 10 ms between them, about a minute. The time-out of 0 makes each
        // try return at once, so the loop does not depend on the virtual clock.
        for (int i = 0; i < 6000 && FAILED(g.data->GetTable(0, 0, nullptr, 0, &pat)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(pat);

        // Other parts of the graph may be waiting on the clock already. Counting them first lets
        // the test recognise the scan as one waiter more.
        const size_t othersWaiting = kivo::win::testing::virtualClockWaiters();
        std::atomic<bool> done{false};
        int count = -1;
        // The scan blocks until the virtual clock moves, and this thread is the one that moves it,
        // so the scan needs a thread of its own. count is a plain int, and it is read only after
        // join().
        std::thread scan([&] {
            ComScope threadCom;
            MpegRingio reader(g.sections.get());
            DVBT_PID_Data out[8];
            count = StreamParseAlgorithm(&reader).scanServices(out, 8);
            done = true;
        });
        // The clock may move only once the scan is waiting. Time advanced before that would not
        // count towards its time-out.
        EXPECT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(othersWaiting + 1, 60000));
        // Stops one step before the limit: 4999 must not end the read, and the single step further
        // down, making 5000, must.
        kivo::win::testing::advanceVirtualClock(4999);
        // Real time for the thread to finish if the read had ended too early. Without it, done
        // could still be false by chance.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load());
        kivo::win::testing::advanceVirtualClock(1);
        for (int i = 0; i < 6000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(done.load()) << "the SDT read did not end at its time-out";
        while (!done) kivo::win::testing::advanceVirtualClock(5000);  // never leave the thread waiting
        scan.join();
        // The starting value was -1, so 0 shows that the scan returned by itself and reported no
        // service.
        EXPECT_EQ(count, 0);
    }
    kivo::win::testing::removeVirtualClock();
}

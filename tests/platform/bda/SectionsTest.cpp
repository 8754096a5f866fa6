// Sections of a stream made by ffmpeg, through the demultiplexer's BDA section pins to the transport
// information filter and the sections-and-tables filter; PAT, PMT, SDT and NIT checked field by field.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <string>

#include "DemuxTestFilters.h"
#include "bda/bdaclasses.h"
#include "dshow/demuxparser.h"
#include "win/clock.h"

namespace kivo::bdatest {
namespace {

using namespace kivo::demuxtest;
using Bytes = std::vector<uint8_t>;

// Big-endian, as PSI fields are: 0x04 0x56 gives 0x0456. The caller makes sure that at + 1 lies
// inside the section.
unsigned u16(const Bytes& s, size_t at) {
    return unsigned(s[at]) << 8 | s[at + 1];
}
// The top three bits beside a PID are reserved and masked off: 0xE1 0x00 gives PID 0x100.
unsigned pid13(const Bytes& s, size_t at) {
    return (unsigned(s[at] & 0x1F) << 8) | s[at + 1];
}
// Lengths take the low 12 bits and share their first byte with flags: 0xF0 0x11 gives 17.
unsigned len12(const Bytes& s, size_t at) {
    return (unsigned(s[at] & 0x0F) << 8) | s[at + 1];
}

// The long-form header every PSI table here has: syntax bit, length matching the data, CRC.
void expectLongForm(const Bytes& s, unsigned tableId, unsigned extension) {
    // Eight header bytes and four CRC bytes are the least a long-form section can have; the fixed
    // offsets below rely on it.
    ASSERT_GE(s.size(), 12u);
    EXPECT_EQ(s[0], tableId);
    EXPECT_TRUE(s[1] & 0x80) << "section_syntax_indicator";
    // The length field counts what follows its own last byte, so the three bytes up to there are
    // added: a field of 17 means 20 bytes in all.
    EXPECT_EQ(3 + len12(s, 1), s.size());
    EXPECT_EQ(u16(s, 3), extension);
    EXPECT_TRUE(s[5] & 1) << "current_next_indicator";
    EXPECT_EQ(s[6], 0u);  // section_number
    EXPECT_EQ(s[7], 0u);  // last_section_number
    // Running the CRC over the section with its stored CRC included leaves 0 when the data is
    // intact, so the last four bytes need not be split off.
    EXPECT_EQ(dshow::mpeg::crc32Mpeg(s.data(), s.size()), 0u);
}

// One graph for a test: the constructor links the source to the demultiplexer, connectSections
// adds the two section branches, run starts the graph, then tests push packets through src and
// read tables back through data. com is declared first and so destroyed last, after the pointers
// below it have let go of their objects.
struct BdaRig {
    ComScope com;
    ComPtr<IGraphBuilder> graph;
    ComPtr<PushSource> src = make<PushSource>(MEDIASUBTYPE_MPEG2_TRANSPORT);
    ComPtr<IBaseFilter> provider, demux, tif, tables;
    ComPtr<IMpeg2Data> data;

    BdaRig() {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)),
                  S_OK);
        for (auto [clsid, out] : {std::pair{&CLSID_DVBTNetworkProvider, &provider},
                                  {&CLSID_MPEG2Demultiplexer, &demux},
                                  {&CLSID_MPEG2TransportInformationFilter, &tif},
                                  {&CLSID_Mpeg2Data, &tables}})
            EXPECT_EQ(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(out)), S_OK);
        // The network provider joins the graph but none of its pins is connected in these tests;
        // the stream comes from src.
        graph->AddFilter(provider.get(), L"Network Provider");
        graph->AddFilter(src.get(), L"TS Capture");
        graph->AddFilter(demux.get(), L"MS Mpeg2 Demux");
        graph->AddFilter(tif.get(), L"TIF");
        graph->AddFilter(tables.get(), L"Sections and Tables");
        // Pin 0 of the demultiplexer is its input. The link is made here so that the output pins
        // can be looked up by demuxPin afterwards.
        EXPECT_EQ(graph->ConnectDirect(src->out(), filterPins(demux.get())[0].get(), nullptr), S_OK);
        EXPECT_EQ(tables->QueryInterface(&data), S_OK);
    }
    // Finds an output pin by the first media type it offers; later types of the same pin are not
    // looked at. Gives null when no pin matches, which the callers test for.
    ComPtr<IPin> demuxPin(const GUID& major, const GUID& sub) {
        for (auto& p : filterPins(demux.get())) {
            if (pinDirection(p.get()) != PINDIR_OUTPUT) continue;
            ComPtr<IEnumMediaTypes> en;
            p->EnumMediaTypes(&en);
            AM_MEDIA_TYPE* mt = nullptr;
            if (en && en->Next(1, &mt, nullptr) == S_OK) {
                // The answer is kept in a variable because the media type has to be freed whether
                // or not this pin is the one.
                bool match = mt->majortype == major && mt->subtype == sub;
                DeleteMediaType(mt);
                if (match) return p;
            }
        }
        return nullptr;
    }
    // Called before run, while the graph is stopped. The two section pins differ only in subtype:
    // DVB_SI feeds the transport information filter, MPEG2DATA the sections-and-tables filter that
    // answers GetTable.
    void connectSections() {
        ComPtr<IPin> si = demuxPin(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI);
        ComPtr<IPin> md = demuxPin(MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA);
        ASSERT_TRUE(si && md) << "a transport stream in a BDA graph gives section pins";
        ASSERT_EQ(graph->ConnectDirect(si.get(), filterPins(tif.get())[0].get(), nullptr), S_OK);
        ASSERT_EQ(graph->ConnectDirect(md.get(), filterPins(tables.get())[0].get(), nullptr), S_OK);
    }
    void run() {
        ComPtr<IMediaControl> mc;
        graph->QueryInterface(&mc);
        ASSERT_TRUE(SUCCEEDED(mc->Run()));
    }
    void stop() {
        ComPtr<IMediaControl> mc;
        graph->QueryInterface(&mc);
        mc->Stop();
    }
    // Asks for one table and returns its sections as plain byte vectors, in list order. A failed
    // request gives an empty vector, so a caller that needs the reason passes result. A timeout of
    // 0 asks without waiting, and a null f sets no further condition.
    std::vector<Bytes> table(PID pid, TID tid, DWORD timeout, HRESULT* result = nullptr,
                             PMPEG2_FILTER f = nullptr) {
        ComPtr<ISectionList> list;
        HRESULT hr = data->GetTable(pid, tid, f, timeout, &list);
        if (result) *result = hr;
        std::vector<Bytes> out;
        if (FAILED(hr)) return out;
        WORD n = 0;
        list->GetNumberOfSections(&n);
        for (WORD i = 0; i < n; ++i) {
            DWORD len = 0;
            PSECTION s = nullptr;
            EXPECT_EQ(list->GetSectionData(i, &len, &s), S_OK);
            const uint8_t* b = reinterpret_cast<const uint8_t*>(s);
            // The bytes are copied because the list, and the section memory it lends, goes when
            // this function returns.
            out.emplace_back(b, b + len);
        }
        DWORD len = 0;
        PSECTION s = nullptr;
        // Indexes run from 0 to n - 1, so n itself must be refused; each successful read checks
        // this in passing.
        EXPECT_EQ(list->GetSectionData(n, &len, &s), E_INVALIDARG);
        return out;
    }
};

// Fields ffprobe reads from the same file: programme number, PMT PID, PCR PID, service names.
std::map<std::string, std::string> ffprobeProgram(const std::string& ts) {
    // A second, independent parser supplies the expected values. The nw=1 option leaves out the
    // section wrappers, so the output is plain key=value lines, with tags under names such as
    // "TAG:service_name".
    std::string out;
    test::runCommand(
        "ffprobe -v error -show_entries program=program_num,pmt_pid,pcr_pid:program_tags="
        "service_name,service_provider -of default=nw=1 '" +
            ts + "'",
        &out);
    std::map<std::string, std::string> f;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Split at the first '=', so a value may hold more of them. A line without one is skipped,
        // and a repeated key keeps its last value.
        if (eq != std::string::npos) f[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return f;
}

TEST(SectionsAndTables, PatPmtSdtNitOfAnFfmpegStreamFieldByField) {
    std::string dir = test::freshDir("si");
    std::string ts = makeStream(true, dir);
    auto probe = ffprobeProgram(ts);
    // Also guards the conversions below: when ffprobe gives no output the map is empty, and stoul
    // would throw on an empty string.
    ASSERT_EQ(probe["program_num"], "257");
    const unsigned pmtPid = unsigned(std::stoul(probe["pmt_pid"]));
    const unsigned pcrPid = unsigned(std::stoul(probe["pcr_pid"]));

    BdaRig rig;
    rig.connectSections();
    EXPECT_TRUE(rig.demuxPin(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)) << "a video pin for the service";
    EXPECT_TRUE(rig.demuxPin(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO)) << "an audio pin for the service";
    rig.run();
    // Nothing has arrived yet: each request maps its PID and times out.
    HRESULT hr = S_OK;
    for (auto [pid, tid] : {std::pair{0, 0x00}, {0x11, 0x42}, {0x10, 0x40}, {int(pmtPid), 0x02}}) {
        EXPECT_TRUE(rig.table(PID(pid), TID(tid), 0, &hr).empty());
        EXPECT_EQ(hr, MPEG2_E_SECTION_TIMEOUT);
    }
    // The file goes in only after all four PIDs have been asked for above.
    ASSERT_EQ(rig.src->push(readAll(ts)), S_OK);

    // PAT: network PID and one programme, section_length 17 for the two entries.
    auto pat = rig.table(0, 0x00, 5000, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(pat.size(), 1u);
    const Bytes& p = pat[0];
    expectLongForm(p, 0x00, 0x0456);
    // 17 is the five header bytes after the length field, two entries of four bytes, and the four
    // CRC bytes.
    EXPECT_EQ(len12(p, 1), 17u);
    // Entries start at byte 8, each a two-byte programme number and a two-byte PID, so the second
    // one starts at 12.
    EXPECT_EQ(u16(p, 8), 0u);
    EXPECT_EQ(pid13(p, 10), 0x10u) << "programme 0 names the NIT PID";
    EXPECT_EQ(u16(p, 12), 257u);
    EXPECT_EQ(pid13(p, 14), pmtPid);

    // PMT: programme 257, PCR PID, MPEG-2 video on 0x100 and MPEG-1 audio on 0x101.
    auto pmt = rig.table(PID(pmtPid), 0x02, 5000, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(pmt.size(), 1u);
    const Bytes& m = pmt[0];
    expectLongForm(m, 0x02, 257);
    EXPECT_EQ(pid13(m, 8), pcrPid);
    // The stream loop starts after the programme descriptors, whose length is at byte 10: with
    // none it starts at 12, with six bytes of them at 18.
    size_t at = 12 + len12(m, 10);
    std::vector<std::pair<unsigned, unsigned>> streams;
    // The last four bytes are the CRC and no entry. Each entry has five fixed bytes and then its
    // own descriptors, whose length is at offset 3, so the step varies.
    while (at + 5 <= m.size() - 4) {
        streams.push_back({m[at], pid13(m, at + 1)});
        at += 5 + len12(m, at + 3);
    }
    EXPECT_EQ(streams, (std::vector<std::pair<unsigned, unsigned>>{{0x02, 0x100}, {0x03, 0x101}}));

    // SDT actual: TSID, ONID, service 257 with its service descriptor.
    auto sdt = rig.table(0x11, 0x42, 5000, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(sdt.size(), 1u);
    const Bytes& s = sdt[0];
    expectLongForm(s, 0x42, 0x0456);
    EXPECT_EQ(u16(s, 8), 0x2233u);
    EXPECT_EQ(u16(s, 11), 257u);
    // The first descriptor follows the 8-byte header, the network id and a reserved byte (8 to
    // 10), the service id (11 and 12), a flag byte and the descriptor loop length (14 and 15).
    size_t d = 16;
    ASSERT_EQ(s[d], 0x48);
    EXPECT_EQ(s[d + 2], 0x01) << "digital television service";
    // Both names carry a length byte in front, so the second one's place depends on the first: a
    // provider of 4 characters puts the service name's length at d + 8 and its text at d + 9.
    size_t plen = s[d + 3];
    std::string providerName(s.begin() + long(d + 4), s.begin() + long(d + 4 + plen));
    size_t nlen = s[d + 4 + plen];
    std::string serviceName(s.begin() + long(d + 5 + plen), s.begin() + long(d + 5 + plen + nlen));
    EXPECT_EQ(providerName, probe["TAG:service_provider"]);
    EXPECT_EQ(serviceName, probe["TAG:service_name"]);
    EXPECT_EQ(serviceName, "KivoOne");

    // NIT actual: network id, network name, the transport stream with its service list.
    auto nit = rig.table(0x10, 0x40, 5000, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(nit.size(), 1u);
    const Bytes& n = nit[0];
    expectLongForm(n, 0x40, 0x2233);
    // Length of the network descriptors, which start at byte 10; the transport stream loop comes
    // straight after them.
    unsigned netDesc = len12(n, 8);
    ASSERT_EQ(n[10], 0x40) << "network_name_descriptor";
    EXPECT_EQ(std::string(n.begin() + 12, n.begin() + 12 + n[11]), "KivoNet");
    // With "KivoNet" as the only descriptor, netDesc is 2 + 7 = 9 and the loop length sits at byte
    // 19.
    size_t loop = 10 + netDesc;
    // One transport stream: six bytes for its two ids and its descriptor length, and five for a
    // service list descriptor with one service.
    EXPECT_EQ(len12(n, loop), 11u);
    EXPECT_EQ(u16(n, loop + 2), 0x0456u);
    EXPECT_EQ(u16(n, loop + 4), 0x2233u);
    // Two bytes of loop length and the six-byte entry head put the descriptor at loop + 8; its tag
    // and length come before the service id at loop + 10.
    ASSERT_EQ(n[loop + 8], 0x41) << "service_list_descriptor";
    EXPECT_EQ(u16(n, loop + 10), 257u);
    EXPECT_EQ(n[loop + 12], 0x01);

    // A table id extension filter picks the programme's PMT; another extension is not there.
    MPEG2_FILTER f{};
    // The structure was zeroed, so of the optional conditions only the table id extension is
    // switched on. For a PMT the extension is the programme number.
    f.bVersionNumber = 1;
    f.wFilterSize = sizeof(MPEG2_FILTER);
    f.fSpecifyTableIdExtension = TRUE;
    f.TableIdExtension = 257;
    EXPECT_EQ(rig.table(PID(pmtPid), 0x02, 1000, &hr, &f).size(), 1u);
    f.TableIdExtension = 258;
    // No section with extension 258 is in the stream, so the request asks without waiting.
    EXPECT_TRUE(rig.table(PID(pmtPid), 0x02, 0, &hr, &f).empty());
    EXPECT_EQ(hr, MPEG2_E_SECTION_TIMEOUT);

    // The same stream also reached the transport information filter over its own section pin; PAT,
    // SDT and NIT must each have been counted there.
    EXPECT_GT(bda::tifSectionCount(rig.tif.get(), 0x00), 0);
    EXPECT_GT(bda::tifSectionCount(rig.tif.get(), 0x42), 0);
    EXPECT_GT(bda::tifSectionCount(rig.tif.get(), 0x40), 0);
    rig.stop();
}

// Builds transport packets carrying the given sections on one PID (one section per packet).
std::string sectionPackets(unsigned pid, const std::vector<Bytes>& sections) {
    std::string out;
    int cc = 0;
    for (const Bytes& s : sections) {
        std::string p(188, char(0xFF));
        p[0] = 0x47;
        // 0x40 marks the start of a section in this packet; the low five bits take the top of the
        // PID, which must be below 0x2000.
        p[1] = char(0x40 | (pid >> 8));
        p[2] = char(pid);
        // 0x10 says payload only, and the low four bits hold the count, wrapping after 15: the
        // third packet gets 0x12.
        p[3] = char(0x10 | (cc++ & 15));
        // The pointer field: 0 means the section starts at the very next byte.
        p[4] = 0;
        std::copy(s.begin(), s.end(), p.begin() + 5);
        out += p;
    }
    return out;
}

// An SDT section for transport stream 0x0456 on network 0x2233 with one service and no
// descriptors. The version sits in bits 1 to 5 beside the current_next bit: version 3 gives 0xC1 |
// 6 = 0xC7.
Bytes sdtSection(int number, int last, int version, unsigned serviceId) {
    Bytes s = {0x42,
               0xF0,
               0,
               0x04,
               0x56,
               uint8_t(0xC1 | (version << 1)),
               uint8_t(number),
               uint8_t(last),
               0x22,
               0x33,
               0xFF,
               uint8_t(serviceId >> 8),
               uint8_t(serviceId),
               0xFC,
               0x80,
               0x00};
    // Has to be set before the CRC, which covers it. The 16 bytes so far, plus 4 for the CRC, less
    // the 3 up to the length field, give 17.
    s[2] = uint8_t(s.size() + 4 - 3);
    uint32_t c = dshow::mpeg::crc32Mpeg(s.data(), s.size());
    // Highest byte first, the order in which a check over the whole section comes out as 0.
    for (int i = 3; i >= 0; --i) s.push_back(uint8_t(c >> (8 * i)));
    return s;
}

TEST(SectionsAndTables, TableWaitsForAllItsSectionsOfOneVersion) {
    BdaRig rig;
    rig.connectSections();
    rig.run();
    HRESULT hr = S_OK;
    rig.table(0x11, 0x42, 0, &hr);  // maps the PID
    Bytes corrupt = sdtSection(1, 2, 3, 0x202);
    corrupt[12] ^= 0xFF;  // CRC no longer holds: never part of a table
    // Version 3 arrives in the order 2, 0, corrupt 1, then version 4's section 0, then version 3's 1.
    ASSERT_EQ(rig.src->push(
                  sectionPackets(0x11, {sdtSection(2, 2, 3, 0x203), sdtSection(0, 2, 3, 0x201), corrupt})),
              S_OK);
    EXPECT_TRUE(rig.table(0x11, 0x42, 0, &hr).empty()) << "two of three sections are no table";
    // This packet's count is 0 again after the last push ended on 2. That is a jump and no repeat,
    // so the demultiplexer does not drop it as a duplicate.
    ASSERT_EQ(rig.src->push(sectionPackets(0x11, {sdtSection(1, 2, 3, 0x202)})), S_OK);
    auto t = rig.table(0x11, 0x42, 1000, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(t.size(), 3u);
    // The sections arrived as 2, 0, 1 but the table lists them by section number, so service ids
    // 0x201, 0x202 and 0x203 follow the index.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[size_t(i)][6], i);
        EXPECT_EQ(u16(t[size_t(i)], 11), 0x201u + unsigned(i));
    }
    // GetSection gives one section: the latest that arrived.
    ComPtr<ISectionList> one;
    ASSERT_EQ(rig.data->GetSection(0x11, 0x42, nullptr, 0, &one), S_OK);
    WORD count = 0;
    one->GetNumberOfSections(&count);
    EXPECT_EQ(count, 1u);
    rig.stop();
}

// A new segment (the receiver retuned) or a new run starts the tables afresh: a read right after it
// never gives the previous multiplex's table.
TEST(SectionsAndTables, ANewSegmentOrRunForgetsThePreviousStreamsTables) {
    BdaRig rig;
    rig.connectSections();
    rig.run();
    HRESULT hr = S_OK;
    rig.table(0x11, 0x42, 0, &hr);  // maps the PID
    ASSERT_EQ(rig.src->push(sectionPackets(0x11, {sdtSection(0, 0, 3, 0x201)})), S_OK);
    auto first = rig.table(0x11, 0x42, 1000, &hr);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(u16(first[0], 11), 0x201u);

    // Sent with no stop in between: the segment alone has to clear what was collected, so the
    // request below, which does not wait, finds nothing.
    ASSERT_EQ(rig.src->out()->deliverNewSegment(0, MAX_TIME, 1.0), S_OK);
    EXPECT_TRUE(rig.table(0x11, 0x42, 0, &hr).empty());
    EXPECT_EQ(hr, MPEG2_E_SECTION_TIMEOUT);
    // (The first packet repeats the last one's continuity count: the demultiplexer drops it as a repeat.)
    ASSERT_EQ(rig.src->push(sectionPackets(0x11, {sdtSection(0, 0, 3, 0x301), sdtSection(0, 0, 3, 0x301)})),
              S_OK);
    // The new section has the same table id, extension and version as the old one; only its
    // service id shows that it is the new stream's.
    auto second = rig.table(0x11, 0x42, 1000, &hr);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(u16(second[0], 11), 0x301u);

    // Nothing is pushed after the restart, so a table found now could only be left over from the
    // earlier run.
    rig.stop();
    rig.run();
    EXPECT_TRUE(rig.table(0x11, 0x42, 0, &hr).empty());
    rig.stop();
}

// The time-out runs on the one clock: a missing table is waited for its 5000 ms, not a moment less.
TEST(SectionsAndTables, MissingTableTimesOutAfterItsTimeOut) {
    // Installed before the rig is built and removed after the inner block has destroyed it, so the
    // whole graph lives under one clock.
    win::testing::installVirtualClock();
    {
        BdaRig rig;
        rig.connectSections();
        std::atomic<bool> done{false};
        // A plain variable is enough: the asking thread writes it before it ends, and it is read
        // only after the join.
        HRESULT hr = S_OK;
        std::thread asker([&] {
            // COM is entered per thread, so the asking thread needs a scope of its own.
            ComScope com;
            ComPtr<ISectionList> list;
            hr = rig.data->GetTable(0x12, 0x4E, nullptr, 5000, &list);
            done = true;
        });
        // The clock may move only once the request is waiting on it. Moved earlier, the 4999 ms
        // would pass before the wait began and the last millisecond would not end it.
        ASSERT_TRUE(win::testing::waitForVirtualClockWaiters(1));
        win::testing::advanceVirtualClock(4999);
        // Real time, which does not move the virtual clock: it gives the thread a chance to return
        // too early, so that the check below can notice.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load());
        win::testing::advanceVirtualClock(1);
        asker.join();
        EXPECT_EQ(hr, MPEG2_E_SECTION_TIMEOUT);
    }
    win::testing::removeVirtualClock();
}

TEST(SectionsAndTables, WithoutAnInputThereIsNothingToAsk) {
    ComScope com;
    ComPtr<IMpeg2Data> data;
    ASSERT_EQ(CoCreateInstance(CLSID_Mpeg2Data, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&data)), S_OK);
    ComPtr<ISectionList> list;
    EXPECT_EQ(data->GetTable(0, 0, nullptr, 0, &list), VFW_E_NOT_CONNECTED);
    // 0x2000 is the first value that does not fit in 13 bits. The filter is still unconnected
    // here, so this and the null list below show that arguments are judged before the connection.
    EXPECT_EQ(data->GetTable(0x2000, 0, nullptr, 0, &list), E_INVALIDARG);
    EXPECT_EQ(data->GetTable(0, 0, nullptr, 0, nullptr), E_POINTER);
}

}  // namespace
}  // namespace kivo::bdatest

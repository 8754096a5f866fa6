// The service scan of a multiplex over a scripted section reader: records, limits and bounded reads.
#include <gtest/gtest.h>

#include "StreamParseAlgorithm.h"
#include "psi_test_support.h"

using namespace psitest;

namespace {

// Programmes 1 (video + MPEG-1 audio), 2 (radio with AC-3), 3 (data only), and the network entry.
void scriptMultiplex(ScriptedReader& r) {
    // Each table has its own slot in the reader, so a test can call this and then replace just the
    // PAT, the SDT or one PMT. PMTs are keyed by the PID their PAT entry names.
    r.pat.sections = {makePat(0x0456, {{0, 0x10}, {1, 0x100}, {2, 0x200}, {3, 0x300}})};
    r.sdt.sections = {makeSdt(0x0456, 0x2001,
                              {{1, serviceDescriptor("Maker", textBytes("One"))},
                               {2, serviceDescriptor("Maker", Bytes{0x05, 'R', 'a', 'd', 'i', 'o'})},
                               {3, serviceDescriptor("Maker", textBytes("Data"))}})};
    r.pmt[0x100].sections = {makePmt(1, 0x101, {{0x02, 0x111}, {0x03, 0x121}})};
    r.pmt[0x200].sections = {makePmt(2, 0x221, {{0x06, 0x221}})};
    r.pmt[0x300].sections = {makePmt(3, 0x301, {{0x05, 0x311}})};
}

}  // namespace

TEST(StreamParseAlgorithm, ServicesWithVideoOrAudioBecomeRecords) {
    ScriptedReader r;
    scriptMultiplex(r);
    DVBT_PID_Data out[8];
    // The records are prepared before the scan to show which fields it overwrites: the frequency
    // is kept, and audio_Index changes only when an MPEG-1 stream turns up.
    out[0].theFreq = 474000008;
    out[0].audio_Index = 4;  // replaced: the service's MPEG-1 stream is its first
    out[1].audio_Index = 3;  // kept: that service has no MPEG-1 stream
    StreamParseAlgorithm scan(&r);
    ASSERT_EQ(scan.scanServices(out, 8), 2);

    EXPECT_EQ(out[0].program_number, 1);
    EXPECT_STREQ(out[0].chName, "One");
    EXPECT_EQ(out[0].theFreq, 474000008);  // what the caller prepared stays
    EXPECT_EQ(out[0].bScanFreqLock, 1);
    EXPECT_EQ(out[0].videoPid, 0x111);
    EXPECT_EQ(out[0].audioPidNo, 1);
    EXPECT_EQ(out[0].audio__Pid[0], 0x121);
    EXPECT_EQ(out[0].audio__type[0], DVBT_AUDIO_MPEG1);
    EXPECT_EQ(out[0].audio_Index, 0);
    EXPECT_EQ(out[0].pmt_Pid, 0x100);
    EXPECT_EQ(out[0].pcr_Pid, 0x101);
    EXPECT_EQ(out[0].bda_ONID, 0x2001);
    EXPECT_EQ(out[0].bda_TSID, 0x0456);

    EXPECT_EQ(out[1].program_number, 2);
    EXPECT_STREQ(out[1].chName, "Radio");
    EXPECT_EQ(out[1].videoPid, 0);
    EXPECT_EQ(out[1].audio__type[0], DVBT_AUDIO_AC3);
    EXPECT_EQ(out[1].audio_Index, 3);
    EXPECT_EQ(out[2].program_number, -1);  // the data service gave no record
    EXPECT_EQ(r.pmt[0x10].reads, 0);       // the network entry is not a programme
}

TEST(StreamParseAlgorithm, RecordKeepsFiveAudioStreamsAndTheLastMpeg1Index) {
    PsiProgram p;
    p.programNumber = 7;
    // The type 3 streams at positions 0, 1 and 4 lie within the five that a record holds; those at
    // 5, 6 and 7 are cut off. So the last MPEG-1 index is 4, not 7, and stays below audioPidNo.
    const uint16_t types[] = {3, 3, 6, 4, 3, 3, 3, 3};
    p.audioCount = 8;
    for (int i = 0; i < 8; ++i) {
        p.audioPid[i] = static_cast<uint16_t>(0x700 + i);
        p.audioStreamType[i] = types[i];
    }
    DVBT_PID_Data d;
    StreamParseAlgorithm::fillChannelRecord(&d, &p);
    EXPECT_EQ(d.audioPidNo, 5);
    EXPECT_EQ(d.audio__Pid[4], 0x704);
    EXPECT_EQ(d.audio__type[0], DVBT_AUDIO_MPEG1);
    EXPECT_EQ(d.audio__type[2], DVBT_AUDIO_AC3);
    EXPECT_EQ(d.audio__type[3], DVBT_AUDIO_MPEG2);
    EXPECT_EQ(d.audio_Index, 4);
    EXPECT_STREQ(d.chName, "");  // no name: the prepared one stays

    // Two MPEG-1 streams and AC-3: the last MPEG-1 stream is the one to play.
    p.audioCount = 3;
    const uint16_t three[] = {3, 3, 6};
    for (int i = 0; i < 3; ++i) p.audioStreamType[i] = three[i];
    DVBT_PID_Data e;
    StreamParseAlgorithm::fillChannelRecord(&e, &p);
    EXPECT_EQ(e.audioPidNo, 3);
    EXPECT_EQ(e.audio__type[2], DVBT_AUDIO_AC3);
    EXPECT_EQ(e.audio_Index, 1);
}

TEST(StreamParseAlgorithm, LongNamesAreCutWithoutSplittingACharacter) {
    PsiProgram p;
    // The name is 126 + 4 = 130 bytes long. The first two-byte character takes offsets 126 and
    // 127, so a plain cut at 127 bytes would keep its lead byte alone and leave invalid UTF-8. The
    // whole character has to go, which leaves the 126 letters.
    std::string name(126, 'a');
    name += "\xC3\xBC\xC3\xBC";  // two 2-byte characters crossing the 127-byte limit
    p.serviceName = std::make_unique<char[]>(name.size() + 1);
    std::copy(name.c_str(), name.c_str() + name.size() + 1, p.serviceName.get());
    DVBT_PID_Data d;
    StreamParseAlgorithm::fillChannelRecord(&d, &p);
    EXPECT_EQ(std::string(d.chName), std::string(126, 'a'));
}

TEST(StreamParseAlgorithm, MissingTablesGiveNoServices) {
    struct Case {
        const char* what;
        std::function<void(ScriptedReader&)> change;
    } cases[] = {
        {"no PAT", [](ScriptedReader& r) { r.pat.sections.clear(); }},
        {"no SDT", [](ScriptedReader& r) { r.sdt.sections.clear(); }},
        {"hostile PAT", [](ScriptedReader& r) { r.pat.sections.front()[9] ^= 0x55; }},
        {"SDT of other streams only",
         [](ScriptedReader& r) { r.sdt.sections = {makeSection(0x46, 1, makeSdtBody(2, {}))}; }},
    };
    // Each case gets a fresh reader and a complete multiplex, then spoils one table, so a result
    // of 0 comes from that change alone. The tampered PAT has the low byte of its first programme
    // number altered while its CRC stays as it was.
    for (const Case& c : cases) {
        ScriptedReader r;
        scriptMultiplex(r);
        c.change(r);
        DVBT_PID_Data out[8];
        EXPECT_EQ(StreamParseAlgorithm(&r).scanServices(out, 8), 0) << c.what;
        EXPECT_EQ(out[0].program_number, -1) << c.what;
    }
}

TEST(StreamParseAlgorithm, NameOnlyForProgrammesTheSdtNames) {
    ScriptedReader r;
    scriptMultiplex(r);
    // This SDT is valid but describes only service 9, which the PAT does not list. Programmes 1
    // and 2 still become records and only their names stay empty, whereas a scan with no SDT at
    // all ends with 0.
    r.sdt.sections = {makeSdt(0x0456, 0x2001, {{9, serviceDescriptor("M", textBytes("Stray"))}})};
    DVBT_PID_Data out[8];
    ASSERT_EQ(StreamParseAlgorithm(&r).scanServices(out, 8), 2);
    EXPECT_STREQ(out[0].chName, "");
    EXPECT_STREQ(out[1].chName, "");
}

TEST(StreamParseAlgorithm, MultiSectionSdtIsCollectedAndAHostileOneSkipped) {
    ScriptedReader r;
    scriptMultiplex(r);
    // Section 1 of 0 to 2, damaged in its last CRC byte. Refusing it must leave number 1 open, or
    // the good copy two reads later would be taken for a repeat and programme 2 would have no
    // name.
    Bytes bad = makeSdt(0x0456, 0x2001, {{2, serviceDescriptor("M", textBytes("Bad"))}}, 1, 2);
    bad[bad.size() - 1] ^= 0xFF;
    r.sdt.sections = {makeSdt(0x0456, 0x2001, {{1, serviceDescriptor("M", textBytes("S0"))}}, 0, 2), bad,
                      makeSdt(0x0456, 0x2001, {{1, serviceDescriptor("M", textBytes("Again"))}}, 0, 2),
                      makeSdt(0x0456, 0x2001, {{2, serviceDescriptor("M", textBytes("S1"))}}, 1, 2),
                      makeSdt(0x0456, 0x2001, {{3, serviceDescriptor("M", textBytes("S2"))}}, 2, 2)};
    DVBT_PID_Data out[8];
    ASSERT_EQ(StreamParseAlgorithm(&r).scanServices(out, 8), 2);
    EXPECT_STREQ(out[0].chName, "S0");  // a section number seen before is not added again
    EXPECT_STREQ(out[1].chName, "S1");
    EXPECT_EQ(r.sdt.reads, 5);
}

// A filter that keeps handing over the same section must not hold the scan.
TEST(StreamParseAlgorithm, RepeatingTablesEndTheirReads) {
    {
        ScriptedReader r;
        scriptMultiplex(r);
        // With number 8 the set can never complete, and repeat hands the section over on every
        // read, so only the read limit ends the loop. The missing names do not stop the programmes
        // from being recorded.
        r.sdt.sections = {makeSdt(0x0456, 0x2001, {{1, serviceDescriptor("M", textBytes("Eight"))}}, 8, 9)};
        r.sdt.repeat = true;
        DVBT_PID_Data out[8];
        EXPECT_EQ(StreamParseAlgorithm(&r).scanServices(out, 8), 2);
        EXPECT_EQ(r.sdt.reads, StreamParseAlgorithm::kMaxSdtReads);
        EXPECT_STREQ(out[0].chName, "");  // section 8 is past the tracked numbers
    }
    {
        ScriptedReader r;
        scriptMultiplex(r);
        r.sdt.sections = {makeSdt(0x0456, 0x2001, {{1, serviceDescriptor("M", textBytes("Part"))}}, 0, 3)};
        r.sdt.repeat = true;
        DVBT_PID_Data out[8];
        EXPECT_EQ(StreamParseAlgorithm(&r).scanServices(out, 8), 2);
        EXPECT_EQ(r.sdt.reads, StreamParseAlgorithm::kMaxSdtReads);
        EXPECT_STREQ(out[0].chName, "Part");
    }
    {
        // Programmes 1 and 2 share one PMT PID whose last section is always programme 2's.
        ScriptedReader r;
        scriptMultiplex(r);
        r.pat.sections = {makePat(0x0456, {{1, 0x100}, {2, 0x100}})};
        // Programme 1 uses up its kMaxPmtReads without meeting its own PMT and is dropped;
        // programme 2 finds its PMT on the first read, hence the one extra read.
        r.pmt[0x100].sections = {makePmt(2, 0x221, {{0x03, 0x222}})};
        r.pmt[0x100].repeat = true;
        DVBT_PID_Data out[8];
        ASSERT_EQ(StreamParseAlgorithm(&r).scanServices(out, 8), 1);
        EXPECT_EQ(out[0].program_number, 2);
        EXPECT_EQ(r.pmt[0x100].reads, StreamParseAlgorithm::kMaxPmtReads + 1);
    }
}

TEST(StreamParseAlgorithm, StopsAtMaxRecordsAndSkipsUnreadablePmts) {
    ScriptedReader r;
    std::vector<PatEntry> entries;
    for (int i = 1; i <= 8; ++i) {
        entries.push_back({i, 0x100 * i});
        // Programme i has its PMT on 0x100 * i; for i = 3 that gives PMT 0x300, PCR 0x301 and
        // video 0x311. Programme 2 has no PMT, so the scan must go on past it.
        if (i != 2) r.pmt[0x100 * i].sections = {makePmt(i, 0x100 * i + 1, {{0x02, 0x100 * i + 0x11}})};
    }
    r.pat.sections = {makePat(1, entries)};
    // An SDT without services is enough here, but it has to be present, since a scan without one
    // returns 0.
    r.sdt.sections = {makeSdt(1, 1, {})};
    DVBT_PID_Data out[6];
    ASSERT_EQ(StreamParseAlgorithm(&r).scanServices(out, 6), 6);
    EXPECT_EQ(out[0].program_number, 1);
    EXPECT_EQ(out[1].program_number, 3);  // programme 2's PMT could not be read
    EXPECT_EQ(out[5].program_number, 7);
    // The six records are programmes 1, 3, 4, 5, 6 and 7. With the array full, the PMT of
    // programme 8 is not even requested.
    EXPECT_EQ(r.pmt[0x800].reads, 0);
    EXPECT_EQ(StreamParseAlgorithm(&r).scanServices(nullptr, 6), 0);
    EXPECT_EQ(StreamParseAlgorithm(nullptr).scanServices(out, 6), 0);
}

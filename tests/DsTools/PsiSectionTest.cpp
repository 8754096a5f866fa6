// Parsing of PAT, PMT, SDT and service names into the programme table, and what hostile sections do.
#include <gtest/gtest.h>

#include <functional>

#include "PsiTable.h"
#include "psi_test_support.h"

using namespace psitest;

namespace {

bool add(PsiTable& table, const Bytes& section) {
    Bytes buffer = inBuffer(section);
    return table.addSection(buffer.data(), buffer.size());
}

// The holder owns the table, so the returned pointer is valid only as long as the holder keeps it.
// The check inside is an EXPECT because gtest's ASSERT macros return without a value and cannot be
// used in a function that returns one.
PsiTable* tableWithPrograms(std::unique_ptr<PsiTable>& holder, const std::vector<PatEntry>& entries) {
    holder = std::make_unique<PsiTable>();
    EXPECT_TRUE(add(*holder, makePat(0x0456, entries)));
    return holder.get();
}

// A programme that was never named holds a null pointer, one whose name field was empty holds an
// empty string. The marker text keeps the two apart in comparisons.
std::string nameOf(const PsiProgram& p) {
    return p.serviceName ? std::string(p.serviceName.get()) : std::string("<null>");
}

}  // namespace

TEST(PsiTable, StartsEmptyWithUnknownNetworkIds) {
    PsiTable table;
    EXPECT_EQ(table.getProgramCount(), 0);
    EXPECT_EQ(table.getOriginalNetworkId(), -1);
    EXPECT_EQ(table.getTransportStreamId(), -1);
    EXPECT_EQ(table.programs[255].programNumber, 0);
    EXPECT_EQ(table.programs[0].serviceName, nullptr);
}

TEST(PsiTable, PatOfLength17GivesTwoProgrammesIncludingTheNetworkEntry) {
    // The length of 17 is 5 header bytes after the length field, 2 entries of 4 bytes and 4 bytes
    // of CRC. PID 0x1FFE fills nearly the whole 13-bit field, so a mask that is too narrow, or
    // reserved bits left in, would show.
    Bytes pat = makePat(0x0456, {{0, 0x0010}, {0x0101, 0x1FFE}});
    ASSERT_EQ(sectionLengthOf(pat.data()), 17);
    PsiTable table;
    ASSERT_TRUE(add(table, pat));
    ASSERT_EQ(table.getProgramCount(), 2);
    EXPECT_EQ(table.programs[0].programNumber, 0);
    EXPECT_EQ(table.programs[0].pmtPid, 0x0010);
    EXPECT_EQ(table.programs[1].programNumber, 0x0101);
    EXPECT_EQ(table.programs[1].pmtPid, 0x1FFE);
}

// A PAT too short for any entry leaves the multiplex without programmes; without a right CRC it is damage.
TEST(PsiTable, PatShorterThanItsHeaderGivesNoProgrammes) {
    // section_length counts the bytes after the first three, CRC included, so the filler runs to 3
    // + length - 4 bytes. For length 8 that is 7 bytes, one short of the full header; for length 4
    // it is 3, and the CRC covers the first three bytes alone.
    auto shortPat = [](int length, bool goodCrc) {
        Bytes s{0x00, static_cast<uint8_t>(0xB0), static_cast<uint8_t>(length)};
        while (s.size() < static_cast<size_t>(3 + length - 4)) s.push_back(0x01);
        uint32_t crc = mpeg2Crc32(s.data(), s.size()) ^ (goodCrc ? 0u : 1u);
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<uint8_t>(crc >> shift));
        return s;
    };
    struct Case {
        int length;
        bool goodCrc;
        // Also decides the expected return value: 0 means the short PAT was accepted and emptied
        // the list, 2 means it was refused and both programmes stayed.
        int programsAfter;
    } cases[] = {{4, true, 0}, {6, true, 0}, {8, true, 0}, {8, false, 2}, {5, false, 2}};
    for (const Case& c : cases) {
        std::unique_ptr<PsiTable> holder;
        PsiTable* table = tableWithPrograms(holder, {{1, 0x100}, {2, 0x200}});
        Bytes pat = shortPat(c.length, c.goodCrc);
        ASSERT_EQ(sectionLengthOf(pat.data()), c.length);
        EXPECT_EQ(add(*table, pat), c.programsAfter == 0) << c.length;
        EXPECT_EQ(table->getProgramCount(), c.programsAfter) << c.length;
        EXPECT_EQ(table->programs[0].programNumber, c.programsAfter ? 1 : 0) << c.length;
    }
}

TEST(PsiTable, LaterPatReplacesTheProgrammeList) {
    PsiTable table;
    ASSERT_TRUE(add(table, makePat(1, {{1, 0x100}, {2, 0x200}, {3, 0x300}})));
    // The name lands in slot 1. The next PAT fills only slot 0, so slot 1 must be cleared as well,
    // or the old name would pass to whichever programme takes that slot later.
    ASSERT_TRUE(add(table, makeSdt(1, 2, {{2, serviceDescriptor("P", textBytes("Two"))}})));
    ASSERT_TRUE(add(table, makePat(1, {{7, 0x700}})));
    EXPECT_EQ(table.getProgramCount(), 1);
    EXPECT_EQ(table.programs[0].programNumber, 7);
    EXPECT_EQ(table.programs[1].serviceName, nullptr);
}

TEST(PsiTable, PmtFillsPcrVideoAndAudioOfItsProgramme) {
    std::unique_ptr<PsiTable> holder;
    PsiTable* table = tableWithPrograms(holder, {{1, 0x100}, {2, 0x200}});
    Bytes info{0x0A, 0x04, 'e', 'n', 'g', 0x00};  // a language descriptor, skipped
    // The programme's descriptor loop and one stream's both hold data here, so the parser has to
    // step over each by its length to find the next stream. The PMT is for programme 2, which sits
    // in slot 1: the slot is found by number, and slot 0 stays untouched.
    Bytes pmt = makeSection(
        0x02, 2,
        makePmtBody(0x201, {{0x02, 0x211}, {0x03, 0x221, info}, {0x1B, 0x231}, {0x03, 0x222}, {0x06, 0x223}},
                    Bytes{0x0E, 0x03, 0xC0, 0x00, 0x00}));
    ASSERT_TRUE(add(*table, pmt));
    const PsiProgram& p = table->programs[1];
    EXPECT_EQ(p.pcrPid, 0x201);
    EXPECT_EQ(p.videoPid, 0x211);  // H.264 (0x1B) is not taken
    ASSERT_EQ(p.audioCount, 3);
    EXPECT_EQ(p.audioPid[0], 0x221);
    EXPECT_EQ(p.audioPid[2], 0x223);
    EXPECT_EQ(p.audioStreamType[2], 6);
    EXPECT_EQ(table->programs[0].pcrPid, 0);
}

TEST(PsiTable, PmtKeepsEightAudioStreamsAndTheLastVideo) {
    std::unique_ptr<PsiTable> holder;
    PsiTable* table = tableWithPrograms(holder, {{5, 0x500}});
    std::vector<PmtStream> streams{{0x01, 0x510}};
    // Nine audio streams take PIDs 0x520 to 0x528; the ninth does not fit and is dropped. The
    // video stream after them still counts, so a full audio list must not end the parsing.
    for (int i = 0; i < 9; ++i) streams.push_back({0x04, 0x520 + i});
    streams.push_back({0x02, 0x511});
    ASSERT_TRUE(add(*table, makePmt(5, 0x510, streams)));
    EXPECT_EQ(table->programs[0].videoPid, 0x511);
    EXPECT_EQ(table->programs[0].audioCount, 8);
    EXPECT_EQ(table->programs[0].audioPid[7], 0x527);
}

TEST(PsiTable, PmtOfAnUnlistedProgrammeStoresNothing) {
    std::unique_ptr<PsiTable> holder;
    PsiTable* table = tableWithPrograms(holder, {{1, 0x100}});
    EXPECT_FALSE(add(*table, makePmt(9, 0x901, {{0x02, 0x911}})));
    EXPECT_EQ(table->programs[0].videoPid, 0);
    EXPECT_EQ(table->programs[1].programNumber, 0);
}

TEST(PsiTable, SdtNamesListedProgrammesAndSetsNetworkIds) {
    std::unique_ptr<PsiTable> holder;
    PsiTable* table = tableWithPrograms(holder, {{0, 0x10}, {1, 0x100}, {2, 0x200}});
    Bytes other{0x5F, 0x04, 0, 0, 0, 0x28};  // private data specifier, skipped
    // Service 1 comes twice: the first entry has no service descriptor and must not block the
    // naming, the second brings the name. Service 3 is not in the PAT and is dropped, yet the
    // section as a whole is accepted.
    Bytes sdt = makeSdt(0x0456, 0x2001,
                        {{1, other},
                         {1, serviceDescriptor("Maker", textBytes("First"))},
                         {3, serviceDescriptor("Maker", textBytes("Absent"))}});
    ASSERT_TRUE(add(*table, sdt));
    EXPECT_EQ(table->getTransportStreamId(), 0x0456);
    EXPECT_EQ(table->getOriginalNetworkId(), 0x2001);
    EXPECT_EQ(nameOf(table->programs[1]), "First");
    EXPECT_EQ(nameOf(table->programs[2]), "<null>");  // listed, but the SDT does not name it
    for (int i = 0; i < table->getProgramCount(); ++i) EXPECT_NE(nameOf(table->programs[i]), "Absent");
}

TEST(PsiTable, ServiceNamesFollowTheirCharacterTable) {
    struct Case {
        const char* what;
        // The less obvious UTF-16 cases worked out: 0x20AC becomes E2 82 AC, and the pair D83D
        // DE00 is 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, written as F0 9F 98 80. Selector bytes
        // are not part of the text, and a field that ends inside its selector gives an empty
        // string.
        Bytes field;
        std::string expected;
    } cases[] = {
        {"selector 0x05 dropped", {0x05, 'A', 'B', 'C'}, "ABC"},
        {"selector 0x01 dropped", {0x01, 'X'}, "X"},
        {"0x10 with its table number dropped", {0x10, 0x00, 0x05, 'A', 'B', 'C'}, "ABC"},
        {"0x11 takes low bytes", {0x11, 0x00, 0x41, 0x00, 0x42}, "AB"},
        {"0x11 odd length drops the half character", {0x11, 0x00, 0x41, 0x00}, "A"},
        {"0x14 UTF-16 to text",
         {0x14, 0x00, 'Z', 0x00, 0xFC, 0x00, 'r', 0x20, 0xAC},
         "Z\xC3\xBCr\xE2\x82\xAC"},
        {"0x14 surrogate pair", {0x14, 0xD8, 0x3D, 0xDE, 0x00}, "\xF0\x9F\x98\x80"},
        {"0x15 UTF-8 selector dropped", {0x15, 'Z', 0xC3, 0xBC, 'g'}, "Z\xC3\xBCg"},
        {"default table copied unchanged", {'T', 'V', ' ', '1'}, "TV 1"},
        {"zero byte ends the text", {'A', 0x00, 'B'}, "A"},
        {"empty field", {}, ""},
        {"0x10 shorter than its selector", {0x10, 0x00}, ""},
        {"0x10 alone", {0x10}, ""},
        {"0x11 alone", {0x11}, ""},
        {"0x14 alone", {0x14}, ""},
    };
    for (const Case& c : cases) {
        auto name = decodeServiceName(c.field.data(), c.field.size());
        // Even a field with no bytes gives a string, so a null serviceName is left to mean that no
        // name has arrived.
        ASSERT_NE(name, nullptr) << c.what;
        EXPECT_EQ(std::string(name.get()), c.expected) << c.what;
    }
}

TEST(PsiTable, Utf16NamesStopAtSixtyThreeCharacters) {
    Bytes field{0x14};
    for (int i = 0; i < 100; ++i) {
        field.push_back(0x00);
        field.push_back(static_cast<uint8_t>('a' + i % 26));
    }
    auto name = decodeServiceName(field.data(), field.size());
    EXPECT_EQ(std::string(name.get()).size(), 63u);
}

TEST(PsiTable, EmptyNameFieldGivesAnEmptyNameNotNull) {
    std::unique_ptr<PsiTable> holder;
    PsiTable* table = tableWithPrograms(holder, {{1, 0x100}});
    ASSERT_TRUE(add(*table, makeSdt(1, 1, {{1, serviceDescriptor("P", Bytes{})}})));
    EXPECT_EQ(nameOf(table->programs[0]), "");
    ASSERT_TRUE(add(*table, makeSdt(1, 1, {{1, serviceDescriptor("P", textBytes("Later"))}})));
    EXPECT_EQ(nameOf(table->programs[0]), "Later");
}

// Every hostile section is refused whole: the table stays exactly as the valid PAT left it.
TEST(PsiTable, HostileSectionsChangeNothing) {
    const Bytes goodPat = makePat(1, {{1, 0x100}, {2, 0x200}});
    auto withByte = [](Bytes s, size_t at, uint8_t v) {
        s[at] = v;
        return s;
    };
    auto recrc = [](Bytes s) {  // keeps a tampered section's CRC right, so only the bounds can refuse it
        s.resize(s.size() - 4);
        uint32_t crc = mpeg2Crc32(s.data(), s.size());
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<uint8_t>(crc >> shift));
        return s;
    };
    Bytes sdtGood = makeSdt(1, 9, {{1, serviceDescriptor("P", textBytes("Name"))}});
    // Offsets in sdtGood: service at 11, loop length at 14-15, descriptor at 16, its length at 17,
    // provider length at 19, name length at 21.
    Bytes pmtGood = makePmt(1, 0x101, {{0x02, 0x111}, {0x03, 0x121}});
    // Offsets in pmtGood: program_info_length at 10-11, first stream at 12, its ES_info_length at 15-16.

    struct Case {
        const char* what;
        Bytes section;
        // The limit given to addSection, which may be smaller than the section. The valid PAT with
        // two entries takes 8 + 8 + 4 = 20 bytes, so a limit of 19 leaves it one byte short and it
        // must be refused although its CRC is right.
        size_t bufferSize;
        uint8_t fill = 0xFF;  // what follows the section in the buffer (TS stuffing)
    } cases[] = {
        {"CRC wrong", makeSection(0x00, 1, Bytes{0, 3, 0xE3, 0}, 0, 0, -1, true), 1024},
        {"PAT claiming more than 1021 bytes", makeSection(0x00, 1, Bytes(1024, 0), 0, 0, 0xFFF), 1024},
        {"PAT claiming 1021 bytes inside a short delivery",
         makeSection(0x00, 1, Bytes{0, 3, 0xE3, 0}, 0, 0, 1021), 1024},
        {"valid PAT longer than the bytes that may be read", makePat(1, {{3, 0x300}, {4, 0x400}}), 19},
        {"section_length below the header and CRC", makeSection(0x00, 1, Bytes{}, 0, 0, 4), 1024},
        {"short syntax", withByte(makePat(1, {{3, 0x300}}), 1, 0x30), 1024},
        {"nothing readable", makePat(1, {{3, 0x300}}), 2},
        {"PMT program_info_length past the section", recrc(withByte(pmtGood, 11, 0xFF)), 1024},
        {"PMT ES_info_length past the section", recrc(withByte(pmtGood, 16, 0x40)), 1024},
        {"PMT entry cut short", recrc(makeSection(0x02, 1, Bytes{0xE1, 0x01, 0xF0, 0x00, 0x02, 0xE1, 0x11})),
         1024},
        {"SDT descriptors_loop_length past the section", recrc(withByte(sdtGood, 15, 0x7F)), 1024},
        {"SDT descriptor length past its loop", recrc(withByte(sdtGood, 17, 0x30)), 1024},
        {"service descriptor provider length past it", recrc(withByte(sdtGood, 19, 0x20)), 1024},
        {"service descriptor name length past it", recrc(withByte(sdtGood, 21, 0x20)), 1024},
        {"SDT service header cut short", recrc(makeSection(0x42, 1, Bytes{0, 9, 0xFF, 0, 1, 0xFC})), 1024},
    };
    for (const Case& c : cases) {
        // A new table for each case keeps the cases independent. The good PAT lists programme 1,
        // the one that the PMT and SDT cases address, so these are refused for their form and not
        // for an unknown programme.
        PsiTable table;
        Bytes buffer = inBuffer(goodPat);
        ASSERT_TRUE(table.addSection(buffer.data(), buffer.size()));
        // Sized by the larger of the two, since the section is copied whole even when the limit is
        // 2 or 19 bytes.
        Bytes hostile(std::max<size_t>(c.section.size(), c.bufferSize), c.fill);
        std::copy(c.section.begin(), c.section.end(), hostile.begin());
        EXPECT_FALSE(table.addSection(hostile.data(), c.bufferSize)) << c.what;
        EXPECT_EQ(table.getProgramCount(), 2) << c.what;
        EXPECT_EQ(table.programs[0].programNumber, 1) << c.what;
        // In the ES_info_length case the video PID 0x111 stands before the bad length. It must not
        // reach the programme, so a section has to be checked to its end before anything is
        // stored.
        EXPECT_EQ(table.programs[0].videoPid, 0) << c.what;
        EXPECT_EQ(table.programs[0].serviceName, nullptr) << c.what;
        // The SDT cases carry both ids ahead of the damage, and these must be held back in the
        // same way. A PAT does not set them, which is why -1 is still right after the good one.
        EXPECT_EQ(table.getTransportStreamId(), -1) << c.what;
        EXPECT_EQ(table.getOriginalNetworkId(), -1) << c.what;
    }
}

TEST(PsiTable, LongestPatIsReadWithinTheBuffer) {
    // 1021 bytes of section_length: 253 programmes, the whole section inside the 1024-byte buffer.
    std::vector<PatEntry> entries;
    for (int i = 0; i < 253; ++i) entries.push_back({i + 1, 0x100 + i});
    // The length adds up as 5 + 253 * 4 + 4 = 1021, plus the 3 leading bytes. The vector is handed
    // over at exactly 1024 bytes, so a read past the section would also be a read past the
    // vector's contents.
    Bytes pat = makePat(1, entries);
    ASSERT_EQ(pat.size(), 1024u);
    PsiTable table;
    ASSERT_TRUE(table.addSection(pat.data(), pat.size()));
    EXPECT_EQ(table.getProgramCount(), 253);
    EXPECT_EQ(table.programs[252].pmtPid, 0x100 + 252);
}

TEST(PsiTable, OtherTablesAreIgnored) {
    PsiTable table;
    EXPECT_FALSE(add(table, makeSection(0x46, 1, makeSdtBody(3, {}))));  // SDT of another stream
    EXPECT_FALSE(add(table, makeSection(0x40, 1, Bytes{0xF0, 0x00, 0xF0, 0x00})));
    EXPECT_EQ(table.getTransportStreamId(), -1);
    EXPECT_FALSE(table.addSection(nullptr, 1024));
}

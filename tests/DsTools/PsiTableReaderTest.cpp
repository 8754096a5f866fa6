// The section reader over a sections filter's IMpeg2Data: which section lands in the buffer, and when none.
#include <gtest/gtest.h>

#include "MpegRingio.h"
#include "StreamParseAlgorithm.h"
#include "psi_test_support.h"

using kivo::com::ComPtr;
using namespace psitest;

namespace {

ComPtr<SectionsFilterDouble> makeFilter() {
    ComPtr<SectionsFilterDouble> f;
    f.attach(new SectionsFilterDouble);  // a new object holds one reference
    return f;
}

}  // namespace

TEST(MpegRingio, AsksForEachTableOnItsPidWithTheTimeout) {
    auto f = makeFilter();
    // The double keys its sections by PID and table id. The PAT and SDT are looked for on the
    // fixed PIDs 0 and 0x11, so only readPmt takes a PID from the caller.
    f->tables[{0, 0x00}] = {makePat(1, {{1, 0x100}})};
    f->tables[{0x11, 0x42}] = {makeSdt(1, 2, {})};
    f->tables[{0x100, 0x02}] = {makePmt(1, 0x101, {})};
    MpegRingio reader(f.get());
    Bytes buffer(PSI_SECTION_BUFFER_SIZE, 0);
    EXPECT_EQ(reader.readPat(buffer.data()), 1);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(reader.readSdt(buffer.data()), 1);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(reader.readPmt(0x100, buffer.data()), 1);
    EXPECT_EQ(buffer[0], 0x02);
    ASSERT_EQ(f->requests.size(), 3u);
    EXPECT_EQ(f->requests[1].pid, 0x11);
    EXPECT_EQ(f->requests[1].tid, 0x42);
    EXPECT_EQ(f->requests[2].pid, 0x100);
    for (auto& rq : f->requests) {
        EXPECT_EQ(rq.timeout, 5000u);
        EXPECT_FALSE(rq.filtered);
    }
}

// Sections come over in stream order, and stay so: bytes 1-2 B0 0D are section_length 13.
TEST(MpegRingio, SectionStaysInStreamOrder) {
    auto f = makeFilter();
    Bytes pat = makePat(0x0001, {{1, 0x100}});
    // The 13 is 5 header bytes, one entry of 4 and the CRC of 4. If the 16-bit fields were swapped
    // to little-endian order, bytes 3 and 4 checked below would read 01 00.
    ASSERT_EQ(pat[1], 0xB0);
    ASSERT_EQ(pat[2], 0x0D);
    f->tables[{0, 0x00}] = {pat};
    Bytes buffer(PSI_SECTION_BUFFER_SIZE, 0);
    ASSERT_EQ(MpegRingio(f.get()).readPat(buffer.data()), 1);
    EXPECT_TRUE(std::equal(pat.begin(), pat.end(), buffer.begin()));
    EXPECT_EQ(buffer[3], 0x00);
    EXPECT_EQ(buffer[4], 0x01);
}

TEST(MpegRingio, LastGoodSectionOfTheListIsTheOneLeft) {
    auto f = makeFilter();
    Bytes s0 = makeSdt(1, 2, {}, 0, 3), s1 = makeSdt(1, 2, {}, 1, 3), s2 = makeSdt(1, 2, {}, 2, 3);
    Bytes corrupt = makeSdt(1, 2, {}, 3, 3);
    corrupt[8] ^= 1;
    Bytes tooLong = makeSection(0x42, 1, Bytes(1100, 0xFF), 3, 3);
    Bytes otherTable = makeSection(0x4A, 1, Bytes{0xF0, 0x00});
    Bytes shortDelivery(s0.begin(), s0.begin() + 10);
    // Only the first three of these eight can be taken. After them come a wrong CRC, a section
    // larger than the buffer, another table id, a delivery cut to 10 bytes, and one whose fetch
    // fails. The first read therefore leaves number 2.
    f->tables[{0x11, 0x42}] = {s0, s1, s2, corrupt, tooLong, otherTable, shortDelivery, s1};
    f->failingSections[{0x11, 0x42}] = {false, false, false, false, false, false, false, true};
    Bytes buffer(PSI_SECTION_BUFFER_SIZE, 0xEE);
    MpegRingio reader(f.get());
    ASSERT_EQ(reader.readSdt(buffer.data()), 1);
    EXPECT_EQ(buffer[6], 2);  // the third section
    EXPECT_TRUE(std::equal(s2.begin(), s2.end(), buffer.begin()));
    // The filler byte right after the section shows that the copy stopped at the section's end.
    EXPECT_EQ(buffer[s2.size()], 0xEE);
    // Reading the table again walks round its good sections.
    int order[4];
    // After number 2 the reads go on with 0, 1, 2 and 0 again. A caller that reads repeatedly thus
    // meets each good section, which collecting a table of several sections depends on.
    for (int& n : order) {
        ASSERT_EQ(reader.readSdt(buffer.data()), 1);
        n = buffer[6];
    }
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 2);
    EXPECT_EQ(order[3], 0);
}

TEST(MpegRingio, NothingToReadLeavesTheBuffer) {
    Bytes buffer(PSI_SECTION_BUFFER_SIZE, 0x5A);
    auto check = [&](MpegRingio& reader, const char* what) {
        EXPECT_EQ(reader.readPat(buffer.data()), 0) << what;
        EXPECT_EQ(reader.readSdt(buffer.data()), 0) << what;
        EXPECT_EQ(reader.readPmt(0x100, buffer.data()), 0) << what;
        // All bytes must still be 0x5A, so a section has to be found good before it is copied to
        // the caller.
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x5A), PSI_SECTION_BUFFER_SIZE) << what;
    };
    MpegRingio none(nullptr);
    check(none, "no filter");

    // A filter without IMpeg2Data.
    struct PlainFilter : kivo::dshow::BaseFilter {
        PlainFilter() : BaseFilter(GUID_NULL) {}
        int pinCount() override { return 0; }
        kivo::dshow::BasePin* pin(int) override { return nullptr; }
    };
    ComPtr<IBaseFilter> plain;
    plain.attach(new PlainFilter);
    MpegRingio noData(plain.get());
    check(noData, "no IMpeg2Data");

    auto f = makeFilter();  // every request times out
    f->tables[{0x100, 0x02}] = {makeSection(0x02, 1, Bytes{0xE1, 0x01, 0xF0, 0x00}, 0, 0, -1, true)};
    MpegRingio timingOut(f.get());
    check(timingOut, "time-out or only a corrupt section");
    // PIDs have 13 bits, so 0x2000 is the first value past the range.
    EXPECT_EQ(timingOut.readPmt(0x2000, buffer.data()), 0);
}

// The whole road: sections filter, reader, table, records.
TEST(MpegRingio, ScanThroughTheReaderFindsTheServices) {
    auto f = makeFilter();
    f->tables[{0, 0x00}] = {makePat(0x22, {{0, 0x10}, {0x31, 0x300}, {0x32, 0x300}})};
    // The first SDT read leaves section 1 with Beta and the next one wraps round to section 0 with
    // Alpha, so the name checked below needs the repeated reads of the scan.
    f->tables[{0x11, 0x42}] = {
        makeSdt(0x22, 0x2001, {{0x31, serviceDescriptor("M", textBytes("Alpha"))}}, 0, 1),
        makeSdt(0x22, 0x2001, {{0x32, serviceDescriptor("M", textBytes("Beta"))}}, 1, 1)};
    // Both programmes point at PID 0x300, but only 0x31 has a PMT there. Programme 0x32 has a name
    // and still gives no record.
    f->tables[{0x300, 0x02}] = {makePmt(0x31, 0x301, {{0x02, 0x311}, {0x04, 0x312}})};
    MpegRingio reader(f.get());
    DVBT_PID_Data out[8];
    ASSERT_EQ(StreamParseAlgorithm(&reader).scanServices(out, 8), 1);
    EXPECT_EQ(out[0].program_number, 0x31);
    EXPECT_STREQ(out[0].chName, "Alpha");
    EXPECT_EQ(out[0].audio__type[0], DVBT_AUDIO_MPEG2);
    EXPECT_EQ(out[0].bda_TSID, 0x22);
}

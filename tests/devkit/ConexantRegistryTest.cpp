// The Conexant driver's parameter key per kind, the control-properties image taken from the encoder
// setting record, the parameters it writes, and the noise-reduction records by level.
#include <gtest/gtest.h>

#include <cstring>

#include "ConexantRegistry.h"
#include "EncoderChipStatus.h"
#include "RegData.h"

namespace {

namespace im = conexant_image;

// Builds the setting record that the fill tests feed in. The value initialisation zeroes the
// fields not named here, so two calls with the same arguments give equal records, which the
// "changes nothing" check needs. A resolution is width times 1000 plus height: 720576 means
// 720x576. A test that needs another audio value overwrites the field afterwards.
EncoderChipStatus record(int format, int resolution, int bitRate, int vbr) {
    EncoderChipStatus r{};
    r.format = format;
    r.resolution = resolution;
    r.videoBitRate = bitRate;
    r.bitRateMode = vbr;
    r.audioSampleRate = 1;
    r.audioBitRate = 11;
    r.palFlag = 1;
    r.audioOutputMode = 6895;
    return r;
}

// Reads a parameter back through a newly made tool for that kind, so it sees what is stored and
// not what a bag holds in memory. A missing parameter comes back as -99, a value none of these
// tests expects, so the comparison fails instead of passing by chance.
int param(int kind, const char* name) {
    int found = 0;
    return ConexantRegTool(kind).readValue(name, -99, &found);
}

TEST(ConexantRegistry, UsbKindsUseDrvUsbAndTheOthersDriver) {
    // The list pairs each kind with whether it uses the USB key. The unknown kind -1 falls to the
    // PCI key, so that key is the fallback.
    const std::pair<int, bool> kinds[] = {{101, true},  {301, true},  {302, true}, {608, true},  {680, true},
                                          {701, true},  {800, true},  {835, true}, {6801, true}, {600, false},
                                          {150, false}, {160, false}, {-1, false}};
    for (auto [kind, usb] : kinds) EXPECT_EQ(usb, conexantUsesUsbKey(kind)) << kind;
    // The same name is written through one kind of each group with different values. If both kinds
    // shared a key, the second write would replace 835 by 600 and the first read below would fail.
    ConexantRegTool(835).writeValue("Probe", 835);
    ConexantRegTool(600).writeValue("Probe", 600);
    HKLM_RegDataRW usbKey(CONEXANT_USB_PARAMS_KEY, 1), pciKey(CONEXANT_PCI_PARAMS_KEY, 1);
    int v = 0;
    ASSERT_TRUE(usbKey.readInt("Probe", &v));
    EXPECT_EQ(835, v);
    ASSERT_TRUE(pciKey.readInt("Probe", &v));
    EXPECT_EQ(600, v);
    // Starts at 1 so that the 0 afterwards proves the read itself cleared it; the caller's default
    // of 7 is returned for the missing name.
    int found = 1;
    EXPECT_EQ(7, ConexantRegTool(800).readValue("Missing", 7, &found));
    EXPECT_EQ(0, found);
}

TEST(ConexantRegistry, WritersSetTheDriversParameters) {
    writeDefaults(608);
    EXPECT_EQ(10, param(608, "OutType"));
    EXPECT_EQ(1, param(608, "SamplingRate"));
    EXPECT_EQ(2400, param(608, "Bitrate"));
    // Input and stored value: of these inputs just 0 is stored as 0, while 1, 2 and the invalid -1
    // are stored as 1. Both parameters get the same value.
    const std::pair<int, int> formats[] = {{2, 1}, {1, 1}, {0, 0}, {-1, 1}};
    for (auto [in, out] : formats) {
        writeTvFormat(600, in);
        EXPECT_EQ(out, param(600, "TVFormat"));
        EXPECT_EQ(out, param(600, "DecOutputSignalStd"));
    }
}

TEST(ConexantRegistry, VbrPeaksFollowTheTablesUpperBounds) {
    // The bounds are inclusive: for type 3 the code 3600 still gives 32500, and 3601 moves to the
    // next step, 35000. Type 5 steps in the same way between 2600 and 2601. Type 4 yields 0 for
    // its code.
    const struct {
        int type, code, peak;
    } cases[] = {{3, 3600, 32500}, {3, 3601, 35000}, {3, 600, 5000}, {3, 5801, 55000},
                 {5, 2600, 22500}, {5, 2601, 23750}, {4, 3600, 0}};
    for (auto c : cases) EXPECT_EQ(c.peak, conexantVbrPeak(c.type, c.code)) << c.type << " " << c.code;
}

TEST(ConexantRegistry, ImageTakesTheRecordAndWritesTheParameters) {
    // The bag's constructor loads its image from this value, so it is removed first; otherwise a
    // stored image could already match the record and the first fill would report no change.
    HKLM_RegDataRW(CONEXANT_SETTINGS_KEY, 0).deleteValue(CONEXANT_CONTROL_PROPERTIES);
    Rdx914PropBag bag(800);
    // The record has no part in the GOP numbers here, so they are put into the image by hand; the
    // fill must leave them alone for GOPSize to come out right below.
    bag.setWord(im::GopN, 15);
    bag.setWord(im::GopM, 3);
    ASSERT_TRUE(bag.fillFromSettings(record(3, 720576, 3600, 1)));
    EXPECT_EQ(0, bag.byteAt(im::StreamType));
    EXPECT_EQ(0, bag.byteAt(im::Resolution));
    EXPECT_EQ(1, bag.byteAt(im::Is625Lines));
    EXPECT_EQ(1, bag.byteAt(im::Is625LinesB));
    EXPECT_EQ(1, bag.byteAt(im::AudioMode));
    EXPECT_EQ(11, bag.byteAt(im::AudioBitRate));
    EXPECT_EQ(1, bag.byteAt(im::Vbr));
    // With variable bit rate on, the peak comes from the same table as above: type 3 with 3600
    // gives 32500.
    EXPECT_EQ(32500, bag.intAt(im::Peak));
    EXPECT_EQ(3600, bag.wordAt(im::BitRate));
    EXPECT_EQ(0, param(800, "OutType"));
    EXPECT_EQ(3600, param(800, "Bitrate"));
    // N goes into the high byte and M into the low byte, so 15 and 3 make 3843.
    EXPECT_EQ((15 << 8) | 3, param(800, "GOPSize"));
    // The same record again changes nothing.
    EXPECT_FALSE(bag.fillFromSettings(record(3, 720576, 3600, 1)));

    // One bag serves all rows, so each row has to differ from the image the previous one left; a
    // row equal to its predecessor would make the fill return false and stop the test.
    const struct {
        int format, resolution, streamType, code;
    } cases[] = {
        {0, 352240, 11, 2}, {1, 480480, 12, 1}, {4, 320240, 2, 3}, {5, 640576, 10, 4}, {6, 720480, 1, 0}};
    for (auto c : cases) {
        EncoderChipStatus r = record(c.format, c.resolution, 2000, 0);
        r.audioBitRate = 7;
        ASSERT_TRUE(bag.fillFromSettings(r));
        EXPECT_EQ(c.streamType, bag.byteAt(im::StreamType));
        EXPECT_EQ(c.code, bag.byteAt(im::Resolution));
        EXPECT_EQ(10, bag.byteAt(im::AudioBitRate)) << "an index the driver lacks";
        EXPECT_EQ(0, bag.byteAt(im::Vbr));
        // With vbr 0 the peak is 15000 for the rate of 2000 in all five rows, whatever the stream
        // type.
        EXPECT_EQ(15000, bag.intAt(im::Peak));
    }
}

TEST(ConexantRegistry, ResolutionOrRateWithoutCodeChangesNothing) {
    Rdx914PropBag bag(160);
    ASSERT_TRUE(bag.fillFromSettings(record(3, 720480, 2400, 0)));
    // Copies the whole image after a successful fill, so that a refused fill that changed even one
    // byte before giving up would show.
    const std::vector<uint8_t> before(bag.image(), bag.image() + CONEXANT_IMAGE_SIZE);
    // Planted after the good fill, because a successful fill writes the parameters itself and
    // would replace the 77.
    ConexantRegTool(160).writeValue("VideoRes", 77);
    EncoderChipStatus odd = record(4, 704480, 1000, 0);
    EXPECT_FALSE(bag.fillFromSettings(odd));
    // This resolution has a code, as the table in the previous test shows, so the refusal must
    // come from the sample rate of 3 set next.
    odd = record(4, 352240, 1000, 0);
    odd.audioSampleRate = 3;
    EXPECT_FALSE(bag.fillFromSettings(odd));
    EXPECT_EQ(before, std::vector<uint8_t>(bag.image(), bag.image() + CONEXANT_IMAGE_SIZE));
    EXPECT_EQ(77, param(160, "VideoRes")) << "nothing written";
}

TEST(ConexantRegistry, ImageComesFromControlProperties) {
    // The stored value is larger than the image and holds it at an offset. Marking the last image
    // byte with 0x5A and the byte after it with 0xEE shows that the copy covers the full length
    // and starts at the right place; an offset wrong by one would read 0xEE.
    std::vector<uint8_t> stored(CONEXANT_CONTROL_PROPERTIES_SIZE, 0);
    stored[CONEXANT_IMAGE_OFFSET + im::StreamType] = 10;
    stored[CONEXANT_IMAGE_OFFSET + im::Resolution] = 4;
    stored[CONEXANT_IMAGE_OFFSET + CONEXANT_IMAGE_SIZE - 1] = 0x5A;
    stored[CONEXANT_IMAGE_OFFSET + CONEXANT_IMAGE_SIZE] = 0xEE;  // beyond the image
    {
        HKLM_RegDataRW key(CONEXANT_SETTINGS_KEY, 0);
        ASSERT_TRUE(
            key.writeBinary(CONEXANT_CONTROL_PROPERTIES, stored.data(), static_cast<int>(stored.size())));
    }
    {
        // The bag lives in its own block because the parameters are read after its destructor has
        // run.
        Rdx914PropBag bag(150);
        EXPECT_EQ(10, bag.byteAt(im::StreamType));
        EXPECT_EQ(4, bag.byteAt(im::Resolution));
        EXPECT_EQ(0x5A, bag.byteAt(CONEXANT_IMAGE_SIZE - 1));
    }
    // Destruction writes the parameters of the image.
    EXPECT_EQ(10, param(150, "OutType"));
    EXPECT_EQ(4, param(150, "VideoRes"));
    // Takes the stored image away again, so that bags made by later tests do not load it.
    HKLM_RegDataRW(CONEXANT_SETTINGS_KEY, 0).deleteValue(CONEXANT_CONTROL_PROPERTIES);
}

TEST(ConexantRegistry, NoiseReductionRecordsByLevel) {
    // Level 0 gives the default record, and the levels 5 and -1 outside the range 1 to 4 must give
    // an equal one.
    const NoiseReductionRecord def = makeNoiseReductionRecord(0);
    const std::pair<int, int> defaults[] = {
        {0, 0},   {1, 3},   {2, 0},   {3, 255}, {4, 0},   {5, 255}, {6, 1},   {7, 1},  {8, 0},  {11, 200},
        {12, 15}, {13, 15}, {14, 48}, {15, 4},  {16, 21}, {17, 2},  {21, 16}, {22, 2}, {18, 0}, {26, 0}};
    for (auto [i, v] : defaults) EXPECT_EQ(v, def[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(def, makeNoiseReductionRecord(5));
    EXPECT_EQ(def, makeNoiseReductionRecord(-1));
    // Record index for each column of the table below. For level 3 the fourth value, 2, belongs to
    // index 9, the fifth, 5, to index 10, and the sixth, 3, to index 8.
    const int columns[] = {1, 6, 7, 9, 10, 8, 2, 3, 4, 5};
    // One row per level from 1 to 4. Level 1 sets the indexes 1, 6 and 7 to 0, where the defaults
    // hold 3, 1 and 1; levels 3 and 4 change the pairs at 2, 3 and 4, 5 alike, for example to 20
    // and 240.
    const int levels[4][10] = {{0, 0, 0, 0, 0, 0, 0, 255, 0, 255},
                               {3, 1, 1, 2, 3, 0, 0, 255, 0, 255},
                               {3, 1, 1, 2, 5, 3, 20, 240, 20, 240},
                               {3, 1, 1, 3, 10, 0, 36, 220, 36, 220}};
    for (int level = 1; level <= 4; ++level) {
        NoiseReductionRecord r = makeNoiseReductionRecord(level);
        for (int c = 0; c < 10; ++c) EXPECT_EQ(levels[level - 1][c], r[static_cast<size_t>(columns[c])]);
        EXPECT_EQ(200, r[11]) << "the rest keeps the defaults";
    }
}

}  // namespace

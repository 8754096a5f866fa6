// The application and recording settings object and the per-format encoder settings.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

#include "HwID.h"
#include "KivoProp.h"
#include "ProductTable.h"
#include "RegData.h"
#include "StoreTestSupport.h"
#include "kivotest/TestEnv.h"

namespace {

// One key per board, so that a test can open several boards without their stored values mixing.
std::string boardKey(int hardwareId) {
    return "SOFTWARE\\Kivo Devices\\Tuner\\1.00.000\\TestKivo_" + std::to_string(hardwareId);
}

// Fixture that opens settings objects on a board's key. All objects opened in one test share the
// encoder status below: a test changes its PAL flag directly and every object sees the new value.
class KivoSettings : public ::testing::Test {
  protected:
    // The first settings object of a process treats the stored window size differently from later
    // ones. Without this reset the results would depend on which test ran before.
    void SetUp() override { CKivoProp::resetFirstRunFlag(); }

    // Each call loads the stored values afresh into a new object. Both null arguments mean working
    // without the stores behind them, which is why some current states are unknown in these tests.
    std::unique_ptr<CKivoProp> open(int hardwareId) {
        return std::make_unique<CKivoProp>(&status, boardKey(hardwareId).c_str(), hardwareId, 0, nullptr,
                                           nullptr);
    }
    // Has an effect only on objects opened afterwards, since values are read at construction. The
    // key is closed on return.
    void storeInt(int hardwareId, const char* name, int value) {
        HKLM_RegDataRW key(boardKey(hardwareId).c_str(), 0);
        ASSERT_TRUE(key.writeInt(name, value));
    }
    void storeText(int hardwareId, const char* name, const char* value) {
        HKLM_RegDataRW key(boardKey(hardwareId).c_str(), 0);
        ASSERT_TRUE(key.writeString(name, value));
    }

    // Starts zeroed, and a PAL flag of 0 means NTSC; tests set it to 1 for PAL.
    EncoderChipStatus status{};
};

// Returns the keys in list order, which the tests check along with the contents.
std::vector<int> keysOf(ISettingData* setting) {
    std::vector<int> keys;
    for (int i = 0; i < setting->getItemCount(); ++i) keys.push_back(setting->getKeyAt(i));
    return keys;
}

}  // namespace

// Checks the defaults twice: first through the getters of a fresh object, then, after save(), as
// raw entries in the store, so that a wrong value name or type shows up as well.
TEST_F(KivoSettings, FreshKeyStoresEveryValueWithItsDefault) {
    auto kivo = open(HW_KELXXX);
    EXPECT_EQ(kivo->getParam(KIVOPARAM_TIME_SHIFT_ON_OFF), 0);
    EXPECT_EQ(kivo->getParam(KIVOPARAM_TIME_SHIFT_ENABLE), 0);
    EXPECT_EQ(kivo->getOutputTypeSetting()->getSelectedKey(), OUTPUT_TYPE_DVD);
    EXPECT_STREQ(kivo->getWdmDllNameSetting()->getValue(), "wdmgrab.dll");
    EXPECT_EQ(kivo->getUiState(), 6789);
    EXPECT_STREQ(kivo->getDriverVersionText(), "NotInit");
    EXPECT_STREQ(kivo->getFirmwareVersionText(), "NotInit");
    EXPECT_EQ(kivo->getDriverVersion(), 0);
    EXPECT_EQ(kivo->getFirmwareVersion(), 0);
    // The record is handed out as an untyped pointer and read here as eight ints; in a fresh
    // object only the fifth is set.
    const int* request = static_cast<const int*>(kivo->getRunRequestRecord());
    EXPECT_EQ(std::vector<int>(request, request + 8), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_EQ(kivo->save(), 1);

    // Every value name and default as the registry file holds them after the first save.
    const std::string key = boardKey(HW_KELXXX);
    // Value names exactly as stored. Resolutions are width times 1000 plus height (352240 is 352 x
    // 240), and video bit rates count in units of 400 bit/s, so 1600 is 4.0 Mbit/s.
    struct IntCase {
        const char* name;
        int value;
    } ints[] = {{"AudioVideoSplittered", 0},
                {"MaxPauseTime", 10},
                {"SystemSpace", 500},
                {"bAutoPlay", 0},
                {"RefClockSource", 8},
                {"ScanChOk", 1},
                {"ResampleFilterType", 1},
                {"ConexantRawDataDemux", 1},
                {"bSyncSourceChange", 1},
                {"PlayFileMpegType", 3},
                {"VideoWinWidth", 720},
                {"VideoWinHeight", 480},
                {"UsbSpeed", 11},
                {"NoiseReductionLevel", 4},
                {"SoftCodec", 0},
                {"Deinterlace", 0},
                {"RecordPathMode", 200},
                {"GopN_vcd", 6},
                {"GopN_mpeg1", 6},
                {"GopN_svcd", 15},
                {"GopN_mpeg2", 15},
                {"GopN_dvd", 15},
                {"TimeShiftOnOff", 0},
                {"TimeShiftEnable", 0},
                {"PrefsDeskConfig", 0},
                {"SoftEncoderParamMpeg1", 13398},
                {"SoftEncoderParamMpeg2", 13398},
                {"GOPStructureTable", 2},
                {"VBIStandardTable", 0},
                {"itvcAudioOutputModeTable", 6892},
                {"OutputTypeTable", 5},
                {"BitrateModeTable", 0},
                {"GOPSizeTable", 15},
                // The per-format sets of a group-D board.
                {"MPEG-1VideoBitRateTable", 1600},
                {"MPEG-1AudioBitRateTable", 11},
                {"MPEG-1NtscResolutionTable", 352240},
                {"MPEG-1PalResolutionTable", 352288},
                {"AudioSampleRateMpeg1", 0},
                {"VbrCbrTableMpeg1", 0},
                {"AutoPauseMpeg1", 1},
                {"MPEG-2VideoBitRateTable", 2000},
                {"MPEG-2NtscResolutionTable", 720480},
                {"MPEG-2PalResolutionTable", 720576},
                {"VCDVideoBitRateTable", 460},
                {"VCDAudioBitRateTable", 11},
                {"AudioSampleRateVCD", 0},
                {"SVCDVideoBitRateTable", 960},
                {"SVCDNtscResolutionTable", 480480},
                {"DVDVideoBitRateTable", 2000},
                {"AudioSampleRateDVD", 1},
                {"VbrCbrTableDVD", 0},
                {"AutoPauseDVD", 1},
                {"MPEG-4VideoBitRateTable", 200},
                {"MPEG-4NtscResolutionTable", 320240},
                {"MPEG-4PalResolutionTable", 352288},
                {"AudioSampleRateMpeg4Asf", 0},
                {"AutoPauseMpeg4Asf", 1}};
    for (const IntCase& c : ints) {
        StoredValue stored = sqliteValue(key, c.name);
        // The type numbers are those of the Windows registry: 4 is a DWORD and 1, used for the
        // texts below, is a string.
        EXPECT_EQ(stored.type, 4) << c.name;
        EXPECT_EQ(stored.hex, dwordHex(static_cast<unsigned>(c.value))) << c.name;
    }
    struct TextCase {
        const char* name;
        std::string value;
    } texts[] = {{"RecordFileName", "c:\\KivoRecord\\Rec.mpg"},
                 {"PauseFileName", "c:\\KivoRecord\\SU0.mpg"},
                 {"PlayFileName", "c:\\KivoRecord\\Rec.mpg"},
                 {"UiCaption", getProductName(HW_KELXXX)},
                 {"iEpgSite", "index.htm"},
                 {"WdmDllName", "wdmgrab.dll"},
                 {"PrerollFilePath", ""}};
    for (const TextCase& c : texts) {
        StoredValue stored = sqliteValue(key, c.name);
        EXPECT_EQ(stored.type, 1) << c.name;
        EXPECT_EQ(stored.hex, textHex(c.value)) << c.name;
    }
    // No device was ever chosen: no bus info is stored.
    EXPECT_EQ(sqliteValue(key, "PcBusInfo").type, -1);

    // The default for time shift depends on the board: 0 for HW_KELXXX above, 1 here.
    EXPECT_EQ(open(HW_RDX914)->getParam(KIVOPARAM_TIME_SHIFT_ON_OFF), 1);
}

TEST_F(KivoSettings, StoredValuesLoadAndUnofferedChoicesFallBack) {
    storeText(HW_RDX914, "RecordFileName", "D:\\Video\\Show.mpg");
    // Differs from the record file only in case, and Windows file names ignore case, so both name
    // one file. The pause file is then renamed with the folder and spelling of the record file.
    storeText(HW_RDX914, "PauseFileName", "d:\\video\\show.MPG");
    // 2 is not among the offered output types, so loading falls back to DVD. The bit-rate mode 9
    // below is treated the same way and becomes 0.
    storeInt(HW_RDX914, "OutputTypeTable", 2);
    storeInt(HW_RDX914, "itvcAudioOutputModeTable", 6890);
    storeInt(HW_RDX914, "BitrateModeTable", 9);
    // The unset marker loads as the default of 10, whereas the ordinary 900 below is kept.
    storeInt(HW_RDX914, "MaxPauseTime", UNSET_INT_MARKER);
    storeInt(HW_RDX914, "SystemSpace", 900);
    auto kivo = open(HW_RDX914);
    EXPECT_STREQ(kivo->getPauseFileNameSetting()->getValue(), "D:\\Video\\temp_Show.mpg");
    EXPECT_EQ(kivo->getOutputTypeSetting()->getSelectedKey(), OUTPUT_TYPE_DVD);
    EXPECT_EQ(kivo->getAudioOutputModeSetting()->getSelectedKey(), 6890);
    EXPECT_EQ(kivo->getBitrateModeSetting()->getSelectedKey(), 0);
    EXPECT_EQ(kivo->getMaxPauseTimeSetting()->getValue(), 10);
    EXPECT_EQ(kivo->getSystemSpaceSetting()->getValue(), 900);
}

// The ring file is moved off the record file the same way as the time-shift wrapper does it.
TEST_F(KivoSettings, PauseFileEqualToTheRecordFileMovesBesideIt) {
    // The new name is the record file's folder, a backslash and "temp_" before the file name.
    // Without a folder the backslash remains, so "Show.mpg" gives "\temp_Show.mpg", and
    // "C:Show.mpg" gives "C:\temp_Show.mpg". A pause file that differs is left alone.
    struct Case {
        const char* record;
        const char* pause;
        const char* expected;
    } cases[] = {{"Show.mpg", "show.MPG", "\\temp_Show.mpg"},
                 {"C:Show.mpg", "c:show.mpg", "C:\\temp_Show.mpg"},
                 {"D:\\Video\\Show.mpg", "D:\\Video\\Other.mpg", "D:\\Video\\Other.mpg"}};
    for (const Case& c : cases) {
        // Both values are written in every round, because the rounds share one key and the
        // previous pair would otherwise remain.
        storeText(HW_RDX914, "RecordFileName", c.record);
        storeText(HW_RDX914, "PauseFileName", c.pause);
        EXPECT_STREQ(open(HW_RDX914)->getPauseFileNameSetting()->getValue(), c.expected) << c.record;
    }
}

// One to three numeric parts turn into a number: "1.0.5" gives 105, "2.10" gives 210 and "12"
// gives 12. Four parts, other text, an empty string and a value too large for an int all give 0.
// The text itself is kept unchanged in each case.
TEST_F(KivoSettings, VersionTextsBecomeNumbers) {
    auto kivo = open(HW_RDX914);
    struct Case {
        const char* text;
        int number;
    } cases[] = {{"1.0.5", 105}, {"1.2.3", 123}, {"2.10", 210}, {"3.4.2.1", 0},
                 {"None_0", 0},  {"", 0},        {"12", 12},    {"99999999999.1.1", 0}};
    for (const Case& c : cases) {
        kivo->setVersionInfo(0, c.text, c.text);
        EXPECT_STREQ(kivo->getDriverVersionText(), c.text);
        EXPECT_EQ(kivo->getDriverVersion(), c.number) << c.text;
        EXPECT_EQ(kivo->getFirmwareVersion(), c.number) << c.text;
    }
    // Null is taken as an empty text, so the getter still returns a string that can be compared.
    kivo->setVersionInfo(0, nullptr, nullptr);
    EXPECT_STREQ(kivo->getDriverVersionText(), "");
    EXPECT_EQ(kivo->getDriverVersion(), 0);
}

TEST_F(KivoSettings, NumberedParameters) {
    auto kivo = open(HW_RDX914);
    // The writable ids. Each gets a value of its own (6 gets 1006), so that two ids sharing one
    // field would show up.
    for (int id : {6, 7, 18, 20, 23, 37, 39, 50, 51, 52, 56, 58}) {
        EXPECT_EQ(kivo->setParam(id, 1000 + id), id);
        EXPECT_EQ(kivo->getParam(id), 1000 + id) << id;
    }
    // None of the ids written above belongs to the pause time, which still has its default.
    EXPECT_EQ(kivo->getMaxPauseTimeSetting()->getValue(), 10);
    // Read-only ids and ids without a setting.
    for (int id : {19, 30, 31, 32, 33, 34, 35, 99, -1}) EXPECT_EQ(kivo->setParam(id, 7), id);
    // Had the writes of 7 gone through, these would all read 7. setParam() returned the id in both
    // cases, so only reading back tells a read-only id from a writable one.
    EXPECT_EQ(kivo->getParam(19), 4);
    EXPECT_EQ(kivo->getParam(30), 6);
    EXPECT_EQ(kivo->getParam(31), 6);
    EXPECT_EQ(kivo->getParam(32), 15);
    EXPECT_EQ(kivo->getParam(33), 15);
    EXPECT_EQ(kivo->getParam(34), 0);
    EXPECT_EQ(kivo->getParam(35), 15);
    EXPECT_EQ(kivo->getParam(99), 0);

    kivo->setTimeShiftPosition(10, 20, 30);
    // -1 leaves a position as it is: only the middle one changes, from 20 to 500.
    kivo->setTimeShiftPosition(-1, 500, -1);
    int a = 0, b = 0, c = 0;
    kivo->getTimeShiftPosition(&a, &b, &c);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{10, 500, 30}));
}

// Events are logged with their start time, and a lookup returns the last entry that started at or
// before the given time. The video state has a log of its own, which grows only with some event
// types.
TEST_F(KivoSettings, EventAndVideoStateLogsAnswerTheEntryInForce) {
    auto kivo = open(HW_RDX914);
    int start = 0, type = 0, value = 0;
    // An empty log answers with start -1 and zeros, the same as a time before the first event.
    kivo->getOsdEventAt(100, &start, &type, &value);
    EXPECT_EQ((std::vector<int>{start, type, value}), (std::vector<int>{-1, 0, 0}));
    // A start time of -1 is not an event but a restart: the event log is emptied and the video log
    // keeps one entry with the state at that moment.
    kivo->addOsdEvent(-1, 0, 0);
    EXPECT_EQ(kivo->videoInfoCount(), 1u);
    kivo->addOsdEvent(100, 20, 1);
    kivo->addOsdEvent(200, 9, 2);
    kivo->addOsdEvent(300, 20, 3);
    EXPECT_EQ(kivo->osdEventCount(), 3u);
    // Three events but only one new video entry: type 9 adds to the video log, type 20 does not.
    EXPECT_EQ(kivo->videoInfoCount(), 2u);
    // 250 lies between the events at 200 and 300 and so finds the one at 200; 50 precedes them
    // all; 100 and 300 match their events exactly; the largest unsigned time finds the last one.
    struct Case {
        unsigned time;
        int start, type, value;
    } cases[] = {
        {250, 200, 9, 2}, {50, -1, 0, 0}, {300, 300, 20, 3}, {0xFFFFFFFFu, 300, 20, 3}, {100, 100, 20, 1}};
    for (const Case& c : cases) {
        kivo->getOsdEventAt(c.time, &start, &type, &value);
        EXPECT_EQ((std::vector<int>{start, type, value}), (std::vector<int>{c.start, c.type, c.value}))
            << c.time;
    }
    // Without a store the current state is unknown (-1); entry 0 of the video log holds the state then.
    int source = 0, input = 0, channel = 0, mts = 0;
    kivo->getVideoInfoAt(100, &source, &input, &channel, &mts);
    EXPECT_EQ(channel, -1);
    // 500 lies after the type 9 event at 200, so this reads the entry that event added instead of
    // entry 0.
    kivo->getVideoInfoAt(500, &source, &input, &channel, &mts);
    EXPECT_EQ(mts, 0);
    EXPECT_EQ(source, -1);

    // Tick counts past 2^31 compare as unsigned numbers.
    kivo->addOsdEvent(-1, 0, 0);
    kivo->addOsdEvent(0x7FFFFFF0, 20, 1);
    // As an int this time is negative and would sort before 0x7FFFFFF0. Read as unsigned it comes
    // 0x20 ticks later, so a lookup at 0x80000000 still finds value 1 and one at 0x80000020 finds
    // value 2. Only -1 itself means a restart.
    kivo->addOsdEvent(static_cast<int>(0x80000010u), 20, 2);
    kivo->getOsdEventAt(0x80000000u, &start, &type, &value);
    EXPECT_EQ(value, 1);
    kivo->getOsdEventAt(0x80000020u, &start, &type, &value);
    EXPECT_EQ(value, 2);
}

TEST_F(KivoSettings, EventLogsStayBounded) {
    auto kivo = open(HW_RDX914);
    kivo->addOsdEvent(-1, 0, 0);
    // Fifty more events than the log may hold, so that it has to make room while the loop runs.
    const int total = static_cast<int>(CKivoProp::MAX_LOG_ENTRIES) + 50;
    for (int i = 1; i <= total; ++i) kivo->addOsdEvent(i * 10, i % 2 ? 9 : 20, i);
    EXPECT_LE(kivo->osdEventCount(), CKivoProp::MAX_LOG_ENTRIES);
    EXPECT_LE(kivo->videoInfoCount(), CKivoProp::MAX_LOG_ENTRIES);
    int start = 0, type = 0, value = 0;
    // Events lie 10 apart, so this time falls 5 before the last one and must find the one before
    // it. Recent entries therefore have to survive when the log is cut.
    kivo->getOsdEventAt(static_cast<unsigned>(total * 10 - 5), &start, &type, &value);
    EXPECT_EQ(value, total - 1);
}

TEST_F(KivoSettings, DeviceListKeepsTheChosenBoard) {
    auto kivo = open(HW_RDX914);
    // Builds the flat buffer that setDeviceList() takes: one fixed-size entry per device, with the
    // name at the start and the bus info after KIVO_DEVICE_TEXT_SIZE bytes. The zero fill
    // terminates both texts.
    auto entries = [](std::vector<std::string> busInfos) {
        std::vector<char> data(busInfos.size() * KIVO_DEVICE_ENTRY_SIZE, 0);
        for (size_t i = 0; i < busInfos.size(); ++i) {
            std::strcpy(&data[i * KIVO_DEVICE_ENTRY_SIZE], ("Board " + std::to_string(i)).c_str());
            std::strcpy(&data[i * KIVO_DEVICE_ENTRY_SIZE + KIVO_DEVICE_TEXT_SIZE], busInfos[i].c_str());
        }
        return data;
    };
    std::vector<char> out(KIVO_MAX_DEVICES * KIVO_DEVICE_ENTRY_SIZE);
    int count = 0;
    // Choosing a device before there is a list has no effect beyond the answer 0 for the first
    // entry.
    kivo->selectDevice(0);
    auto two = entries({"A", "B"});
    kivo->setDeviceList(two.data(), 2);
    EXPECT_EQ(kivo->getDeviceList(out.data(), &count), 0);
    // From here on board "B" is the chosen one. It is recognised by its bus info when a list is
    // set again, so the answer stays 1.
    kivo->selectDevice(1);
    kivo->setDeviceList(two.data(), 2);
    EXPECT_EQ(kivo->getDeviceList(out.data(), &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(&out[KIVO_DEVICE_ENTRY_SIZE], "Board 1");
    // There are only two devices, so index 2 is ignored and the earlier choice stands.
    kivo->selectDevice(2);
    // The output buffer may be null when only the chosen index and the count are wanted.
    EXPECT_EQ(kivo->getDeviceList(nullptr, &count), 1);
    // The chosen "B" is not in this list, so the choice falls back to the first entry.
    auto other = entries({"C"});
    kivo->setDeviceList(other.data(), 1);
    EXPECT_EQ(kivo->getDeviceList(nullptr, &count), 0);
    // A longer list is cut: of seven devices five remain, so a caller's buffer for
    // KIVO_MAX_DEVICES entries is enough.
    auto seven = entries({"1", "2", "3", "4", "5", "6", "7"});
    kivo->setDeviceList(seven.data(), 7);
    EXPECT_EQ(kivo->getDeviceList(nullptr, &count), 0);
    EXPECT_EQ(count, 5);
    kivo->setDeviceList(nullptr, 0);
    // Without any device the index is -1, which callers must not use to address the buffer.
    EXPECT_EQ(kivo->getDeviceList(nullptr, &count), -1);
    EXPECT_STREQ(kivo->getIEpgSiteSetting()->getValue(), "index.htm");
    // Texts that fill their fields end inside them.
    std::vector<char> full(KIVO_DEVICE_ENTRY_SIZE, 'x');
    kivo->setDeviceList(full.data(), 1);
    kivo->getDeviceList(out.data(), &count);
    EXPECT_EQ(std::strlen(&out[0]), static_cast<size_t>(KIVO_DEVICE_TEXT_SIZE - 1));
    EXPECT_EQ(std::strlen(&out[KIVO_DEVICE_TEXT_SIZE]), static_cast<size_t>(KIVO_DEVICE_TEXT_SIZE - 1));
}

TEST_F(KivoSettings, EncoderStatusOfARun) {
    // The 7 must not reach the status: the group length expected for DVD below is still 15.
    storeInt(HW_RDX914, "GopN_dvd", 7);
    storeInt(HW_RDX914, "TimeShiftOnOff", 0);
    auto kivo = open(HW_RDX914);
    EncoderChipStatus before = status;
    kivo->buildEncoderChipStatus(0, false);
    // Run mode 0 with a false second argument leaves a zeroed record byte for byte as it was.
    EXPECT_EQ(std::memcmp(&before, &status, sizeof status), 0);
    // Marker values that no format or run uses. With false as second argument only the run mode is
    // written, so 77 stays and 9 becomes 0; with true the whole record is filled from the
    // settings.
    status.format = 77;
    status.runMode = 9;
    kivo->buildEncoderChipStatus(0, false);
    EXPECT_EQ(status.format, 77);
    EXPECT_EQ(status.runMode, 0);

    kivo->getAudioVideoSplitteredSetting()->setValue(1);
    // Run mode 1 previews only: record is 0, and with time shift off the preview is raw. Mode 3,
    // further down, also records, and then the preview is no longer raw.
    kivo->buildEncoderChipStatus(1, true);
    EXPECT_EQ(status.format, OUTPUT_TYPE_DVD);
    EXPECT_EQ(status.resolution, 720480);
    EXPECT_EQ(status.videoBitRate, 2000);
    EXPECT_EQ(status.audioBitRate, 11);
    EXPECT_EQ(status.audioSampleRate, 1);
    EXPECT_EQ(status.gopSize, 15);
    EXPECT_EQ(status.gopStructure, 2);
    EXPECT_EQ(status.audioOutputMode, 6892);
    EXPECT_EQ(status.audioVideoSplit, 1);
    EXPECT_EQ(status.gopLength, 15);
    EXPECT_EQ(status.fixedThree, 3);
    EXPECT_EQ(status.hardwareId, HW_RDX914);
    EXPECT_EQ((std::vector<int>{status.runMode, status.record, status.preview, status.rawPreview}),
              (std::vector<int>{1, 0, 1, 1}));
    kivo->buildEncoderChipStatus(3, true);
    EXPECT_EQ((std::vector<int>{status.runMode, status.record, status.preview, status.rawPreview}),
              (std::vector<int>{3, 1, 1, 0}));
    kivo->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_VCD);
    // The PAL flag is an input that the settings object reads from the shared record. It has to be
    // set before the build, which then picks 352 x 288 instead of 352 x 240.
    status.palFlag = 1;
    kivo->buildEncoderChipStatus(2, true);
    EXPECT_EQ(status.resolution, 352288);
    EXPECT_EQ(status.gopLength, 6);
    EXPECT_EQ(status.gopSize, 6);
    // The split was switched on earlier in this test and reported as 1 for DVD, but a VCD run
    // reports 0.
    EXPECT_EQ(status.audioVideoSplit, 0);
}

TEST_F(KivoSettings, VideoBitRateListsByModelAndUsbSpeed) {
    // The lists run from low to high, so the last name shows the highest rate offered.
    auto lastName = [](ISettingData* list) {
        return std::string(list->getItemName(list->getItemCount() - 1));
    };
    auto slow = open(HW_RDX914);
    // The USB speed is still at its default of 11 here, which limits MPEG-2 to 6.0 Mbps, key 2400.
    // The keys are in units of 400 bit/s: 2400 x 400 = 960000 would be 0.96 Mbit/s per step of 400
    // bits, so the name is read from key x 2.5 kbit/s, which gives 6000.
    EXPECT_EQ(lastName(slow->getVideoBitRateSetting(OUTPUT_TYPE_MPEG2)), "6.0 Mbps");
    EXPECT_EQ(slow->getVideoBitRateSetting(OUTPUT_TYPE_MPEG4_ASF)->getSelectedKey(), 1000);
    EXPECT_STREQ(slow->getVideoBitRateSetting(OUTPUT_TYPE_VCD)->getItemName(0), "1.15 Mbps");
    EXPECT_EQ(keysOf(slow->getVideoBitRateSetting(OUTPUT_TYPE_SVCD)),
              (std::vector<int>{800, 840, 880, 920, 960, 1000}));
    EXPECT_EQ(keysOf(slow->getVideoBitRateSetting(OUTPUT_TYPE_MPEG1)),
              (std::vector<int>{200, 400, 460, 600, 800, 1000, 1200, 1400, 1600}));

    // With speed 20 the list reaches 15.0 Mbps, so the stored 5000, which is 12.5 Mbps, is offered
    // and kept on loading.
    storeInt(HW_RDX914, "UsbSpeed", 20);
    storeInt(HW_RDX914, "MPEG-2VideoBitRateTable", 5000);
    storeInt(HW_RDX914, "OutputTypeTable", OUTPUT_TYPE_MPEG2);
    auto fast = open(HW_RDX914);
    ISettingData* mpeg2 = fast->getVideoBitRateSetting(OUTPUT_TYPE_MPEG2);
    EXPECT_EQ(lastName(mpeg2), "15.0 Mbps");
    EXPECT_EQ(mpeg2->getSelectedKey(), 5000);
    EXPECT_EQ(lastName(fast->getVideoBitRateSetting(OUTPUT_TYPE_DVD)), "9.0 Mbps");
    EXPECT_EQ(lastName(fast->getVideoBitRateSetting(OUTPUT_TYPE_MPEG1)), "8.0 Mbps");
    // The box moves to a USB 1.1 port: the current format's list shrinks and takes its highest rate.
    fast->getUsbSpeedSetting()->setValue(11);
    // -1 asks for the list of the current output type, here MPEG-2. The list is fetched again
    // after the speed change.
    mpeg2 = fast->getVideoBitRateSetting(-1);
    EXPECT_EQ(lastName(mpeg2), "6.0 Mbps");
    EXPECT_EQ(mpeg2->getSelectedKey(), 2400);

    storeInt(HW_RDX914, "UsbSpeed", 11);
    // The stored 5000 is not offered at speed 11 either, but on loading the default of 2000 takes
    // its place, not the highest rate of 2400 as after a change of speed in a live object.
    EXPECT_EQ(open(HW_RDX914)->getVideoBitRateSetting(OUTPUT_TYPE_MPEG2)->getSelectedKey(), 2000);

    auto cbrOnly = open(HW_ZLW527I);
    EXPECT_EQ(lastName(cbrOnly->getVideoBitRateSetting(OUTPUT_TYPE_MPEG2)), "8.0 Mbps");
    EXPECT_EQ(lastName(cbrOnly->getVideoBitRateSetting(OUTPUT_TYPE_DVD)), "8.0 Mbps");
    EXPECT_EQ(keysOf(cbrOnly->getVbrCbrSetting(OUTPUT_TYPE_MPEG2)), std::vector<int>{0});
    EXPECT_EQ(keysOf(cbrOnly->getVbrCbrSetting(OUTPUT_TYPE_DVD)), std::vector<int>{0});
    // Not a USB model: the ASF default falls back to the first choice.
    EXPECT_EQ(cbrOnly->getVideoBitRateSetting(OUTPUT_TYPE_MPEG4_ASF)->getSelectedKey(), 200);

    // This board lacks the 640 x 576 choice that HW_ZLW381I offers in the same PAL list.
    auto empia = open(HW_RDX263);
    EXPECT_EQ(keysOf(empia->getResolutionSetting(OUTPUT_TYPE_MPEG2, 1)),
              (std::vector<int>{720576, 480576, 352576}));
    EXPECT_EQ(keysOf(open(HW_ZLW381I)->getResolutionSetting(OUTPUT_TYPE_MPEG2, 1)),
              (std::vector<int>{720576, 640576, 480576, 352576}));
    EXPECT_EQ(keysOf(empia->getVbrCbrSetting(OUTPUT_TYPE_MPEG2)), (std::vector<int>{0, 1}));
    EXPECT_EQ(keysOf(empia->getAudioSampleRateSetting(OUTPUT_TYPE_DVD)), std::vector<int>{1});
    EXPECT_EQ(keysOf(empia->getAudioBitRateSetting(OUTPUT_TYPE_SVCD)), std::vector<int>{11});
    EXPECT_EQ(keysOf(empia->getAudioSampleRateSetting(OUTPUT_TYPE_MPEG1)), (std::vector<int>{2, 0, 1}));
}

TEST_F(KivoSettings, VideoBitRateDefaultsByHardwareGroup) {
    // Defaults in the units of the list keys, where 400 is 1 Mbit/s: 1600 is 4.0, 2000 is 5.0 and
    // 2400 is 6.0 Mbit/s.
    struct Case {
        int hardwareId;
        int mpeg2, mpeg1, dvd;
    } cases[] = {{HW_RDX418, 1600, 800, 1600},
                 {HW_ZLW736, 2400, 2000, 2400},
                 {HW_LS629, 2400, 1600, 2000},
                 {HW_KELXXX, 2000, 1600, 2000}};
    for (const Case& c : cases) {
        auto kivo = open(c.hardwareId);
        EXPECT_EQ(kivo->getVideoBitRateSetting(OUTPUT_TYPE_MPEG2)->getDefaultKey(), c.mpeg2) << c.hardwareId;
        EXPECT_EQ(kivo->getVideoBitRateSetting(OUTPUT_TYPE_MPEG1)->getDefaultKey(), c.mpeg1) << c.hardwareId;
        EXPECT_EQ(kivo->getVideoBitRateSetting(OUTPUT_TYPE_DVD)->getDefaultKey(), c.dvd) << c.hardwareId;
    }
    // A VCD records at the standard's 1150 kbit/s; an SVCD stays within 2.5 Mbit/s.
    auto kivo = open(HW_KELXXX);
    // A key times 2.5 gives kbit/s, written as 25 / 10 to stay in whole numbers: 460 gives 1150
    // and, for the last SVCD rate, 1000 gives 2500.
    EXPECT_EQ(kivo->getVideoBitRateSetting(OUTPUT_TYPE_VCD)->getSelectedKey() * 25 / 10, 1150);
    EXPECT_EQ(keysOf(kivo->getVideoBitRateSetting(OUTPUT_TYPE_SVCD)).back() * 25 / 10, 2500);
}

// Selecting an output type sets the GOP size, enables only the matching choice and sets the window
// to the format's picture size. Loading does this too, except that the first object of the process
// keeps the stored window.
TEST_F(KivoSettings, OutputTypeRuleSetsGopSizeAndWindow) {
    storeInt(HW_RDX914, "VideoWinWidth", 640);
    storeInt(HW_RDX914, "VideoWinHeight", 400);
    auto first = open(HW_RDX914);
    // The first settings object of the process keeps the stored window.
    EXPECT_EQ(first->getVideoWinWidthSetting()->getValue(), 640);
    EXPECT_EQ(first->getVideoWinHeightSetting()->getValue(), 400);
    ISettingData* gop = first->getGopSizeSetting();
    // VCD takes the short GOP of 6 and disables 15; MPEG-2 below does the reverse.
    first->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_VCD);
    EXPECT_EQ(gop->getSelectedKey(), 6);
    EXPECT_FALSE(gop->isItemEnabled(gop->findKey(15)));
    EXPECT_TRUE(gop->isItemEnabled(gop->findKey(6)));
    first->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_MPEG2);
    EXPECT_EQ(gop->getSelectedKey(), 15);
    EXPECT_FALSE(gop->isItemEnabled(gop->findKey(6)));

    struct Case {
        int pal, format, width, height;
    } cases[] = {{1, OUTPUT_TYPE_DVD, 720, 576},
                 {1, OUTPUT_TYPE_MPEG4_ASF, 352, 288},
                 {0, OUTPUT_TYPE_MPEG4_ASF, 352, 240},
                 {0, OUTPUT_TYPE_SVCD, 480, 480}};
    for (const Case& c : cases) {
        // Must come before selectKey(), because the rule reads the PAL flag while it runs. The
        // second and third rows select the same format with another flag, so the rule has to run
        // even if the key does not change.
        status.palFlag = c.pal;
        first->getOutputTypeSetting()->selectKey(c.format);
        EXPECT_EQ(first->getVideoWinWidthSetting()->getValue(), c.width) << c.format;
        EXPECT_EQ(first->getVideoWinHeightSetting()->getValue(), c.height) << c.format;
    }
    // A second hardware in the same process gets its format's window at construction.
    status.palFlag = 0;
    // The stored 640 x 400 is still there, but this is no longer the first object, so the DVD size
    // for NTSC replaces it.
    auto second = open(HW_RDX914);
    EXPECT_EQ(second->getVideoWinWidthSetting()->getValue(), 720);
    EXPECT_EQ(second->getVideoWinHeightSetting()->getValue(), 480);
    // A standard other than 0 or 1 means the one in the encoder status, so the same call returns
    // the PAL list once the flag is 1.
    EXPECT_EQ(second->getResolutionSetting(OUTPUT_TYPE_DVD, 7)->getSelectedKey(), 720480);
    status.palFlag = 1;
    EXPECT_EQ(second->getResolutionSetting(OUTPUT_TYPE_DVD, 7)->getSelectedKey(), 720576);
}

TEST_F(KivoSettings, CancelRestoresFormatAndLists) {
    auto kivo = open(HW_RDX914);
    // Takes the snapshot to which restoreEncoderSettings() returns. The changes below touch the
    // format, two lists of other formats and the split, since all of them have to come back.
    kivo->commitEncoderSettings();
    kivo->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_VCD);
    kivo->getVideoBitRateSetting(OUTPUT_TYPE_SVCD)->selectKey(800);
    kivo->getAudioBitRateSetting(OUTPUT_TYPE_MPEG1)->selectKey(14);
    kivo->getAudioVideoSplitteredSetting()->setValue(1);
    // Shows that the VCD rule has run, so the 15 after the restore proves that the GOP size
    // follows the format back.
    EXPECT_EQ(kivo->getGopSizeSetting()->getSelectedKey(), 6);
    kivo->restoreEncoderSettings();
    EXPECT_EQ(kivo->getOutputTypeSetting()->getSelectedKey(), OUTPUT_TYPE_DVD);
    EXPECT_EQ(kivo->getGopSizeSetting()->getSelectedKey(), 15);
    EXPECT_EQ(kivo->getVideoBitRateSetting(OUTPUT_TYPE_SVCD)->getSelectedKey(), 960);
    EXPECT_EQ(kivo->getAudioBitRateSetting(OUTPUT_TYPE_MPEG1)->getSelectedKey(), 11);
    EXPECT_EQ(kivo->getAudioVideoSplitteredSetting()->getValue(), 0);

    kivo->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_MPEG1);
    // A second commit replaces the first snapshot, so the restore now stays at MPEG-1.
    kivo->commitEncoderSettings();
    kivo->restoreEncoderSettings();
    EXPECT_EQ(kivo->getOutputTypeSetting()->getSelectedKey(), OUTPUT_TYPE_MPEG1);
}

// A dialog cancelled before anything was accepted returns to what the lists hold after loading, never to
// a stored or default key that the lists do not offer.
TEST_F(KivoSettings, CancelNeverReturnsToAKeyTheListsDoNotOffer) {
    // Neither stored key is offered: 2 is no output type and 123 no DVD rate. They are stored for
    // HW_ZLW527I only; HW_RDX914 runs the same checks on an empty key.
    storeInt(HW_ZLW527I, "OutputTypeTable", 2);
    storeInt(HW_ZLW527I, "DVDVideoBitRateTable", 123);
    struct Case {
        int hardwareId;
        int asfRate;
    } cases[] = {{HW_ZLW527I, 200}, {HW_RDX914, 1000}};
    for (const Case& c : cases) {
        auto kivo = open(c.hardwareId);
        // Restoring without any commit before it uses the state after loading as the snapshot.
        kivo->restoreEncoderSettings();
        ISettingData* outputType = kivo->getOutputTypeSetting();
        EXPECT_EQ(outputType->getSelectedKey(), OUTPUT_TYPE_DVD) << c.hardwareId;
        // An index of 0 or more proves that the selected key is an item of the list and not merely
        // a number that was kept.
        EXPECT_GE(outputType->getSelectedIndex(), 0) << c.hardwareId;
        EXPECT_EQ(kivo->getVideoBitRateSetting(OUTPUT_TYPE_MPEG4_ASF)->getSelectedKey(), c.asfRate)
            << c.hardwareId;
        EXPECT_EQ(kivo->getVideoBitRateSetting(OUTPUT_TYPE_DVD)->getSelectedKey(), 2000) << c.hardwareId;
        EXPECT_EQ(kivo->buildEncoderChipStatus(KIVO_RUN_MODE_PREVIEW, true)->format, OUTPUT_TYPE_DVD);
    }

    // The USB box lost its fast port while MPEG-2 at 12.5 Mbit/s was chosen; a cancel keeps a rate the
    // shorter list offers.
    storeInt(HW_RDX914, "UsbSpeed", 20);
    storeInt(HW_RDX914, "OutputTypeTable", OUTPUT_TYPE_MPEG2);
    storeInt(HW_RDX914, "MPEG-2VideoBitRateTable", 5000);
    auto kivo = open(HW_RDX914);
    // Shortens the list after loading, so the 5000 in the snapshot is no longer offered. The
    // restore may choose another rate, but it has to be one of the remaining items.
    kivo->getUsbSpeedSetting()->setValue(11);
    ISettingData* mpeg2 = kivo->getVideoBitRateSetting(-1);
    EXPECT_EQ(mpeg2->getSelectedKey(), 2400);
    kivo->restoreEncoderSettings();
    EXPECT_GE(mpeg2->getSelectedIndex(), 0) << mpeg2->getSelectedKey();
}

// The size is minutes x 60 x rate / 8 / 400 in megabytes, with the rate of the current format. The
// default 10 minutes at 1600 give 10 x 60 x 1600 / 3200 = 300.
TEST_F(KivoSettings, PauseBufferSize) {
    auto kivo = open(HW_ZLW381I);
    kivo->getVideoBitRateSetting(OUTPUT_TYPE_DVD)->selectKey(1600);
    EXPECT_EQ(kivo->getPauseBufferSizeMB(), 300);
    kivo->getMaxPauseTimeSetting()->setValue(0);
    kivo->getVideoBitRateSetting(OUTPUT_TYPE_DVD)->selectKey(400);
    // A pause time of 0 does not give an empty buffer; the answer is 2.
    EXPECT_EQ(kivo->getPauseBufferSizeMB(), 2);
    // A huge pause time must not wrap around into a negative size.
    kivo->getMaxPauseTimeSetting()->setValue(100000000);
    kivo->getVideoBitRateSetting(OUTPUT_TYPE_DVD)->selectKey(3600);
    // The formula gives 6750000000 here, more than an int holds, so the result stops at INT_MAX.
    EXPECT_EQ(kivo->getPauseBufferSizeMB(), INT_MAX);
    kivo->getMaxPauseTimeSetting()->setValue(100000);
    // The result of 6750000 fits an int, but the product before the divisions is 21600000000, so
    // the calculation needs 64 bits on the way.
    EXPECT_EQ(kivo->getPauseBufferSizeMB(), 100000LL * 60 * 3600 / 8 / 400);
}

TEST_F(KivoSettings, EncoderPresetFileName) {
    // The folder that stands in for drive C: in the tests. The files are created through the real
    // path and looked up through the Windows path.
    const char* driveC = std::getenv("KIVO_DRIVE_C");
    ASSERT_NE(driveC, nullptr);
    std::filesystem::create_directories(std::string(driveC) + "/Presets");
    // The name is made of the format, N for NTSC, the audio bit rate and the sampling rate: 224k
    // at 48 kHz gives "mpeg2N_224_48". The second file has no format part and serves ASF at 44.1
    // kHz.
    kivo::test::writeFile(std::string(driveC) + "/Presets/mpeg2N_224_48.ympg", "x");
    kivo::test::writeFile(std::string(driveC) + "/Presets/224_44.ympg", "x");
    auto kivo = open(HW_RDX914);
    EXPECT_EQ(kivo->getEncoderPresetFileName(), nullptr);
    kivo->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_MPEG2);
    kivo->getAudioSampleRateSetting(OUTPUT_TYPE_MPEG2)->selectKey(1);
    kivo->buildEncoderChipStatus(1, true);
    storeText(HW_RDX914, "PrerollFilePath", "  C:\\Presets ");
    // The folder is read only at construction, so a new object is needed. It starts from the
    // stored settings, and the unsaved choices of format and sampling rate have to be made again.
    // The blanks around the stored path are removed.
    kivo = open(HW_RDX914);
    kivo->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_MPEG2);
    kivo->getAudioSampleRateSetting(OUTPUT_TYPE_MPEG2)->selectKey(1);
    kivo->buildEncoderChipStatus(1, true);
    // ASSERT stops the test here, so that the comparison below never gets a null pointer.
    ASSERT_NE(kivo->getEncoderPresetFileName(), nullptr);
    EXPECT_STREQ(kivo->getEncoderPresetFileName(), "C:\\Presets\\mpeg2N_224_48.ympg");
    status.palFlag = 1;
    kivo->buildEncoderChipStatus(1, true);
    // No file exists for PAL, and a preset that is not on disk is answered with null, not with a
    // name.
    EXPECT_EQ(kivo->getEncoderPresetFileName(), nullptr);
    status.palFlag = 0;
    kivo->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_MPEG4_ASF);
    kivo->buildEncoderChipStatus(1, true);
    EXPECT_STREQ(kivo->getEncoderPresetFileName(), "C:\\Presets\\224_44.ympg");
}

TEST_F(KivoSettings, ChoiceListsCarryTheirNamesAndEnabledFlags) {
    struct Choice {
        int key;
        const char* name;
        bool enabled;
    };
    // Turns a setting into a list of key, name and enabled flag, so that one comparison covers the
    // contents, the order and the flags.
    auto choicesOf = [](ISettingData* setting) {
        std::vector<std::tuple<int, std::string, bool>> out;
        for (int i = 0; i < setting->getItemCount(); ++i)
            out.emplace_back(setting->getKeyAt(i), setting->getItemName(i), setting->isItemEnabled(i));
        return out;
    };
    // Copies the names into std::string, so that the comparison looks at the text and not at the
    // addresses of the literals.
    auto expected = [](std::initializer_list<Choice> choices) {
        std::vector<std::tuple<int, std::string, bool>> out;
        for (const Choice& c : choices) out.emplace_back(c.key, c.name, c.enabled);
        return out;
    };
    auto kivo = open(HW_ZLW381I);
    // Disabled choices are listed too: they remain in the list with their key and name and only
    // carry a false flag, as with the GOP structures IP and I.
    struct Case {
        const char* what;
        ISettingData* setting;
        std::vector<std::tuple<int, std::string, bool>> choices;
    } cases[] = {
        {"GOPStructureTable", kivo->getGopStructureSetting(),
         expected({{0, "IBP", true}, {1, "IP", false}, {2, "I", false}})},
        {"VBIStandardTable", kivo->getVbiStandardSetting(), expected({{0, "Japan Moji", true}})},
        {"itvcAudioOutputModeTable", kivo->getAudioOutputModeSetting(),
         expected(
             {{6890, "MONO", false}, {6892, "STEREO", true}, {6895, "JOINT", false}, {6898, "DUAL", false}})},
        {"OutputTypeTable", kivo->getOutputTypeSetting(),
         expected({{4, "MPEG-1", true},
                   {3, "MPEG-2", true},
                   {0, "VCD", true},
                   {1, "SVCD", true},
                   {5, "DVD", true},
                   {57, "MPEG4", true}})},
        {"BitrateModeTable", kivo->getBitrateModeSetting(), expected({{1, "VBR", true}, {0, "CBR", true}})},
        // DVD is selected: the rule offers only the long GOP.
        {"GOPSizeTable", kivo->getGopSizeSetting(), expected({{6, "6", false}, {15, "15", true}})},
        {"MPEG-2 audio bit rate", kivo->getAudioBitRateSetting(OUTPUT_TYPE_MPEG2),
         expected({{10, "192k", true}, {11, "224k", true}, {14, "384k", true}})},
        {"MPEG-1 sampling rate", kivo->getAudioSampleRateSetting(OUTPUT_TYPE_MPEG1),
         expected({{2, "32kHz", true}, {0, "44.1kHz", true}, {1, "48kHz", true}})},
        {"MPEG-2 NTSC resolution", kivo->getResolutionSetting(OUTPUT_TYPE_MPEG2, 0),
         expected({{720480, "720X480", true},
                   {640480, "640X480", true},
                   {480480, "480X480", true},
                   {352480, "352X480", true}})},
        {"DVD bit-rate mode", kivo->getVbrCbrSetting(OUTPUT_TYPE_DVD),
         expected({{0, "CBR", true}, {1, "VBR", true}})},
        {"SVCD video bit rate", kivo->getVideoBitRateSetting(OUTPUT_TYPE_SVCD),
         expected({{800, "2.0 Mbps", true},
                   {840, "2.1 Mbps", true},
                   {880, "2.2 Mbps", true},
                   {920, "2.3 Mbps", true},
                   {960, "2.4 Mbps", true},
                   {1000, "2.5 Mbps", true}})},
    };
    for (const Case& c : cases) EXPECT_EQ(choicesOf(c.setting), c.choices) << c.what;

    // Selecting VCD turns the GOP size choices round.
    kivo->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_VCD);
    EXPECT_EQ(choicesOf(kivo->getGopSizeSetting()), expected({{6, "6", true}, {15, "15", false}}));
}

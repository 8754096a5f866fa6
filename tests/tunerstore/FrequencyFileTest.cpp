// The DVB-T service list and the FM station list: their files, read back whole and by an outside parser.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "DvbtChannelProp.h"
#include "FmChannelProp.h"
#include "HwID.h"
#include "TunerDb.h"
#include "kivotest/TestEnv.h"
#include "TableTestSupport.h"
#include "win/files.h"

namespace {

const char* BOARD_KEY = "SOFTWARE\\Kivo Devices\\Tuner\\1.00.000\\TestBoard_3001";

// Names are compared as hex because they may hold tabs, line breaks or bytes that are not valid
// text. "ZDF" becomes "5a4446". The unsigned loop variable keeps bytes above 0x7F from becoming
// negative indexes.
std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// One record as the outside parser read it: its header and its fields.
struct ParsedRecord {
    std::string header;
    std::map<std::string, std::string> fields;
};

// The current channel stays text, exactly as the parser printed it.
struct ParsedFile {
    bool ok = false;
    std::string current;
    std::vector<ParsedRecord> records;
};

// Has a separate program read the file, so a format error shared by the table's own writer and
// reader still shows. The script prints a "current=" line and one line per record, with the header
// first and then name=value pairs, all parted by tabs. The paths are put in single quotes for the
// shell and must not contain any themselves.
ParsedFile parseWithPython(const std::string& path) {
    std::string script = kivo::test::sourceDir() + "/tests/tunerstore/read_frq.py";
    std::string output;
    ParsedFile parsed;
    parsed.ok = kivo::test::runCommand("python3 '" + script + "' '" + path + "'", &output) == 0;
    std::stringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("current=", 0) == 0) {
            parsed.current = line.substr(8);
            continue;
        }
        std::stringstream parts(line);
        ParsedRecord record;
        std::getline(parts, record.header, '\t');
        std::string pair;
        while (std::getline(parts, pair, '\t')) {
            // Splits at the first equals sign, so any later ones stay in the value.
            size_t eq = pair.find('=');
            record.fields[pair.substr(0, eq)] = pair.substr(eq + 1);
        }
        parsed.records.push_back(record);
    }
    return parsed;
}

class FrequencyFiles : public ::testing::Test {
  protected:
    // Each test gets an empty program folder, where both list files live, so it starts without
    // lists unless it writes them itself. The folder must be set before a table is opened.
    void SetUp() override {
        folder = kivo::test::freshDir("program");
        kivo::win::testing::setProgramDirectory(folder);
        tuner.plans[TUNER_SOURCE_DVBT] = DVBT_PLAN_ID_BASE + 49;
        tuner.plans[TUNER_SOURCE_FM] = FM_PLAN_ID_BASE + 49;
        tuner.source = TUNER_SOURCE_DVBT;
    }
    // The program directory is set for the whole process, so it is reset here for the tests that
    // follow.
    void TearDown() override { kivo::win::testing::setProgramDirectory(""); }

    // Takes the source so that a test can also open the table for a kind of source it does not
    // serve.
    std::unique_ptr<DvbtChannelProp> openDvbt(int source = TUNER_SOURCE_DVBT) {
        return std::make_unique<DvbtChannelProp>(HW_LS527, BOARD_KEY, source, &tuner,
                                                 tunerDb_getDvbtFreqTableDataBase());
    }
    std::unique_ptr<FmChannelProp> openFm() {
        return std::make_unique<FmChannelProp>(HW_LS527, BOARD_KEY, TUNER_SOURCE_FM, &tuner,
                                               tunerDb_getFmFreqTableDataBase());
    }
    std::string dvbtFile() const { return folder + "/dvbtFreq.frq"; }
    std::string fmFile() const { return folder + "/fmFreq.frq"; }

    std::string folder;
    PlanTunerSystem tuner;
};

// Derives most numbers from the program number, so mixed-up records or fields show. Program 1 gets
// video PID 0x101 and audio PIDs 0x201 and 0x211. Fields not set here keep the struct's defaults,
// which the round trip checks too.
DVBT_PID_Data service(int freq, const std::string& name, int program) {
    DVBT_PID_Data s;
    s.theFreq = freq;
    // Copies at most one byte less than the field holds. A name of full length relies on the last
    // byte of the new struct being zero.
    std::strncpy(s.chName, name.c_str(), DVBT_NAME_SIZE - 1);
    s.videoPid = 0x100 + program;
    s.audioPidNo = 2;
    s.audio__Pid[0] = 0x200 + program;
    s.audio__Pid[1] = 0x210 + program;
    s.audio__type[1] = DVBT_AUDIO_AC3;
    s.audio_Index = 1;
    s.pmt_Pid = 0x30 + program;
    s.pcr_Pid = 0x100 + program;
    s.BW = 8;
    s.bScanFreqLock = 1;
    s.Status = CHANNEL_FLAG_OK | CHANNEL_FLAG_ENABLED;
    s.program_number = program;
    s.bda_ONID = 8468;
    s.bda_TSID = -7;
    return s;
}

// Compares field by field without stopping, so one run names every field that was lost.
void expectSameService(const DVBT_PID_Data& a, const DVBT_PID_Data& b) {
    EXPECT_EQ(a.theFreq, b.theFreq);
    EXPECT_STREQ(a.chName, b.chName);
    EXPECT_EQ(a.videoPid, b.videoPid);
    for (int i = 0; i < DVBT_MAX_AUDIO; ++i) {
        EXPECT_EQ(a.audio__Pid[i], b.audio__Pid[i]);
        EXPECT_EQ(a.audio__type[i], b.audio__type[i]);
    }
    EXPECT_EQ(a.pmt_Pid, b.pmt_Pid);
    EXPECT_EQ(a.pcr_Pid, b.pcr_Pid);
    EXPECT_EQ(a.audioPidNo, b.audioPidNo);
    EXPECT_EQ(a.audio_Index, b.audio_Index);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.aspecRatio, b.aspecRatio);
    EXPECT_EQ(a.BW, b.BW);
    EXPECT_EQ(a.Status, b.Status);
    EXPECT_EQ(a.bScanFreqLock, b.bScanFreqLock);
    EXPECT_EQ(a.program_number, b.program_number);
    EXPECT_EQ(a.serviceId, b.serviceId);
    EXPECT_EQ(a.bda_ONID, b.bda_ONID);
    EXPECT_EQ(a.bda_TSID, b.bda_TSID);
    EXPECT_EQ(a.NIT_ID, b.NIT_ID);
}

}  // namespace

// Nothing calls save here: the file must be complete once the first table is gone. It is then read
// by the outside parser and by a second table.
TEST_F(FrequencyFiles, DvbtListRoundTripsAndParsesOutside) {
    std::vector<DVBT_PID_Data> written = {service(578000000, "Das Erste", 1), service(578000000, "ZDF", 2),
                                          service(586000000, "arte", 3)};
    {
        auto table = openDvbt();
        // Services are numbered from 1 and the maximum is exclusive, so an empty list answers 1
        // and a list of three answers 4.
        EXPECT_EQ(table->getMaxChannel(), 1);
        // Channel -1 appends, so the services become channels 1, 2 and 3 in this order.
        for (const DVBT_PID_Data& s : written) table->addDvbtChannel(-1, &s);
        table->setCurrentChannel(2);
    }
    ParsedFile parsed = parseWithPython(dvbtFile());
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.current, "2");
    ASSERT_EQ(parsed.records.size(), 3u);
    // A header is the frequency and a running number within it. The two services on 578 MHz get _0
    // and _1, and the count starts again at 586 MHz.
    EXPECT_EQ(parsed.records[0].header, "578000000_0");
    EXPECT_EQ(parsed.records[1].header, "578000000_1");
    EXPECT_EQ(parsed.records[2].header, "586000000_0");
    // The PIDs are written in decimal: 0x201 is 513 and 0x211 is 529. Unused slots are written as
    // 0, so the list has five entries.
    EXPECT_EQ(parsed.records[0].fields["audio__Pid"], "513,529,0,0,0");
    EXPECT_EQ(parsed.records[0].fields["audio__type"], "0,2,0,0,0");
    EXPECT_EQ(parsed.records[1].fields["bda_TSID"], "-7");
    EXPECT_EQ(parsed.records[1].fields["chName"], hexOf("ZDF"));
    // Never set by service(), so this is the struct's default going through the file.
    EXPECT_EQ(parsed.records[2].fields["serviceId"], "-1");
    EXPECT_EQ(parsed.records[2].fields.size(), 21u);

    auto table = openDvbt();
    ASSERT_EQ(table->getMaxChannel(), 4);
    EXPECT_EQ(table->getCurrentChannel(), 2);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(table->getDvbtChannelData(i + 1), nullptr);
        expectSameService(*table->getDvbtChannelData(i + 1), written[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(table->getDvbtChannelData(0), nullptr);
    EXPECT_EQ(table->getDvbtChannelData(4), nullptr);
    EXPECT_EQ(table->getTunedFreq(3), 586000000);
    EXPECT_EQ(table->getTunedFreq(0), 0);
    EXPECT_STREQ(table->getChannelName(1), "Das Erste");
    // The walk wraps from the last service to 1. Channel 0 is no service.
    EXPECT_EQ(table->getNextChannelOf(3), 1);
}

// Names that come from the air: none may forge, hide or change a record, and each reads back as it was.
TEST_F(FrequencyFiles, HostileServiceNamesStayInTheirRecord) {
    // The names imitate each part of the format: line breaks, headers, field names, the end mark
    // and the current channel line. The others try padding, percent signs, control bytes, an empty
    // name, bytes that are not valid UTF-8, and a name of 127 characters.
    const std::vector<std::string> names = {
        "Line\r\ntheFreq = 1\r\nendInfo = 1234\r\n[1_0]",
        "News [HD]",
        "theFreq",
        "chName = evil",
        "  padded  ",
        "100% %41 %zz",
        "tab\there\x7f",
        "CurrentCh = 99",
        "a=b=c",
        "",
        "\x01\x02",
        "caf\xc3\xa9 \xe9t\xe9",
        std::string(127, 'x'),
    };
    {
        auto table = openDvbt();
        int program = 1;
        for (const std::string& name : names) {
            // Each name gets a frequency of its own, from 482 MHz for the first to 578 MHz for the
            // thirteenth, so a record that moved or was changed can be recognised.
            DVBT_PID_Data s = service(474000000 + program * 8000000, name, program);
            table->addDvbtChannel(-1, &s);
            ++program;
        }
        table->setCurrentChannel(3);
    }
    ParsedFile parsed = parseWithPython(dvbtFile());
    ASSERT_TRUE(parsed.ok);
    // Must be the channel that was set, not the 99 found inside one of the names.
    EXPECT_EQ(parsed.current, "3");
    // An equal count shows that no name started a record of its own or swallowed the next one.
    ASSERT_EQ(parsed.records.size(), names.size());
    auto table = openDvbt();
    ASSERT_EQ(table->getMaxChannel(), static_cast<int>(names.size()) + 1);
    EXPECT_EQ(table->getCurrentChannel(), 3);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parsed.records[i].fields["chName"], hexOf(names[i]));
        EXPECT_EQ(parsed.records[i].fields["theFreq"], std::to_string(474000000 + (i + 1) * 8000000));
        const DVBT_PID_Data* s = table->getDvbtChannelData(static_cast<int>(i) + 1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(s->chName), names[i]);
        EXPECT_EQ(s->theFreq, 474000000 + static_cast<int>(i + 1) * 8000000);
        EXPECT_EQ(s->program_number, static_cast<int>(i) + 1);
    }
}

TEST_F(FrequencyFiles, DvbtListKeepsToWhatTheFileHolds) {
    {
        auto table = openDvbt();
        // Offers eight services more than the list takes. The surplus must be dropped without
        // disturbing those already stored.
        for (int i = 0; i < DvbtChannelProp::MAX_SERVICES + 8; ++i) {
            std::string name = "S";
            name += std::to_string(i);
            // Seven services share each frequency: i = 0 to 6 are on 474 MHz and i = 7 opens 482
            // MHz, which the header checks below rely on.
            DVBT_PID_Data s = service(474000000 + (i / 7) * 8000000, name, i + 1);
            table->addDvbtChannel(-1, &s);
        }
        // The list refuses what its file could not give back.
        EXPECT_EQ(table->getMaxChannel(), DvbtChannelProp::MAX_SERVICES + 1);
    }
    ParsedFile parsed = parseWithPython(dvbtFile());
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.records.size(), static_cast<size_t>(DvbtChannelProp::MAX_SERVICES));
    // Services of one multiplex are numbered in their headers.
    EXPECT_EQ(parsed.records[6].header, "474000000_6");
    EXPECT_EQ(parsed.records[7].header, "482000000_0");
    auto table = openDvbt();
    EXPECT_EQ(table->getMaxChannel(), DvbtChannelProp::MAX_SERVICES + 1);
    // Channel n holds the service named S(n - 1), so the last channel kept, 252, is "S251".
    EXPECT_STREQ(table->getChannelName(DvbtChannelProp::MAX_SERVICES), "S251");
}

TEST_F(FrequencyFiles, DvbtFileValuesAreReadAndIndexesChecked) {
    // Written by hand to hold what the table's own writer would not produce: spaces around values,
    // lists that are too short or too long, a trailing comma, text in place of numbers and counts
    // out of range.
    kivo::test::writeFile(dvbtFile(),
                          "CurrentCh = x\r\n"
                          "[578000000_0]\r\ntheFreq = 578000000\r\naudio__Pid = 100, 101\r\n"
                          "audioPidNo = 9\r\naudio_Index = 7\r\nbda_ONID = -12\r\nendInfo = 1234\r\n"
                          "[586000000_0]\r\ntheFreq =  586000000\r\naudio__type = 1,2,1,2,1,2,1\r\n"
                          "audio__Pid = 7,8,\r\naudioPidNo = 2\r\naudio_Index = -1\r\nwidth = abc\r\n"
                          "endInfo = 1234\r\n"
                          "[594000000_0]\r\ntheFreq = 594000000\r\naudioPidNo = 3\r\naudio_Index = 2\r\n"
                          "endInfo = 1234\r\n"
                          "[602000000_0]\r\ntheFreq = 602000000\r\n");
    auto table = openDvbt();
    // The last record has no "endInfo": it is incomplete and not a service.
    ASSERT_EQ(table->getMaxChannel(), 4);
    // "x" is no number: channel 7, clamped to the last service.
    EXPECT_EQ(table->getCurrentChannel(), 3);
    const DVBT_PID_Data* first = table->getDvbtChannelData(1);
    EXPECT_EQ(first->audio__Pid[0], 100);
    EXPECT_EQ(first->audio__Pid[1], 101);
    // The file gives only two PIDs, so the remaining slots stay 0.
    EXPECT_EQ(first->audio__Pid[2], 0);
    // A count of 9 is cut to the five slots a record has. The index of 7 is outside even those and
    // falls back to 0, the first track.
    EXPECT_EQ(first->audioPidNo, 5);
    EXPECT_EQ(first->audio_Index, 0);
    EXPECT_EQ(first->bda_ONID, -12);
    const DVBT_PID_Data* second = table->getDvbtChannelData(2);
    EXPECT_EQ(second->theFreq, 586000000);
    // The file lists seven types. The first five are kept, and the fifth of them is 1.
    EXPECT_EQ(second->audio__type[4], 1);
    EXPECT_EQ(second->audio__Pid[0], 7);
    EXPECT_EQ(second->audio__Pid[1], 8);
    EXPECT_EQ(second->audio__Pid[2], 0);
    // A negative index also falls back to 0, although the record does have two tracks.
    EXPECT_EQ(second->audio_Index, 0);
    EXPECT_EQ(second->width, 0);
    const DVBT_PID_Data* third = table->getDvbtChannelData(3);
    // Index 2 is the last valid one for three tracks, so it must be left alone.
    EXPECT_EQ(third->audio_Index, 2);
    EXPECT_EQ(dvbtAudioIndexOf(*third), 2);

    // A record handed in by a scanner is checked the same way.
    DVBT_PID_Data wild = service(610000000, "wild", 9);
    // A count of -4 becomes 0. With no tracks left, index 3 is out of range and becomes 0 as well.
    wild.audioPidNo = -4;
    wild.audio_Index = 3;
    table->addDvbtChannel(-1, &wild);
    EXPECT_EQ(table->getDvbtChannelData(4)->audioPidNo, 0);
    EXPECT_EQ(table->getDvbtChannelData(4)->audio_Index, 0);
}

// With no services the current channel is 0, which names nothing, so data and frequency lookups
// answer null and 0.
TEST_F(FrequencyFiles, EmptyDvbtListAndOtherSourceKinds) {
    {
        auto table = openDvbt();
        EXPECT_EQ(table->getMaxChannel(), 1);
        EXPECT_EQ(table->getCurrentChannel(), 0);
        EXPECT_EQ(table->getDvbtChannelData(0), nullptr);
        EXPECT_EQ(table->getTunedFreq(0), 0);
        DVBT_PID_Data s = service(578000000, "one", 1);
        table->addDvbtChannel(-1, &s);
        table->clearDvbtChannels();
        EXPECT_EQ(table->getMaxChannel(), 1);
        EXPECT_STREQ(table->getRegistryKey(), (std::string(BOARD_KEY) + "\\Dvbt_100049").c_str());
        EXPECT_EQ(table->save(), 1);
    }
    // Clearing must also reach the file: the service added before is gone and only the current
    // channel line is left.
    EXPECT_EQ(kivo::test::readFile(dvbtFile()), "CurrentCh = 0\r\n");
    // This table serves only its own kind of source. For an air source it gives "Error" in place
    // of a registry path.
    EXPECT_STREQ(openDvbt(TUNER_SOURCE_AIR)->getRegistryKey(), "Error");
}

TEST_F(FrequencyFiles, ListsOnCdromOrNetworkDrivesAreNotRewritten) {
    const char* driveD = std::getenv("KIVO_DRIVE_D");
    ASSERT_NE(driveD, nullptr);
    for (UINT type : {static_cast<UINT>(DRIVE_CDROM), static_cast<UINT>(DRIVE_REMOTE)}) {
        SCOPED_TRACE(type);
        // Each drive type gets its own folder, so the second round cannot pass on files left by
        // the first.
        std::string onD = std::string(driveD) + "/prog" + std::to_string(type);
        std::filesystem::create_directories(onD);
        kivo::test::writeFile(onD + "/dvbtFreq.frq", "CurrentCh = 1\r\n");
        kivo::test::writeFile(onD + "/fmFreq.frq", "CurrentCh = 950\r\n");
        kivo::win::testing::setProgramDirectory(onD);
        // The type is set before the tables are opened and applies to the whole process, which is
        // why it goes back to fixed at the end.
        kivo::win::testing::setDriveType('D', type);
        {
            auto dvbt = openDvbt();
            DVBT_PID_Data s = service(578000000, "lost", 1);
            // This and the FM channel change below would alter both files on a writable drive. The
            // files are compared after the tables are gone, so a write during destruction would be
            // caught too.
            dvbt->addDvbtChannel(-1, &s);
            auto fm = openFm();
            fm->setCurrentChannel(1000);
        }
        EXPECT_EQ(kivo::test::readFile(onD + "/dvbtFreq.frq"), "CurrentCh = 1\r\n");
        EXPECT_EQ(kivo::test::readFile(onD + "/fmFreq.frq"), "CurrentCh = 950\r\n");
    }
    kivo::win::testing::setDriveType('D', DRIVE_FIXED);
}

// The first half replaces a longer file by a shorter one, so any rest of the old text would show.
// Clearing the list leaves the current channel number at 1.
TEST_F(FrequencyFiles, WriteReplacesTheFileWholeOrNotAtAll) {
    kivo::test::writeFile(dvbtFile(),
                          "CurrentCh = 1\r\n[578000000_0]\r\ntheFreq = 578000000\r\nendInfo = 1234\r\n");
    {
        auto table = openDvbt();
        table->clearDvbtChannels();
        EXPECT_TRUE(table->writeFile());
    }
    EXPECT_EQ(kivo::test::readFile(dvbtFile()), "CurrentCh = 1\r\n");
    struct stat st {};
    ASSERT_EQ(stat(dvbtFile().c_str(), &st), 0);
    // Readable by everyone and writable only by the owner, whatever mode a temporary file was
    // created with.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // A place that cannot take the file: nothing is written and no temporary file stays behind.
    std::filesystem::remove(dvbtFile());
    // A directory under the list's name cannot be replaced by a file, which forces the write to
    // fail at its last step.
    std::filesystem::create_directory(dvbtFile());
    {
        auto table = openDvbt();
        EXPECT_FALSE(table->writeFile());
    }
    EXPECT_TRUE(std::filesystem::is_directory(dvbtFile()));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename());
    // Listed after the table is gone. The directory made above must be the only entry in the
    // folder.
    EXPECT_EQ(left, std::vector<std::string>{"dvbtFreq.frq"});
}

// An FM channel number is the frequency in steps of 100 kHz, so 1077 is 107.7 MHz. Channels run
// from 871 to 1088, and without a file the table starts on 1077 with no station enabled.
TEST_F(FrequencyFiles, FmStationsFollowThePlan) {
    auto table = openFm();
    EXPECT_EQ(table->getMinChannel(), 871);
    EXPECT_EQ(table->getMaxChannel(), 1089);
    EXPECT_EQ(table->getCurrentChannel(), 1077);
    EXPECT_EQ(table->getTunedFreq(1077), 107700000);
    EXPECT_STREQ(table->getChannelName(1077), "107.7");
    // A whole number of MHz is shown without a decimal: "100", not "100.0".
    EXPECT_STREQ(table->getChannelName(1000), "100");
    EXPECT_STREQ(table->getChannelName(875), "87.5");
    EXPECT_FALSE(table->isChannelEnabled(1077));
    // The data lookup begins at 872, one above the minimum, and ends before 1089.
    EXPECT_EQ(table->getFmChannelData(871), nullptr);
    EXPECT_NE(table->getFmChannelData(872), nullptr);
    EXPECT_EQ(table->getFmChannelData(1089), nullptr);
    EXPECT_EQ(table->getTunedFreq(870), 0);
    EXPECT_STREQ(table->getRegistryKey(), (std::string(BOARD_KEY) + "\\Fm_200049").c_str());
}

TEST_F(FrequencyFiles, FmFileNamesStations) {
    // Stations are matched by frequency: 95000000 / 100000 is channel 950. The last record, 120
    // MHz, would be channel 1200, which the plan does not have.
    kivo::test::writeFile(
        fmFile(),
        "CurrentCh = 950\r\n[95000000]\r\ntheFreq = 95000000\r\nchName = Jazz\r\nendInfo = 1234\r\n"
        "[107700000]\r\ntheFreq = 107700000\r\nchName =  Rock  \r\nendInfo = 1234\r\n"
        "[120000000]\r\ntheFreq = 120000000\r\nchName = Nowhere\r\nendInfo = 1234\r\n");
    {
        auto table = openFm();
        EXPECT_EQ(table->getCurrentChannel(), 950);
        EXPECT_STREQ(table->getChannelName(950), "Jazz");
        EXPECT_TRUE(table->isChannelOk(950) && table->isChannelEnabled(950));
        // Spaces around a plain name in the file are dropped.
        EXPECT_STREQ(table->getChannelName(1077), "Rock");
    }
    // Written only after the table above is gone, so that table cannot overwrite it. The tables
    // opened below are temporaries that end with their own statement, for the same reason.
    kivo::test::writeFile(fmFile(), "CurrentCh = abc\r\n");
    // A file whose channel is not a number starts on 1033, not on the 1077 used when there is no
    // file.
    EXPECT_EQ(openFm()->getCurrentChannel(), 1033);
    kivo::test::writeFile(fmFile(), "CurrentCh = 5000\r\n");
    // A channel past the end goes to the first one, 871, not to the nearest.
    EXPECT_EQ(openFm()->getCurrentChannel(), 871);
}

// The map is sorted by channel, which is also the order of the records in the file, so both can be
// walked together. Unlike a plain name typed into the file, the padded " [Talk] " has to keep its
// spaces.
TEST_F(FrequencyFiles, FmListRoundTripsWithEveryNamedStation) {
    const std::map<int, std::string> named = {
        {871, "Lowest"}, {950, "Jazz\r\nendInfo = 1234"}, {1000, " [Talk] "}, {1077, "theFreq 100%"}};
    {
        auto table = openFm();
        for (const auto& [ch, name] : named) {
            FM_Data station;
            // The station is found by its frequency, since setFmChannel() is given -1 as the
            // channel.
            station.theFreq = table->getTunedFreq(ch);
            std::strncpy(station.chName, name.c_str(), FM_NAME_SIZE - 1);
            table->setFmChannel(-1, &station);
        }
        table->setCurrentChannel(1000);
    }
    ParsedFile parsed = parseWithPython(fmFile());
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.current, "1000");
    // Only named stations are written, not all 218 channels of the plan.
    ASSERT_EQ(parsed.records.size(), named.size());
    size_t i = 0;
    for (const auto& [ch, name] : named) {
        EXPECT_EQ(parsed.records[i].header, std::to_string(ch * 100000));
        EXPECT_EQ(parsed.records[i].fields["chName"], hexOf(name));
        ++i;
    }
    auto table = openFm();
    EXPECT_EQ(table->getCurrentChannel(), 1000);
    for (const auto& [ch, name] : named) {
        EXPECT_EQ(table->getChannelName(ch), name);
        EXPECT_TRUE(table->isChannelEnabled(ch));
    }
}

// Clearing removes names and flags, but the frequencies belong to the plan and stay. Channel 950
// then shows its default name "95" again.
TEST_F(FrequencyFiles, FmClearForgetsStationsButKeepsTheirFrequencies) {
    {
        auto table = openFm();
        FM_Data station;
        station.theFreq = 95000000;
        std::strcpy(station.chName, "Jazz");
        table->setFmChannel(-1, &station);
        table->clearFmChannels();
        EXPECT_EQ(table->getTunedFreq(950), 95000000);
        EXPECT_STREQ(table->getChannelName(950), "95");
        EXPECT_FALSE(table->isChannelOk(950));
    }
    EXPECT_EQ(kivo::test::readFile(fmFile()), "CurrentCh = 1077\r\n");
    auto table = openFm();
    table->clearFmChannels();
    // A scan that clears the list first can still store what it finds.
    FM_Data found;
    found.theFreq = 101300000;
    std::strcpy(found.chName, "Found");
    // Depends on the frequencies surviving the clear: 101300000 must still lead to channel 1013,
    // which becomes enabled once it is stored.
    table->setFmChannel(-1, &found);
    EXPECT_STREQ(table->getChannelName(1013), "Found");
    EXPECT_TRUE(table->isChannelEnabled(1013));
}

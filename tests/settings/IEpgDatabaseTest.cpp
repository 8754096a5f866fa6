// The iEPG station table on files that Python's csv module wrote in Shift_JIS, and its registry values.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "IChannelProp.h"
#include "IEpgDatabase.h"
#include "ITunerSysManager.h"
#include "RegData.h"
#include "SetupIniFile.h"
#include "TunerCom.h"
#include "gui/classes.h"
#include "gui/sysutils.h"
#include "kivotest/TestEnv.h"
#include "win/files.h"

namespace {

std::string shellArg(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class IEpgDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = kivo::test::freshDir("program");
        path_ = folder_ + "/TVPI_st.txt";
    }
    // Rows of UTF-8 fields (";" between rows, "," between fields) written with csv's TAB dialect and
    // turned into Shift_JIS by iconv.
    void writeRows(const std::string& rows) {
        const std::string script =
            "import csv,sys\n"
            "w=csv.writer(sys.stdout,delimiter='\\t',lineterminator='\\r\\n',quoting=csv.QUOTE_NONE,escapechar='\\\\')\n"
            "[w.writerow(r.split(',')) for r in sys.argv[1].split(';')]\n";
        ASSERT_EQ(kivo::test::runCommand("python3 -c " + shellArg(script) + " " + shellArg(rows) +
                                         " | iconv -f UTF-8 -t SHIFT_JIS > " + shellArg(path_)),
                  0);
    }
    // What the table must write: the rows sorted by region key then name as bytes, in Shift_JIS,
    // each appendix ending in "|" and each line in a TAB and CR LF.
    std::string expected(const std::string& rows) {
        const std::string script =
            "import sys\n"
            "seen={}\n"
            "for r in sys.argv[1].split(';'):\n"
            "  f=[x.strip().encode('shift_jis') for x in r.split(',')]\n"
            "  if len(f)<5: continue\n"
            "  k=(f[0]+b'|'+f[1],f[3])\n"
            "  if k in seen: continue\n"
            "  a=f[4] if f[4].endswith(b'|') else f[4]+b'|'\n"
            "  seen[k]=f[0]+b'\\t'+f[1]+b'\\t'+str(int(f[2])).encode()+b'\\t'+f[3]+b'\\t'+a+b'\\t\\r\\n'\n"
            "sys.stdout.buffer.write(b''.join(seen[k] for k in sorted(seen)))\n";
        std::string out;
        EXPECT_EQ(kivo::test::runCommand("python3 -c " + shellArg(script) + " " + shellArg(rows), &out), 0);
        return out;
    }

    std::string folder_;
    std::string path_;
};

TEST_F(IEpgDatabaseTest, SavedTableEqualsPythonsSortedShiftJisLines) {
    const std::string rows =
        "東京都,２３区,8,フジテレビ,CX|;東京都,２３区,1,ＮＨＫ総合,NHK|G1|;大阪府,大阪市,4, 毎日放送 ,MBS;"
        "東京都,２３区,3,ＮＨＫ総合,DUP|;東京都,多摩,-2,テレビ東京,;short,row,1,four;A,B,5,S,X|,extra,more";
    writeRows(rows);
    {
        IEpgDatabase db(path_.c_str());
        RegionChs* ascii = db.findRegion("A", "B");
        ASSERT_NE(ascii, nullptr);
        ASSERT_NE(ascii->find("S"), nullptr);
        EXPECT_EQ(ascii->find("S")->appendix, "X|");  // read from its first five fields
        EXPECT_EQ(db.findRegion("short", "row"), nullptr);
        db.save();
    }
    const std::string once = kivo::test::readFile(path_);
    EXPECT_EQ(once, expected(rows));
    // Read back, the table writes the same bytes.
    IEpgDatabase again(path_.c_str());
    again.save();
    EXPECT_EQ(kivo::test::readFile(path_), once);
}

TEST_F(IEpgDatabaseTest, RegionListsFollowTheKeysAndTheChosenPair) {
    writeRows("A|B,C,1,s,x|;AB,D,2,t,y|;A,E,3,u,z|");
    IEpgDatabase db(path_.c_str());
    kivo::vcl::TStringList list;
    db.setRegion1("AB");
    // "A|B|C" sorts after "AB|D": a name followed by "|" sorts after a longer one.
    EXPECT_EQ(db.getRegions(&list), 0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "AB");
    EXPECT_EQ(list[1], "A");
    db.setRegion2("nowhere");
    EXPECT_EQ(db.getSubRegions("A", &list), -1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], "B|C");  // the region1 typed with a "|" is split at its first one
    EXPECT_EQ(list[1], "E");
}

TEST_F(IEpgDatabaseTest, BadFilesRaiseAndLeaveNothingChanged) {
    writeRows("R1,R2,x1,s,a|");
    try {
        IEpgDatabase db(path_.c_str());
        FAIL() << "a channel that is not an integer loaded";
    } catch (const kivo::vcl::EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x1' is not a valid integer value");
    }
    EXPECT_THROW(IEpgDatabase((folder_ + "/missing.txt").c_str()), kivo::vcl::EFOpenError);

    writeRows("R1,R2,1,s,a|");
    const std::string before = kivo::test::readFile(path_);
    IEpgDatabase db(path_.c_str());
    db.getOrAddRegion("R1", "R2")->add(IEPG_Ch{"t", 2, "b"});
    // A folder where the new file would go: the write fails as on a read-only disk.
    ASSERT_EQ(mkdir((path_ + ".new").c_str(), 0700), 0);
    try {
        db.save();
        ADD_FAILURE() << "saved where no file can be made";
    } catch (const kivo::vcl::EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Cannot create file " + path_);
    }
    EXPECT_EQ(kivo::test::readFile(path_), before);
}

TEST_F(IEpgDatabaseTest, RegionsAreStoredWhenDestroyedAndRestoredOnCancel) {
    writeRows("R1,R2,1,s,a|");
    {
        HKLM_RegDataRW suite(UI_REG_KEY, 2);
        suite.writeString("iEpgRegion1", "__kivo");
        suite.writeString("iEpgRegion2", "Old");
    }
    {
        IEpgDatabase db(path_.c_str());
        EXPECT_EQ(db.getRegion1(), "");
        EXPECT_EQ(db.getRegion2(), "Old");
        db.setRegion2("New");
        db.restoreRegions();
    }
    {
        IEpgDatabase db(path_.c_str());
        EXPECT_EQ(db.getRegion2(), "Old");
        db.setRegion2("R2");
    }
    IEpgDatabase db(path_.c_str());
    EXPECT_EQ(db.getRegion2(), "R2");
}

TEST_F(IEpgDatabaseTest, SavingTheSetupNamesTheAirChannelsOfTheChosenPair) {
    writeRows("R1,R2,4,Station,ID1|ID2|");
    kivo::win::testing::setProgramDirectory(folder_);
    kivo::test::writeFile(folder_ + "/__Setup.ini", "[RDX795]\nbEnableType=2\ntunerSourceId=1\n");
    IEpgDatabase db(path_.c_str());
    db.setRegion1("R1");
    db.setRegion2("R2");
    {
        SetupIniFile setup(SETUP_MODE_FILE, true, {});
        ASSERT_EQ(setup.getActiveSection()->getProductId(), 680);
        setup.save(&db);
    }
    ASSERT_TRUE(tunerCom_selectHardware(680, 0));
    IChannelProp* air = tunerCom_getTunerSysManager()->getChannelProp(TUNER_SOURCE_AIR);
    ASSERT_NE(air, nullptr);
    EXPECT_STREQ(air->getChannelName(4), "Station");
    EXPECT_STREQ(air->getChannelEpgStation(4), "Station|ID1|ID2|");
    EXPECT_STREQ(air->getChannelName(3), "Ch3");
    EXPECT_STREQ(air->getChannelEpgStation(3), "");
    kivo::win::testing::setProgramDirectory("");
}

}  // namespace

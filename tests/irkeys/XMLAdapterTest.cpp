// The XML adapter: the shipped files, the loaders' rules, the writers checked by xmllint and Python.
#include "XMLAdapter.h"

#include <gtest/gtest.h>

#include <regex>

#include "KbmTestFixture.h"
#include "kivotest/TestEnv.h"

namespace {

using kivo::test::KbmTest;
using kivo::test::rcXml;
using kivo::test::runCommand;
using kivo::test::schemeXml;

// Adds two outside readers to the common fixture, so that what the adapter writes is not judged by
// the adapter's own loaders alone.
class XMLAdapter : public KbmTest {
  protected:
    // The tree as Python's xml.etree reads it: one "path=text" line per element, attributes too.
    std::string etreeDump(const std::string& file) {
        std::string out;
        // The script walks the tree depth first and prints the path, the trimmed text and the
        // sorted attributes of each element. An element without attributes therefore ends in "[]",
        // as in "/KEYBEAM/SKEYJOBS/SKEYJOB/SKEY=MUTE[]".
        int rc = runCommand(
            "/usr/bin/python3 -c \"import sys,xml.etree.ElementTree as E\n"
            "def w(e,p):\n"
            "  p=p+'/'+e.tag; print(p+'='+(e.text or '').strip()+repr(sorted(e.attrib.items())))\n"
            "  [w(c,p) for c in e]\n"
            "w(E.parse(sys.argv[1]).getroot(),'')\" '" +
                path(file) + "'",
            &out);
        EXPECT_EQ(rc, 0) << file;
        return out;
    }
    // xmllint must read the file, and its own rewrite of it must give Python the same tree.
    void expectSameTreeInXmllint(const std::string& file) {
        // The indentation that --format adds does not disturb the comparison, because the dump
        // trims each element's text and ignores what follows its end tag.
        ASSERT_EQ(runCommand("xmllint --format '" + path(file) + "' > '" + path(file + ".lint") + "'"), 0)
            << file;
        EXPECT_EQ(etreeDump(file), etreeDump(file + ".lint"));
    }
    CXMLAdapter adapter;
};

TEST_F(XMLAdapter, ReadsTheShippedFiles) {
    copyShippedData();
    KbmStringMap rc, skeys, jobs;
    KbmKeyCodeMap keys;
    ASSERT_EQ(adapter.LoadRC(L"RC.xml", rc), KBM_OK);
    ASSERT_EQ(adapter.LoadSKey(L"SCHEME\\DEFAULT.xml", skeys), KBM_OK);
    ASSERT_EQ(adapter.LoadJob(L"SCHEME\\DEFAULT.xml", jobs), KBM_OK);
    ASSERT_EQ(adapter.LoadKeyCode(L"KEYCODE.xml", keys), KBM_OK);
    EXPECT_EQ(rc.size(), 55u);
    EXPECT_EQ(rc.at(L"0x00000002"), L"02_CH_UP");
    EXPECT_EQ(skeys.size(), 55u);
    // The lookup takes two steps: the key name gives a job name, and the job name gives the
    // instructions. These are joined in one string with a semicolon before each of them, the first
    // included.
    EXPECT_EQ(jobs.at(skeys.at(L"02_CH_UP")), L";KEY_DOWN,PRIOR;KEY_UP,PRIOR");
    // A job without instructions is still in the map, with an empty string; at() would throw if it
    // were missing.
    EXPECT_EQ(jobs.at(skeys.at(L"00_SPARE")), L"");
    EXPECT_EQ(keys.at(L"CONTROL"), 0x11);
    EXPECT_EQ(keys.at(L"VOLUME_UP"), 0xAF);
    EXPECT_FALSE(adapter.IsOpen());
}

TEST_F(XMLAdapter, ListsEndAtTheFirstBadItemAndKeepWhatCameBefore) {
    // The root is in lower case here and in upper case in RC2.xml, and both must load. The comment
    // node between the second and third RCCODE ends the list, so 0x03 is not read.
    write("RC.xml",
          "<?xml version='1.0'?><keybeam><RCCODES>"
          "<RCCODE><CODE>0x01</CODE><SKEY>A</SKEY></RCCODE><RCCODE><CODE>0x02</CODE><SKEY>B</SKEY></RCCODE>"
          "<!-- a comment ends the list "
          "--><RCCODE><CODE>0x03</CODE><SKEY>C</SKEY></RCCODE></RCCODES></keybeam>");
    KbmStringMap rc;
    EXPECT_EQ(adapter.LoadRC(L"RC.xml", rc), KBM_OK);
    EXPECT_EQ(rc, (KbmStringMap{{L"0x01", L"A"}, {L"0x02", L"B"}}));

    // The second item has no SKEY. The load still returns KBM_OK with the first item, and the
    // third, though complete, is not reached. The trace calls the bad one item(1) because it
    // counts from zero.
    write("RC2.xml",
          "<KEYBEAM><RCCODES><RCCODE><CODE>1</CODE><SKEY>A</SKEY></RCCODE><RCCODE><CODE>2</CODE>"
          "</RCCODE><RCCODE><CODE>3</CODE><SKEY>C</SKEY></RCCODE></RCCODES></KEYBEAM>");
    rc.clear();
    EXPECT_EQ(adapter.LoadRC(L"RC2.xml", rc), KBM_OK);
    EXPECT_EQ(rc, (KbmStringMap{{L"1", L"A"}}));
    EXPECT_TRUE(traced("LoadRC()\t- xml error node name cannot be found-[SKEY] item(1)"));
}

TEST_F(XMLAdapter, MissingPathsAndFilesGiveEachLoadersCode) {
    write("norc.xml", "<KEYBEAM><OTHER/></KEYBEAM>");
    write("nokeys.xml", "<KEYBEAM/>");
    KbmStringMap map;
    KbmKeyCodeMap keys;
    EXPECT_EQ(adapter.LoadRC(L"norc.xml", map), KBM_E_RC_DATA);
    // A loader that fails after opening the file must close it again, or the next Open would
    // answer KBM_E_ALREADY_OPEN.
    EXPECT_FALSE(adapter.IsOpen());
    EXPECT_EQ(adapter.LoadKeyCode(L"nokeys.xml", keys), KBM_E_SKEY);
    EXPECT_EQ(adapter.LoadSKey(L"nokeys.xml", map), KBM_E_RC_DATA);
    // These three loaders share one signature, so a table of member pointers can pair each with
    // its own code for a missing file. LoadKeyCode fills another type of map and is checked
    // separately below.
    struct {
        KBM_RESULT (CXMLAdapter::*load)(const std::wstring&, KbmStringMap&);
        KBM_RESULT missing;
    } loaders[] = {{&CXMLAdapter::LoadRC, KBM_E_NO_RC_FILE},
                   {&CXMLAdapter::LoadSKey, KBM_E_NO_SCHEME},
                   {&CXMLAdapter::LoadJob, KBM_E_JOB}};
    for (const auto& l : loaders) EXPECT_EQ((adapter.*l.load)(L"absent.xml", map), l.missing);
    EXPECT_EQ(adapter.LoadKeyCode(L"absent.xml", keys), KBM_E_NO_KEYCODE_FILE);
    EXPECT_EQ(adapter.LoadRC(L"", map), KBM_E_NO_PATH);
    EXPECT_EQ(adapter.Close(), KBM_E_NOT_OPEN);
    write("ok.xml", "<KEYBEAM/>");
    ASSERT_EQ(adapter.Open(L"ok.xml"), KBM_OK);
    EXPECT_EQ(adapter.Open(L"ok.xml"), KBM_E_ALREADY_OPEN);
    EXPECT_EQ(adapter.Close(), KBM_OK);
}

TEST_F(XMLAdapter, KeyCodesAreHexadecimalLowEightBits) {
    write("KEYCODE.xml",
          kivo::test::keyCodeXml({{"ESC", "1B"}, {"ESCAPE", "0x1B"}, {"WIDE", "11B"}, {"LOWER", "0x1b"}}));
    // The STALE entry must be gone afterwards: LoadKeyCode replaces the contents of the map and
    // does not add to them.
    KbmKeyCodeMap keys{{L"STALE", 1}};
    ASSERT_EQ(adapter.LoadKeyCode(L"KEYCODE.xml", keys), KBM_OK);
    // Digits are read as hexadecimal with or without 0x, in either case. "11B" is 0x11B, whose low
    // eight bits are 0x1B, so WIDE becomes 27 like the others.
    EXPECT_EQ(keys, (KbmKeyCodeMap{{L"ESC", 27}, {L"ESCAPE", 27}, {L"LOWER", 27}, {L"WIDE", 27}}));
}

TEST_F(XMLAdapter, ASchemeSavedFromItsMapsReadsBackTheSameInEveryReader) {
    // J2 has no instructions, and VOL_UP stands before MUTE, to test an empty job and the order in
    // which the maps are written.
    write("SCHEME/IN.xml", schemeXml({{"VOL_UP", "J1"}, {"MUTE", "J2"}},
                                     {{"J1", {"KEY_DOWN,A", "DELAY,5", "KEY_UP,A"}}, {"J2", {}}}));
    KbmStringMap skeys, jobs;
    ASSERT_EQ(adapter.LoadSKey(L"SCHEME\\IN.xml", skeys), KBM_OK);
    ASSERT_EQ(adapter.LoadJob(L"SCHEME\\IN.xml", jobs), KBM_OK);
    EXPECT_EQ(jobs.at(L"J1"), L";KEY_DOWN,A;DELAY,5;KEY_UP,A");
    // SaveScheme has to undo the joining done by LoadJob: ";KEY_DOWN,A;DELAY,5;KEY_UP,A" becomes
    // three INSTRUCTION elements again, and the empty text of J2 becomes none.
    ASSERT_EQ(adapter.SaveScheme(L"SCHEME\\OUT.xml", skeys, jobs), KBM_OK);
    std::string text = read("SCHEME/OUT.xml");
    EXPECT_EQ(text.find('\n'), std::string::npos) << "the DOM writes no indentation: " << text;
    EXPECT_EQ(text.rfind("<?xml version='1.0'?><!--KeyBeam2 Key defines--><KEYBEAM>", 0), 0u) << text;
    // MUTE now comes before VOL_UP, so the file follows the order of the map and not that of the
    // input.
    EXPECT_EQ(
        etreeDump("SCHEME/OUT.xml"),
        "/KEYBEAM=[]\n/KEYBEAM/SKEYJOBS=[]\n"
        "/KEYBEAM/SKEYJOBS/SKEYJOB=[]\n/KEYBEAM/SKEYJOBS/SKEYJOB/SKEY=MUTE[]\n/KEYBEAM/SKEYJOBS/SKEYJOB/"
        "JOB=J2[]\n"
        "/KEYBEAM/SKEYJOBS/SKEYJOB=[]\n/KEYBEAM/SKEYJOBS/SKEYJOB/SKEY=VOL_UP[]\n/KEYBEAM/SKEYJOBS/SKEYJOB/"
        "JOB=J1[]\n"
        "/KEYBEAM/JOBDEFINES=[]\n/KEYBEAM/JOBDEFINES/JOBDEFINE=[]\n/KEYBEAM/JOBDEFINES/JOBDEFINE/JOB=J1[]\n"
        "/KEYBEAM/JOBDEFINES/JOBDEFINE/INSTRUCTION=KEY_DOWN,A[]\n/KEYBEAM/JOBDEFINES/JOBDEFINE/"
        "INSTRUCTION=DELAY,5[]\n"
        "/KEYBEAM/JOBDEFINES/JOBDEFINE/INSTRUCTION=KEY_UP,A[]\n/KEYBEAM/JOBDEFINES/JOBDEFINE=[]\n"
        "/KEYBEAM/JOBDEFINES/JOBDEFINE/JOB=J2[]\n");
    expectSameTreeInXmllint("SCHEME/OUT.xml");

    ASSERT_EQ(adapter.SaveRC(L"RC.xml", {{L"0x0000002a", L"MUTE"}}), KBM_OK);
    expectSameTreeInXmllint("RC.xml");
    ASSERT_EQ(adapter.DumpSKey(L"dump.xml", {{L"0x00000000", L"MUTE"}, {L"0x00000001", L"VOL_UP"}}), KBM_OK);
    EXPECT_NE(read("dump.xml").find("<!--KeyBeam2 SKEY map--><KEYBEAM><SKES><CODE>0x00000000</CODE>"),
              std::string::npos);
    expectSameTreeInXmllint("dump.xml");
}

TEST_F(XMLAdapter, WritersRefuseEmptyMapsAndReportDeniedAccess) {
    EXPECT_EQ(adapter.SaveScheme(L"empty.xml", {}, {{L"J", L";KEY_DOWN,A"}}), KBM_E_GENERIC);
    EXPECT_EQ(adapter.SaveRC(L"empty.xml", {}), KBM_E_GENERIC);
    EXPECT_EQ(adapter.DumpSKey(L"empty.xml", {}), KBM_E_GENERIC);
    // The refusal must come before the file is created, so that an empty map leaves nothing on the
    // disk.
    EXPECT_EQ(GetFileAttributesA("empty.xml"), INVALID_FILE_ATTRIBUTES) << "nothing saved";
    // The key map is the one that must not be empty; in the first call above it was, and the
    // filled job map did not help.
    EXPECT_EQ(adapter.SaveScheme(L"only.xml", {{L"S", L"J"}}, {}), KBM_OK) << "an empty job list is saved";
    ASSERT_TRUE(CreateDirectoryA("SCHEME", nullptr));
    // A folder already has this name, so the file cannot be written, and the code is the same as
    // for the read-only file below.
    EXPECT_EQ(adapter.SaveScheme(L"SCHEME", {{L"S", L"J"}}, {}), KBM_E_ACCESS_DENIED) << "a folder's name";
    write("locked.xml", "<KEYBEAM/>");
    ASSERT_TRUE(SetFileAttributesA("locked.xml", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(adapter.SaveRC(L"locked.xml", {{L"1", L"S"}}), KBM_E_ACCESS_DENIED);
}

TEST_F(XMLAdapter, ABrokenFileShowsTheParsersLineAndPositionAsXmllintFindsThem) {
    // The DOM places some faults (tag mismatches, bad names) a few columns from xmllint's caret,
    // so only its line is compared there.
    struct {
        const char* text;
        bool samePosition;
    } broken[] = {
        {"<?xml version='1.0'?>\n<KEYBEAM>\n  <RCCODES a=1>\n", true},
        {"<KEYBEAM>\n <RC&CODES>\n", false},
        {"<KEYBEAM>\n  <RCCODES>\n  </KEYBEAM>\n", false},
        {"<?xml version='1.0'?>\n<KEYBEAM>\n  <RCCODES>\n    <RCCODE><CODE>1</CODE></SKEY></RCCODE>\n",
         false},
    };
    for (const auto& [text, samePosition] : broken) {
        // Clears the log of message boxes so that the count of one below belongs to this file
        // alone.
        kivo::win::testing::resetMessageBoxes();
        write("RC.xml", text);
        KbmStringMap rc;
        EXPECT_EQ(adapter.LoadRC(L"RC.xml", rc), KBM_E_NOT_WELL_FORMED);
        EXPECT_FALSE(adapter.IsOpen());
        auto log = kivo::win::testing::messageBoxLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].request.caption, "Error");
        EXPECT_EQ(log[0].request.type, MB_OK);
        std::smatch ours;
        // The groups capture the line, the position and the file name from the text of the box, to
        // be compared with xmllint's.
        ASSERT_TRUE(std::regex_search(
            log[0].request.text, ours,
            std::regex(R"( \nError on line (\d+), position (\d+) in \"(.*RC\.xml)\"\.\n$)")))
            << log[0].request.text;

        std::string lint;
        // The exit code is ignored because xmllint is bound to fail on these files. Its messages
        // come on the error stream, hence 2>&1.
        runCommand("xmllint --noout '" + path("RC.xml") + "' 2>&1", &lint);
        std::smatch theirs;
        // Takes the line number from the message and skips the quoted source line. The spaces
        // before the caret on the line after it are captured, as their number gives the column.
        ASSERT_TRUE(std::regex_search(lint, theirs,
                                      std::regex(R"(RC\.xml:(\d+): parser error[^\n]*\n[^\n]*\n( *)\^)")))
            << lint;
        EXPECT_EQ(ours[1].str(), theirs[1].str()) << text;
        // Positions count from 1, so ten spaces before the caret mean position 11.
        if (samePosition) EXPECT_EQ(std::stoul(ours[2].str()), theirs[2].str().size() + 1) << text << lint;
    }
    write("notxml.xml", "this is not XML at all");
    KbmStringMap map;
    EXPECT_EQ(adapter.LoadSKey(L"notxml.xml", map), KBM_E_NOT_WELL_FORMED);
}

TEST_F(XMLAdapter, ProtectionIsANonZeroNumberOnTheRoot) {
    struct {
        const char* root;
        // '0.5' counts as protected, so the value must not be cut to a whole number first. 'yes'
        // is not a number and leaves the file unprotected, and the case of the attribute's name
        // does not matter.
        bool isProtected;
    } cases[] = {{"<KEYBEAM PROTECTED='1'/>", true},
                 {"<KEYBEAM protected='0.5'/>", true},
                 {"<KEYBEAM PROTECTED='0'/>", false},
                 {"<KEYBEAM PROTECTED='yes'/>", false},
                 {"<KEYBEAM OTHER='1'/>", false}};
    for (const auto& c : cases) {
        write("p.xml", c.root);
        // Starts as the opposite of the expected answer, so a CheckProtect that leaves the
        // variable alone fails.
        bool isProtected = !c.isProtected;
        EXPECT_EQ(adapter.CheckProtect(L"p.xml", isProtected), KBM_OK) << c.root;
        EXPECT_EQ(isProtected, c.isProtected) << c.root;
    }
    // A root with another name is an error, even though it carries the attribute.
    write("p.xml", "<OTHER PROTECTED='1'/>");
    bool isProtected = false;
    EXPECT_EQ(adapter.CheckProtect(L"p.xml", isProtected), KBM_E_SKEY);
    EXPECT_FALSE(adapter.IsOpen());
}

TEST_F(XMLAdapter, SurvivesHugeListsAndTexts) {
    std::string items;
    // The codes are all different, so the map must end up with one entry per item.
    for (int i = 0; i < 100000; ++i)
        items += "<RCCODE><CODE>" + std::to_string(i) + "</CODE><SKEY>S</SKEY></RCCODE>";
    write("big.xml", "<KEYBEAM><RCCODES>" + items + "</RCCODES></KEYBEAM>");
    KbmStringMap rc;
    ASSERT_EQ(adapter.LoadRC(L"big.xml", rc), KBM_OK);
    EXPECT_EQ(rc.size(), 100000u);
    std::string longText(100 * 1024, 'x');
    write("long.xml", schemeXml({{longText, "J"}}, {{"J", {"KEY_DOWN," + longText}}}));
    KbmStringMap skeys, jobs;
    ASSERT_EQ(adapter.LoadSKey(L"long.xml", skeys), KBM_OK);
    ASSERT_EQ(adapter.LoadJob(L"long.xml", jobs), KBM_OK);
    // The 10 extra characters are ";KEY_DOWN,": the semicolon, eight letters and the comma.
    EXPECT_EQ(jobs.at(L"J").size(), longText.size() + 10);
}

}  // namespace

// The settings programs as a person meets them: a running viewer asked to close, PrefsDesk's first
// run with Japan and a region pair, then audiopick, each a real process driven with kivoguictl; what
// they leave is read back through the store and the registry.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IChannelProp.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "RegData.h"
#include "SettingsProgramFixture.h"
#include "TVAutoTuneWriter.h"
#include "TunerCom.h"
#include "win/clock.h"
#include "win/window.h"

// Runs the settings programs as separate processes and then checks, from the test process, what
// they stored. Each test fills a program folder, starts a program through start(), which notes its
// pid so that TearDown can end whatever is left, and talks to its windows through ctl(), which
// runs kivoguictl and hands back its answer as text. The programs run at their own pace, so
// windows and exits are polled for against a deadline before the next step. Stored settings are
// read after PrefsDesk has ended, when the writes are complete.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The Shift_JIS bytes of a UTF-8 text, as the programs hold the station table's texts.
std::string sjis(const std::string& utf8) {
    // The text goes to printf as an argument to '%s', so a percent sign or backslash in it stays
    // as it is, and no newline is added that would spoil a comparison.
    std::string out;
    kivo::test::runCommand("printf '%s' " + shellQuoted(utf8) + " | iconv -f UTF-8 -t SHIFT_JIS", &out);
    return out;
}

// Starts argv[0], which has to be a path because posix_spawn does not search PATH, and returns the
// child's pid or -1. The extra variables stand ahead of the inherited ones, so a lookup that stops
// at the first match finds the test's value when a name occurs twice.
pid_t spawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Pointers are taken once env is complete: growing the vector later could move its strings and
    // leave them dangling.
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    return pid;
}

// The exit status, or -1 when the process did not end within the limit (it is then killed).
int waitProcess(pid_t pid, int limitSeconds) {
    const auto end = Clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        int status = 0;
        // A process ended by a signal counts as 128, so a crash cannot pass for exit status 0.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            // This wait blocks, which is fine after SIGKILL, and it reaps the child so that no
            // zombie stays behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Places copies of both programs in a folder of their own, keeps the environment they are started
// with, and ends processes that outlive a test.
class PrefsDeskEndToEnd : public SettingsProgramFolder {
  protected:
    void SetUp() override {
        SettingsProgramFolder::SetUp();
        // A blank in the folder: the sound setting's start must still name the right program.
        const std::string base = folder;
        // From here on folder, and with it write(), means the subfolder. The program directory
        // that the base SetUp has set for the test process stays the parent, so the helper library
        // is needed in both places.
        folder += "Kivo Suite/";
        // What an unquoted start of "<base>Kivo Suite/audiopick.exe" would run instead.
        kivo::test::writeFile(base + "Kivo", "#!/bin/sh\ntouch \"$(dirname \"$0\")/planted-ran\"\n");
        // Without the execute bit the planted script could not run, and the later check that it
        // did not run would prove nothing.
        ASSERT_EQ(0, kivo::test::runCommand("chmod 0755 " + shellQuoted(base + "Kivo")));
        planted = base + "planted-ran";
        ASSERT_EQ(0, kivo::test::runCommand("mkdir -p " + shellQuoted(folder)));
        const std::string bin = kivo::test::binDir() + "/";
        ASSERT_EQ(0, kivo::test::runCommand("cp " + shellQuoted(bin + "libdrvhelper.so") + " " +
                                            shellQuoted(folder)));
        for (const char* program : {"PrefsDesk", "audiopick"})
            ASSERT_EQ(0,
                      kivo::test::runCommand("cp " + shellQuoted(bin + program) + " " + shellQuoted(folder)));
        ASSERT_EQ(0,
                  kivo::test::runCommand("cp -r " + shellQuoted(bin + "Skin") + " " + shellQuoted(folder)));
        // The sanitizer's option parser takes no blanks: the suppressions lie beside the folder.
        const std::string suppressions = base + "lsan.supp";
        // Where LeakSanitizer is active, leaks reported from these two libraries would turn the
        // exit status nonzero and fail the checks for 0.
        kivo::test::writeFile(suppressions, "leak:libfontconfig.so\nleak:libdbus-1.so\n");
        // The offscreen platform lets Qt run without a display, and LD_LIBRARY_PATH leads the
        // copied programs back to the libraries in the binary folder.
        programEnv = {"QT_QPA_PLATFORM=offscreen", "KIVO_GUI_DRIVER=1",
                      "LSAN_OPTIONS=suppressions=" + suppressions, "LD_LIBRARY_PATH=" + kivo::test::binDir()};
    }
    void TearDown() override {
        // waitpid gives 0 only for a child that still runs. One already reaped by waitProcess
        // gives -1 and is left alone, since its pid may belong to another process by now. The test
        // for pid > 0 drops failed starts: kill(-1) would signal every process it may reach.
        for (pid_t pid : started)
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        SettingsProgramFolder::TearDown();
    }
    pid_t start(const std::vector<std::string>& argv) {
        pid_t pid = spawnProcess(argv, programEnv);
        started.push_back(pid);
        return pid;
    }
    // kivoguictl's answer, or "<failed>".
    std::string ctl(const std::string& target, const std::vector<std::string>& args) {
        std::string line = shellQuoted(kivo::test::binDir() + "/kivoguictl") + " " + shellQuoted(target);
        for (const std::string& a : args) line += " " + shellQuoted(a);
        std::string out;
        // Error output is dropped and trailing newlines are cut. A command that succeeds without
        // an answer therefore gives "", which is what the tests expect of a click or a select.
        if (kivo::test::runCommand(line + " 2>/dev/null", &out) != 0) return "<failed>";
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Waits for a program's window to answer; a minute covers a busy machine's sanitized start.
    bool waitForWindow(const std::string& target, const std::string& form) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            // While the program is still starting, ctl() gives "<failed>", which counts as not
            // visible yet and leads to another try.
            if (ctl(target, {"visible", form}) == "true") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The first of the numbered controls whose caption is the one wanted, or "".
    std::string controlCaptioned(const std::string& target, const std::string& stem,
                                 const std::string& wanted) {
        // Tries the names from stem0 to stem7. A number without a control answers "<failed>",
        // which matches no wanted caption, so gaps do no harm.
        for (int i = 0; i < 8; ++i) {
            const std::string path = stem + std::to_string(i);
            if (ctl(target, {"caption", path}) == wanted) return path;
        }
        return "";
    }
    // Gives the zero-based position that "select" takes, or -1 when no item contains the piece.
    // Looking it up keeps the tests independent of how many items come before.
    int indexOfItemContaining(const std::string& target, const std::string& path, const std::string& piece) {
        std::istringstream items(ctl(target, {"items", path}));
        std::string line;
        for (int i = 0; std::getline(items, line); ++i)
            if (line.find(piece) != std::string::npos) return i;
        return -1;
    }
    // Reads the log as pairs of a name and a number and returns the first number under the name,
    // or -1 if there is none. A word where a number belongs ends the search.
    long long logged(const std::string& log, const std::string& what) {
        std::istringstream in(kivo::test::readFile(log));
        std::string name;
        unsigned long long value = 0;
        while (in >> name >> value)
            if (name == what) return static_cast<long long>(value);
        return -1;
    }

    std::vector<std::string> programEnv;
    std::vector<pid_t> started;
    // The file that exists only if the script planted beside the folder was run.
    std::string planted;
};

}  // namespace

// Follows one first run from the open viewer to the stored settings. The steps build on each
// other, so ASSERT guards those without which the rest would have no meaning, and EXPECT the plain
// results.
TEST_F(PrefsDeskEndToEnd, FirstRunClosesTheViewerSavesJapanWithItsStationsAndThenTheSoundDevice) {
    useBoards("[card]\nkind=850\n[soundcard]\nlines=line:2,mic:1\n");
    write("__Setup.ini",
          "[__Info]\nActiveProduct=KELxxx\n[KELxxx]\nbEnableType=2\nProductListOrder=1\n"
          "[RDX914]\nbEnableType=2\nProductListOrder=2\n");
    // The station table as csv writes it, in Shift_JIS.
    const std::string rows =
        "関東,東京,1,ＮＨＫ総合,NHK1|G1|;関東,東京,4,日本テレビ,NTV|;関西,大阪,4,毎日放送,MBS|";
    // Rows are split at semicolons and fields at commas, so no text in the table may contain
    // either. The result is tab-separated with CRLF line ends.
    const std::string script =
        "import csv,sys\n"
        "w=csv.writer(sys.stdout,delimiter='\\t',lineterminator='\\r\\n',quoting=csv.QUOTE_NONE,escapechar='"
        "\\\\')\n"
        "[w.writerow(r.split(',')) for r in sys.argv[1].split(';')]\n";
    ASSERT_EQ(
        0, kivo::test::runCommand("python3 -c " + shellQuoted(script) + " " + shellQuoted(rows) +
                                  " | iconv -f UTF-8 -t SHIFT_JIS > " + shellQuoted(folder + "TVPI_st.txt")));

    const std::string viewerLog = folder + "viewer.log";
    pid_t viewer = start({kivo::test::testProgram("settings_standin_viewer"), viewerLog});
    ASSERT_GT(viewer, 0);
    const auto viewerEnd = Clock::now() + std::chrono::seconds(60);
    // PrefsDesk may start only once the viewer's window can be found; otherwise it would have
    // nothing to close and the timing below would measure nothing.
    while (!FindWindowA("Tkel471BForm", "KivoKel471BMain") && Clock::now() < viewerEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(nullptr, FindWindowA("Tkel471BForm", "KivoKel471BMain"));

    pid_t prefs = start({folder + "PrefsDesk", "FirstRun"});
    ASSERT_GT(prefs, 0);
    ASSERT_TRUE(waitForWindow("TcountryForm", "countryForm"));
    // Taken after the form has answered, so polling and a slow machine can only make the measured
    // time longer. The lower bound below holds all the same.
    const long long shown = static_cast<long long>(kivo::win::clockNowMs());
    EXPECT_EQ(0, waitProcess(viewer, 30)) << "the viewer was asked to close and did";
    const long long asked = logged(viewerLog, "close_asked"), closed = logged(viewerLog, "closed");
    ASSERT_GT(asked, 0);
    // The viewer takes at least three seconds to close after the request, so PrefsDesk really has
    // to wait for it.
    ASSERT_GE(closed, asked + 3000);
    // The first sleep, the polls until the viewer went, and the last sleep.
    EXPECT_GE(shown - asked, 3500 - 50) << "shown " << shown - asked << " ms after the close request";
    EXPECT_EQ("", ctl("TcountryForm", {"boxes"})) << "the viewer went within the wait: no warning";

    const std::string product = controlCaptioned("TcountryForm", "countryForm/RadioButton", "KELxxx");
    ASSERT_FALSE(product.empty());
    // On a first run this product is not preselected and no cancel button shows, so the click that
    // follows makes the choice.
    EXPECT_EQ("false", ctl("TcountryForm", {"checked", product}));
    EXPECT_EQ("false", ctl("TcountryForm", {"visible", "countryForm/cancelButton"}));
    ASSERT_EQ("", ctl("TcountryForm", {"click", product}));
    const int japan = indexOfItemContaining("TcountryForm", "countryForm/countryComboBox", "Japan");
    ASSERT_GE(japan, 0);
    ASSERT_EQ("", ctl("TcountryForm", {"select", "countryForm/countryComboBox", std::to_string(japan)}));

    // OK opens the region form modally, so its command answers only when that form has closed.
    pid_t ok = spawnProcess(
        {kivo::test::binDir() + "/kivoguictl", "TcountryForm", "click", "countryForm/okButton"}, {});
    // This pid did not come from start(), so it is noted by hand; TearDown then ends the command
    // if an assertion leaves the test early.
    started.push_back(ok);
    ASSERT_TRUE(waitForWindow("TcountryForm", "japanForm"));
    // In the byte order of their Shift_JIS names.
    EXPECT_EQ(sjis("関西") + "\n" + sjis("関東"),
              ctl("TcountryForm", {"items", "japanForm/region1ComboBox"}));
    // Both names begin with the same two bytes, 8A D6. Then comes 90 for 関西 and 93 for 関東, so 関西
    // is listed first although its row is the table's last.
    const int kanto = indexOfItemContaining("TcountryForm", "japanForm/region1ComboBox", sjis("関東"));
    ASSERT_GE(kanto, 0);
    ASSERT_EQ("", ctl("TcountryForm", {"select", "japanForm/region1ComboBox", std::to_string(kanto)}));
    // The table has one second region for 関東, and it shows as soon as the first is selected, with
    // no pick of its own.
    EXPECT_EQ(sjis("東京"), ctl("TcountryForm", {"text", "japanForm/region2ComboBox"}));
    ASSERT_EQ("", ctl("TcountryForm", {"click", "japanForm/okButton"}));
    // Closing the region form releases the command that clicked the first OK; it is reaped here,
    // before the next program's window is awaited.
    waitProcess(ok, 60);

    // The settings window closes and audiopick starts from its folder.
    ASSERT_TRUE(waitForWindow("TPcSystemSettingForm", "PcSystemSettingForm"));
    const std::string card =
        controlCaptioned("TPcSystemSettingForm", "PcSystemSettingForm/devRadioButton", "Kivo Sound Card");
    ASSERT_FALSE(card.empty());
    ASSERT_EQ("", ctl("TPcSystemSettingForm", {"click", card}));
    const std::string line =
        controlCaptioned("TPcSystemSettingForm", "PcSystemSettingForm/srcRadioButton", "Line In");
    ASSERT_FALSE(line.empty());
    ASSERT_EQ("", ctl("TPcSystemSettingForm", {"click", line}));
    ASSERT_EQ("", ctl("TPcSystemSettingForm", {"click", "PcSystemSettingForm/okButton"}));
    // PrefsDesk stays alive until audiopick has closed, so after this wait both have finished
    // writing.
    EXPECT_EQ(0, waitProcess(prefs, 120)) << "PrefsDesk ends after audiopick";
    // "test -e" gives a nonzero status when the file is missing, which is the good outcome here.
    EXPECT_NE(0, kivo::test::runCommand("test -e " + shellQuoted(planted)))
        << "the folder's blank started another program";

    // The properties read below belong to the selected product, so the test process selects 850,
    // the product KELxxx, for itself first.
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    IHardwareProp* hw = tunerCom_getHardwareProp();
    EXPECT_STREQ("Kivo Sound Card", hw->getStringSetting(HWPARAM_SOUND_CAPTURE_DEVICE)->getValue());
    EXPECT_STREQ("Line In", hw->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE)->getValue());
    EXPECT_EQ(0, hw->getParam(HWPARAM_PCI_USB_AUDIO));
    IKivoProp* kivo = tunerCom_getKivoProp();
    EXPECT_EQ(10, kivo->getMaxPauseTimeSetting()->getValue());
    EXPECT_EQ(1000, kivo->getSystemSpaceSetting()->getValue());
    EXPECT_EQ(1, kivo->getParam(KIVOPARAM_PREFS_DESK_CONFIG));
    EXPECT_EQ(122, tunerCom_getTunerSysManager()->getHwCountryId());

    IChannelProp* air = tunerCom_getTunerSysManager()->getChannelProp(TUNER_SOURCE_AIR);
    ASSERT_NE(nullptr, air);
    const std::string sjis1 = sjis("ＮＨＫ総合");
    EXPECT_EQ(sjis1, air->getChannelName(1));
    // The stored text is the table's last column with the station's name put in front: "NHK1|G1|"
    // becomes "ＮＨＫ総合|NHK1|G1|", in Shift_JIS.
    EXPECT_EQ(sjis1 + "|NHK1|G1|", air->getChannelEpgStation(1));
    // Channel 4 is in the table twice, as NTV for 東京 and as MBS for 大阪, so NTV here shows that the
    // chosen region picked the row.
    EXPECT_NE(std::string::npos, std::string(air->getChannelEpgStation(4)).find("|NTV|"));

    // Japan's analog air plan in the system's tuning space of its dialling code: 91.25 MHz on
    // channel 1, 171.25 MHz on 4, 471.25 MHz on 13.
    const std::string space = std::string(TV_AUTO_TUNE_KEY) + "\\TS81-0";
    HKLM_RegDataRW tune(space.c_str(), 1);
    ASSERT_TRUE(tune.isOpened());
    for (auto [channel, hz] : {std::pair{"1", 91250000}, {"4", 171250000}, {"13", 471250000}}) {
        // Set to 0 in each round, so a failed read cannot pass with the previous channel's
        // frequency.
        int value = 0;
        EXPECT_TRUE(tune.readInt(channel, &value)) << channel;
        EXPECT_EQ(hz, value) << channel;
    }
    // The region pair chosen is the one stored.
    HKLM_RegDataRW suite("Software\\KIVO Devices\\RDX418\\1.00.000", 1);
    // Zeroed, so that the comparison sees an empty string if the read writes nothing.
    char region[128] = {};
    suite.readString("iEpgRegion1", region, sizeof region);
    EXPECT_EQ(sjis("関東"), std::string(region));
}

TEST_F(PrefsDeskEndToEnd, AudiopickEndsAtOnceForAProductWithoutASeparateSoundDevice) {
    useBoards("[soundcard]\nlines=line:2\n");
    // audiopick gets no argument and runs in a process of its own, so it has to learn the product
    // from the selection stored here.
    ASSERT_TRUE(tunerCom_selectHardware(600, 0));
    pid_t pick = start({folder + "audiopick"});
    EXPECT_EQ(0, waitProcess(pick, 60)) << "no window: it would wait for its user";
}

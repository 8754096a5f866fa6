// The schedule editor as a real process, driven with kivoguictl as a user would: a new reservation is
// booked and handed to the tray scheduler, by message to its running window or by starting the real
// tray, which picks it; reservation.txt is read back by Python.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>

#include "MyDebug.h"
#include "RegData.h"
#include "ReservationItemMap.h"
#include "ReservationFixture.h"
#include "ReservationTools.h"
#include "ScheduleMessages.h"
#include "TimerbookStrings.h"
#include "TrayReservation.h"
#include "TrayTestSupport.h"
#include "UiMessages.h"
#include "gui/sysutils.h"
#include "kivotest/TestEnv.h"
#include "win/message.h"
#include "win/process.h"
#include "win/window.h"

namespace fs = std::filesystem;

namespace {

// A window of another program captioned as the tray's (but of another class): it counts reloads.
class StandInTray {
  public:
    // The thread is started in the body, not in an initializer, because thread_ is declared before
    // the mutex, the condition and window_ that run() uses. The constructor returns only when
    // run() has published a window, so a test that starts the editor next has a window for it to
    // find, and the destructor has one to close.
    StandInTray() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return window_ != nullptr; });
    }
    ~StandInTray() {
        // A window can be destroyed only by the thread that made it, so the close is posted.
        // DefWindowProcA answers WM_CLOSE by destroying the window, WM_DESTROY posts the quit
        // message, GetMessageA then returns 0 and run() ends, which lets join() return.
        PostMessageA(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    // Waits for the first reload (at most `ms`); the number received.
    int waitForReload(int ms) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so a reload that came before this call is
        // counted too. On a timeout the result is 0. The wait ends at the first reload, so a later
        // one shows only if it came before the count was read.
        changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return reloads_ > 0; });
        return reloads_;
    }

  private:
    static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        // The user data is null until run() sets it, and creating the window already sends
        // messages here. Those go on to DefWindowProcA.
        auto* self = reinterpret_cast<StandInTray*>(GetWindowLongPtrA(h, GWLP_USERDATA));
        // Only a reload with both parameters zero counts. One with other values falls through to
        // the default handling, so a test that expects 1 checks the form of the message as well.
        if (self && m == WM_SCHEDULE_RELOAD && w == 0 && l == 0) {
            std::lock_guard lock(self->mutex_);
            ++self->reloads_;
            self->changed_.notify_all();
            return 0;
        }
        if (m == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(h, m, w, l);
    }
    void run() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = "TStandInTray";
        RegisterClassA(&wc);
        // The caption is the tray's but the class is its own. A search by caption alone finds this
        // window, while one by TRAY_WINDOW_CLASS and caption does not, which the first test relies
        // on at its end.
        HWND h = CreateWindowExA(0, "TStandInTray", TRAY_WINDOW_CAPTION, WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
        // This comes before window_ is published. Once the constructor has returned, a reload
        // therefore always finds its object and cannot be lost to a null pointer.
        SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            std::lock_guard lock(mutex_);
            window_ = h;
            changed_.notify_all();
        }
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    HWND window_ = nullptr;
    int reloads_ = 0;
};

// Runs the editor as a process of its own in a new program folder and reaches it through
// kivoguictl, its windows, its files and its log. SetUp must prepare the folder, time zone and
// settings before startEditor, since the child takes them over when it starts. TearDown ends what
// a test left running, also after a failed assertion.
class EditorEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        prog_ = kivo::test::makeProgramFolder();
        // Local noon or so, whatever the hour: a start two minutes ahead then never crosses midnight.
        const time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        // POSIX counts the offset in TZ positive to the west, hence the changed sign. At 20:xx UTC
        // east is -8 and TZ is "KIV8", so the local time is 12:xx; at 03:xx UTC east is 9 and TZ
        // is "KIV-9", again 12:xx. The result stays between -11 and 12.
        const int east = 12 - utc.tm_hour;
        setenv("TZ", ("KIV" + std::to_string(-east)).c_str(), 1);
        tzset();
        copyProgram(kivo::test::binDir() + "/timerbook", "timerbook");
        fs::create_directories(prog_ + "Skin/timerbook");
        for (const auto& e : fs::directory_iterator(kivo::test::binDir() + "/Skin/timerbook"))
            fs::copy_file(e.path(), prog_ + "Skin/timerbook/" + e.path().filename().string());
        // The template is stored as MPEG2 although the booking must come out as DVD. The output
        // type in reservation.txt therefore shows that the click on the DVD button took effect,
        // and was not just copied from the template.
        ReservationUiItem templateItem = channel4DvdReservation(1, 0, 60, "rec.mpg");
        templateItem.outputType = OUTPUT_TYPE_MPEG2;
        ASSERT_TRUE(
            writeReservationValue(CURRENT_ENCODER_SETTING_VALUE, formatReservationLine(&templateItem)));
        HKLM_RegDataRW key(DEBUG_REG_KEY, 0);
        ASSERT_TRUE(key.writeInt("g_EnableDebug", DEBUG_ENABLE_VALUE_1));
        ASSERT_TRUE(key.writeInt("ReservationTime", 1));
        ASSERT_TRUE(key.writeInt("TraywatchSchedule", 1));
    }
    void TearDown() override {
        // A tray started by the editor has no entry in started_, so it is found by its window and
        // asked to close.
        if (HWND tray = FindWindowA(TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION))
            PostMessageA(tray, WM_CLOSE, 0, 0);
        for (PROCESS_INFORMATION& pi : started_) {
            // A wait of 0 ms only asks whether the process has ended. One that still runs, as
            // after a failed assertion, is terminated; the handles are closed in both cases.
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        // Waits up to 10 seconds (500 times 20 ms) for the tray window to go. If it stayed, the
        // next test could take it for a tray of its own.
        for (int i = 0; i < 500 && FindWindowA(TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION); ++i) Sleep(20);
    }
    void copyProgram(const std::string& from, const std::string& name) {
        kivo::test::copyProgram(from, prog_, name);
    }
    PROCESS_INFORMATION startEditor(const std::string& argument = "") {
        // The variable is set only around CreateProcessA, so the editor inherits it and a program
        // the test starts later does not.
        setenv("KIVO_GUI_DRIVER", "1", 1);
        // CreateProcessA wants a writable command line, hence the std::string and data(). With no
        // application name the program is the first word of the line, so the path is quoted in
        // case it holds spaces.
        std::string command = "\"" + prog_ + "timerbook\"";
        if (!argument.empty()) command += " \"" + argument + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(
            CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        unsetenv("KIVO_GUI_DRIVER");
        started_.push_back(pi);
        return pi;
    }
    // Polls for at most about 30 seconds (3000 times 10 ms) and returns null after that. A null
    // caption matches any window of the class.
    static HWND waitForWindow(const char* cls, const char* caption) {
        for (int i = 0; i < 3000; ++i) {
            if (HWND h = FindWindowA(cls, caption)) return h;
            Sleep(10);
        }
        return nullptr;
    }
    static DWORD exitCodeWithin(const PROCESS_INFORMATION& pi, DWORD ms) {
        return kivo::test::exitCodeWithin(pi, ms);
    }
    // One kivoguictl command to the editor; its output.
    static std::string gui(const std::string& args, int* rc = nullptr) {
        std::string out;
        // Errors are merged into the output, so a failed command shows its message in the test's
        // report. A caller that passes rc judges the status itself; without it, any status but 0
        // fails the test.
        const int status = kivo::test::runCommand(
            "'" + kivo::test::binDir() + "/kivoguictl' TreservationDataForm " + args + " 2>&1", &out);
        if (rc != nullptr)
            *rc = status;
        else
            EXPECT_EQ(status, 0) << args << ": " << out;
        return out;
    }
    // A click whose handler opens a modal form answers when that form closes: it runs on, and the
    // test goes on once the form is there.
    void clickOpening(const std::string& path, const char* modalClass) {
        // The status is written to a temporary name and then renamed, so the file appears with its
        // content complete. The command runs in the background with its output sent to /dev/null,
        // which leaves nothing for the test to wait on here; bookOneReservation reads the status
        // later.
        const std::string status = kivo::test::freshDir("click") + "/status";
        kivo::test::runCommand("( '" + kivo::test::binDir() + "/kivoguictl' TreservationDataForm click " +
                               path + "; echo $? > '" + status + ".tmp' && mv '" + status + ".tmp' '" +
                               status + "' ) >/dev/null 2>&1 &");
        clickStatus_.push_back(status);
        EXPECT_NE(waitForWindow(modalClass, nullptr), nullptr) << path;
    }
    // New, the start a minute later twice by the Up key, Next, DVD, OK, and OK in the main window.
    void bookOneReservation() {
        clickOpening("TreservationDataForm/newReservationButton", "TReservationForm");
        gui("key TReservationForm/startDateTime 0x26");
        gui("key TReservationForm/startDateTime 0x26");
        clickOpening("TReservationForm/nextButton", "TReservNextForm");
        gui("click TReservNextForm/dvdRadioButton");
        gui("click TReservNextForm/okMMBitmapButton");
        EXPECT_EQ(gui("items TreservationDataForm/ListView1"), "1\n");
        // The clicks that opened the two pages have their answers once the pages are closed.
        for (const std::string& status : clickStatus_) {
            std::string code;
            // Each answer gets up to 40 seconds (4000 times 10 ms). An empty string means the
            // status file is not there yet.
            for (int i = 0; i < 4000 && code.empty(); ++i) {
                code = kivo::test::readFile(status);
                if (code.empty()) Sleep(10);
            }
            EXPECT_EQ(code, "0\n");
        }
        // The editor ends with this click, and may be gone before it answers.
        int rc = 0;
        // Taking the status in rc keeps a lost answer from failing the test. Whether the editor
        // ended properly is checked by the tests through its exit code.
        gui("click TreservationDataForm/okButton", &rc);
    }
    // The schedule as Python's re.findall pairs its fields; every line must end in CR LF.
    std::vector<std::vector<std::string>> schedule() {
        const std::string raw = kivo::test::readFile(prog_ + RESERVATION_FILE_NAME);
        EXPECT_GE(raw.size(), 2u);
        EXPECT_EQ(raw.substr(raw.size() - 2), "\r\n");
        return kivo::test::pythonFields(prog_ + RESERVATION_FILE_NAME);
    }
    // Compares the target of each /proc/<pid>/exe link with the full path, so a copy of the same
    // program in another folder does not count. Entries that are not processes, or whose link
    // cannot be read, give no positive length and are passed over.
    static bool programRunning(const std::string& path) {
        bool found = false;
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                char exe[4096] = {};
                const std::string link = std::string("/proc/") + e->d_name + "/exe";
                // readlink adds no terminating zero, so the string is built from the returned
                // length.
                const ssize_t n = readlink(link.c_str(), exe, sizeof exe - 1);
                if (n > 0 && fs::path(std::string(exe, static_cast<size_t>(n))) == fs::path(path))
                    found = true;
            }
            closedir(d);
        }
        return found;
    }

    // Ends in a slash, as file names are appended to it directly.
    std::string prog_;
    std::vector<PROCESS_INFORMATION> started_;
    std::vector<std::string> clickStatus_;
};

// The booked reservation: a DVD recording of the template's channel, starting within the next few minutes.
void expectBookedReservation(const std::vector<std::string>& fields, double bookedAt) {
    // This stops the function on a short record, before the fields up to index 30 are read.
    ASSERT_EQ(fields.size(), 40u);
    EXPECT_EQ(fields[3], "4");  // channel
    EXPECT_EQ(fields[4], std::to_string(RECORD_MODE_SPECIFY_DATE));
    EXPECT_EQ(fields[11], std::to_string(OUTPUT_TYPE_DVD));
    EXPECT_EQ(fields[30], "1");  // enabled
    const double start = std::atof(fields[8].c_str()), stop = std::atof(fields[9].c_str());
    // The next whole minute, moved on by two minutes.
    EXPECT_GT(start - bookedAt, 2 * kivo::test::kMinute);
    // bookedAt is taken before the editor starts. With the dialog opened at 12:00:20 the next
    // whole minute is 12:01, and two Up keys make it 12:03, which is 2 minutes 40 seconds ahead.
    // That distance lies between 2 and 3 minutes, and the limit of 4 leaves a minute for starting
    // the editor.
    EXPECT_LT(start - bookedAt, 4 * kivo::test::kMinute);
    EXPECT_NEAR(stop - start, kivo::test::kMinute, 1e-6);
    // The default file name is the start as month, day, hour and minute: a start on 5 May at 12:03
    // gives 05051203.mpg.
    EXPECT_EQ(fields[10], kivo::vcl::FormatDateTime("mmddhhnn", start) + ".mpg");
}

TEST_F(EditorEndToEnd, OkSavesTheBookedReservationAndTellsTheRunningTrayWindow) {
    copyProgram(kivo::test::binDir() + "/traywatch", "traywatch");
    StandInTray tray;
    const double bookedAt = kivo::vcl::Now();
    const PROCESS_INFORMATION editor = startEditor();
    ASSERT_NE(waitForWindow(EDITOR_WINDOW_CLASS, EDITOR_WINDOW_CAPTION), nullptr);
    bookOneReservation();
    EXPECT_EQ(exitCodeWithin(editor, 30000), 0u);
    EXPECT_EQ(tray.waitForReload(20000), 1);
    const auto records = schedule();
    ASSERT_EQ(records.size(), 1u);
    expectBookedReservation(records[0], bookedAt);
    // The window was there: the tray program was not started.
    EXPECT_FALSE(programRunning(prog_ + "traywatch"));
    EXPECT_EQ(FindWindowA(TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION), nullptr);
}

// No window carries the tray's caption here, so OK has to start the program. The schedule is read
// and checked first, then the tray's log must show the same start time, which ties the file to
// what the tray made of it.
TEST_F(EditorEndToEnd, WithoutATrayOkStartsTheTrayWhichPicksTheBookedReservation) {
    copyProgram(kivo::test::binDir() + "/traywatch", "traywatch");
    const std::string debugLog = kivo::test::testDir() + "/debug.log";
    const double bookedAt = kivo::vcl::Now();
    const PROCESS_INFORMATION editor = startEditor();
    ASSERT_NE(waitForWindow(EDITOR_WINDOW_CLASS, EDITOR_WINDOW_CAPTION), nullptr);
    bookOneReservation();
    EXPECT_EQ(exitCodeWithin(editor, 30000), 0u);
    const auto records = schedule();
    ASSERT_EQ(records.size(), 1u);
    expectBookedReservation(records[0], bookedAt);
    ASSERT_NE(waitForWindow(TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION), nullptr) << "the tray was not started";
    // The tray's own lines: the schedule it read, and the wait for the booked start.
    const std::string picked = "Schedule List Start Time = " +
                               kivo::vcl::FormatDateTime("mm:dd:hh:nn:ss", std::atof(records[0][8].c_str()));
    bool seen = false;
    // The tray writes its log in its own time, so the file is read again for up to about 20
    // seconds until both lines are in it.
    for (int i = 0; i < 1000 && !seen; ++i) {
        const std::string log = kivo::test::readFile(debugLog);
        seen = log.find(picked) != std::string::npos &&
               log.find("*********** WaitStartKel471App_0 ************") != std::string::npos;
        if (!seen) Sleep(20);
    }
    EXPECT_TRUE(seen) << kivo::test::readFile(debugLog);
}

// The second process must end by itself with code 0 while the first goes on running, and its log
// line must name the file it did not import.
TEST_F(EditorEndToEnd, ASecondStartWithAFileSaysSoAndBringsTheOpenEditorForward) {
    const PROCESS_INFORMATION first = startEditor();
    ASSERT_NE(waitForWindow(EDITOR_WINDOW_CLASS, EDITOR_WINDOW_CAPTION), nullptr);
    const std::string file = kivo::test::freshDir("download") + "/program.tvp";
    kivo::test::writeFile(file, "<station>ABC</station>\n");
    {
        // The block closes the key before the second editor starts.
        HKLM_RegDataRW key(DEBUG_REG_KEY, 0);
        ASSERT_TRUE(key.writeInt("TreservationDataForm", 1));
    }
    const PROCESS_INFORMATION second = startEditor(file);
    // Headless, its box is answered by its default button.
    EXPECT_EQ(exitCodeWithin(second, 30000), 0u);
    EXPECT_EQ(exitCodeWithin(first, 0), static_cast<DWORD>(STILL_ACTIVE));
    const std::string log = kivo::test::readFile(kivo::test::testDir() + "/debug.log");
    EXPECT_NE(log.find("editor already open: " + file + " not imported"), std::string::npos) << log;
    gui("click TreservationDataForm/cancelButton");
    EXPECT_EQ(exitCodeWithin(first, 30000), 0u);
    // After Cancel the schedule may be missing or empty, but must hold no reservation.
    EXPECT_FALSE(fs::exists(prog_ + RESERVATION_FILE_NAME) &&
                 !kivo::test::readFile(prog_ + RESERVATION_FILE_NAME).empty());
}

// The dialog opens from the command line here, so it is waited for before the main window. Its
// title must begin with the template's channel, 4, and hold nothing of the file; closing it leaves
// the list empty and the download unchanged.
TEST_F(EditorEndToEnd, WithoutTheDecryptionComponentAProgramFileOpensTheDialogAsNewDoes) {
    const std::string file = kivo::test::freshDir("download") + "/program.tvp";
    const std::string download = "<station>ABC</station>\n<program-title>News</program-title>\n";
    kivo::test::writeFile(file, download);
    const PROCESS_INFORMATION editor = startEditor(file);
    ASSERT_NE(waitForWindow("TReservationForm", nullptr), nullptr);
    const std::string title = gui("text TReservationForm/programNameEdit");
    EXPECT_EQ(title.find("News"), std::string::npos) << title;
    EXPECT_EQ(title.rfind("CH4_", 0), 0u) << title;
    gui("click TReservationForm/MMBitmapButton1");
    ASSERT_NE(waitForWindow(EDITOR_WINDOW_CLASS, EDITOR_WINDOW_CAPTION), nullptr);
    EXPECT_EQ(gui("items TreservationDataForm/ListView1"), "");
    gui("click TreservationDataForm/cancelButton");
    EXPECT_EQ(exitCodeWithin(editor, 30000), 0u);
    EXPECT_EQ(kivo::test::readFile(file), download);
}

}  // namespace

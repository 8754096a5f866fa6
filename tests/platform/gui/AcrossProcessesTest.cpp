// Another process finds a form, posts and sends to its message map, and drives it with kivoguictl.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "GuiTestUtil.h"
#include "win/message.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/window.h"

namespace {

struct ProbeProcess {
    PROCESS_INFORMATION pi{};
    HWND form = nullptr;
    bool start() {
        std::string cmd = "\"" + kivo::test::testProgram("gui_probe_app") + "\"";
        setenv("KIVO_GUI_DRIVER", "1", 1);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        BOOL ok = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        unsetenv("KIVO_GUI_DRIVER");
        if (!ok) return false;
        // The program lists its form once it has started.
        for (int i = 0; i < 1000 && !form; ++i) {
            form = FindWindowA("TProbeMain", "Probe Main");
            if (!form) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return form != nullptr;
    }
    // kivoguictl's name for the program: its process id.
    std::string target() const {
        DWORD pid = 0;
        GetWindowThreadProcessId(form, &pid);
        return std::to_string(pid);
    }
    ~ProbeProcess() {
        if (!pi.hProcess) return;
        if (form && IsWindow(form)) PostMessageA(form, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
};

int ctl(const std::string& args, std::string* out = nullptr) {
    std::string o;
    int rc = kivo::test::runCommand("'" + kivo::test::binDir() + "/kivoguictl' " + args + " 2>&1", &o);
    if (out) *out = o;
    return rc;
}

TEST(GuiAcrossProcesses, AnotherProcessFindsTheFormAndItsMapKnowsWhereMessagesCameFrom) {
    ProbeProcess p;
    ASSERT_TRUE(p.start());
    EXPECT_EQ(SendMessageA(p.form, WM_USER + 5, 3, 0), 33);
    std::string out;
    ASSERT_EQ(ctl("TProbeMain caption ProbeMain/Label1", &out), 0) << out;
    EXPECT_EQ(out, "other:3\n");
    ASSERT_TRUE(PostMessageA(p.form, WM_USER + 5, 4, 0));
    for (int i = 0; i < 200 && out != "other:4\n"; ++i) {
        ctl("TProbeMain caption ProbeMain/Label1", &out);
        if (out != "other:4\n") std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(out, "other:4\n");
}

TEST(GuiAcrossProcesses, KivoguictlClicksAnswersBoxesAndGrabs) {
    ProbeProcess p;
    ASSERT_TRUE(p.start());
    std::string target = p.target(), out;
    ASSERT_EQ(ctl(target + " click ProbeMain/Button1", &out), 0) << out;
    ASSERT_EQ(ctl(target + " click ProbeMain/Button1", &out), 0) << out;
    ASSERT_EQ(ctl(target + " caption ProbeMain/Label1", &out), 0);
    EXPECT_EQ(out, "clicked 2\n");
    // A box answered from here.
    ASSERT_EQ(ctl(target + " answer 7", &out), 0) << out;
    ASSERT_EQ(ctl(target + " click ProbeMain/Button2", &out), 0) << out;
    ASSERT_EQ(ctl(target + " caption ProbeMain/Label1", &out), 0);
    EXPECT_EQ(out, "answer 7\n");
    ASSERT_EQ(ctl(target + " boxes", &out), 0);
    EXPECT_NE(out.find("Probe\tKeep the recording?"), std::string::npos) << out;
    // The grab as the program draws it.
    std::string png = kivo::test::freshDir("remote_shot") + "/probe.png";
    ASSERT_EQ(ctl(target + " screenshot ProbeMain '" + png + "'", &out), 0) << out;
    guitest::Rgb img = guitest::decodeWithFfmpeg(png);
    EXPECT_EQ(img.width, 240);
    EXPECT_EQ(img.height, 160);
    if (img.width == 240) EXPECT_EQ(img.at(40, 100), 0x0000FFu);
    // Bad commands and unknown controls fail.
    EXPECT_NE(ctl(target + " click ProbeMain/NoSuch", &out), 0);
    EXPECT_NE(ctl(target + " frobnicate", &out), 0);
    EXPECT_NE(ctl("TNoSuchForm caption X", &out), 0);
}

// Polls the control's caption until it is `want` (a click's reply may come before the modal form
// that it opened has returned to its caller).
bool waitForCaption(const std::string& target, const std::string& path, const std::string& want) {
    std::string out;
    for (auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < std::chrono::seconds(60);
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        if (ctl(target + " caption " + path, &out) == 0 && out == want + "\n") return true;
    ADD_FAILURE() << path << " is \"" << out << "\", not \"" << want << "\"";
    return false;
}

// A click whose handler runs a modal form is answered as that form opens; the form is then driven
// from here, also a form opened modally from inside it.
TEST(GuiAcrossProcesses, AClickIsAnsweredOnceItsHandlerOpensAModalForm) {
    ProbeProcess p;
    ASSERT_TRUE(p.start());
    std::string target = p.target(), out;
    ASSERT_EQ(ctl(target + " click ProbeMain/Button3", &out), 0) << out;
    ASSERT_EQ(ctl(target + " visible ProbeModal", &out), 0) << out;
    EXPECT_EQ(out, "true\n");
    ASSERT_EQ(ctl(target + " click ProbeModal/NestedButton", &out), 0) << out;
    ASSERT_EQ(ctl(target + " visible ProbeInner", &out), 0) << out;
    EXPECT_EQ(out, "true\n");
    ASSERT_EQ(ctl(target + " click ProbeInner/OkButton", &out), 0) << out;
    ASSERT_TRUE(waitForCaption(target, "ProbeModal/Label", "inner 6"));
    ASSERT_EQ(ctl(target + " click ProbeModal/OkButton", &out), 0) << out;
    ASSERT_TRUE(waitForCaption(target, "ProbeMain/Label1", "modal 1"));
    // A click that opens nothing is still answered after its handler.
    ASSERT_EQ(ctl(target + " click ProbeMain/Button1", &out), 0) << out;
    ASSERT_EQ(ctl(target + " caption ProbeMain/Label1", &out), 0);
    EXPECT_EQ(out, "clicked 1\n");
}

}  // namespace

namespace {

// The other process's window list follows each change at once: new, renamed and destroyed
// windows, a few changes and many (the list is then written whole again).
TEST(GuiAcrossProcesses, ChangesToAnotherProcesssWindowsAreSeenAsSoonAsItsCallReturns) {
    ProbeProcess probe;
    ASSERT_TRUE(probe.start());
    for (int n : {3, 40, 900}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(SendMessageA(probe.form, WM_USER + 6, static_cast<WPARAM>(n), 0), n);
        std::string caption = "Probe Renamed " + std::to_string(n);
        EXPECT_EQ(FindWindowA("TProbeMain", caption.c_str()), probe.form);
        EXPECT_EQ(FindWindowA("TProbeMain", "Probe Main"), nullptr);
        EXPECT_EQ(FindWindowExA(probe.form, nullptr, "Static", "c0"), nullptr);  // made and destroyed
        HWND last = FindWindowExA(probe.form, nullptr, "Static", ("c" + std::to_string(n - 1)).c_str());
        ASSERT_NE(last, nullptr);
        char text[32] = {};
        GetWindowTextA(last, text, sizeof text);
        EXPECT_EQ(text, "c" + std::to_string(n - 1));
    }
}

}  // namespace

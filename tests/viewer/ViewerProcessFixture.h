// What the viewer's process tests share: programs of the build started as real processes on the
// test's private machine, driven and read through kivoguictl, pictures decoded by ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/window.h"

namespace viewertest {

// Decoded pixels of a picture file, through ffmpeg (pix is "rgba", "rgb24" or "gray").
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::string bytes;
    const uint8_t* at(int x, int y) const {
        return reinterpret_cast<const uint8_t*>(bytes.data()) +
               (static_cast<size_t>(y) * width + x) * channels;
    }
};

inline std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

inline Picture decodePicture(const std::string& file, const char* pix) {
    Picture p;
    std::string size;
    kivo::test::runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + file + "'",
        &size);
    if (std::sscanf(size.c_str(), "%d,%d", &p.width, &p.height) != 2) return p;
    p.channels = std::string(pix) == "rgba" ? 4 : std::string(pix) == "rgb24" ? 3 : 1;
    const std::string raw = kivo::test::freshDir("pixels") + "/picture.raw";
    if (kivo::test::runCommand("ffmpeg -v error -i '" + file + "' -frames:v 1 -f rawvideo -pix_fmt " + pix +
                               " '" + raw + "'") != 0)
        return Picture{};
    p.bytes = kivo::test::readFile(raw);
    if (p.bytes.size() != static_cast<size_t>(p.width) * p.height * p.channels) return Picture{};
    return p;
}

inline std::string probe(const std::string& file, const std::string& entries,
                         const std::string& streams = "") {
    std::string out;
    kivo::test::runCommand("ffprobe -v error" + (streams.empty() ? "" : " -select_streams " + streams) +
                               " -show_entries " + entries + " -of default=nw=1:nk=1 '" + file + "'",
                           &out);
    return trimmed(out);
}

class ProgramProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        bin_ = kivo::test::binDir() + "/";
        // What fontconfig keeps until exit is not the programs' leak (sanitizer builds).
        const std::string suppressions = kivo::test::testDir() + "/lsan.supp";
        kivo::test::writeFile(suppressions, "leak:libfontconfig.so\n");
        setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
        setenv("KIVO_GUI_DRIVER", "1", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const char* drive = std::getenv("KIVO_DRIVE_C");
        ASSERT_NE(drive, nullptr);
        driveC_ = drive;
        // The machine as the installer leaves it: time-shift filters registered, decoders chosen.
        ASSERT_EQ(kivo::test::runCommand("'" + bin_ + "kivo-viewer-setup'"), 0);
    }
    void TearDown() override {
        for (PROCESS_INFORMATION& pi : started_) {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0 && closeViewer(pi)) {
                // Closed as a user closes it, the viewer shuts the engine down and ends cleanly.
                EXPECT_EQ(exitCodeWithin(pi, 60000), 0u) << "the viewer did not end cleanly";
            }
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    // Posts WM_CLOSE to the viewer's window when that process owns it.
    static bool closeViewer(const PROCESS_INFORMATION& pi) {
        HWND w = viewerWindow();
        DWORD owner = 0;
        if (w) GetWindowThreadProcessId(w, &owner);
        return owner == pi.dwProcessId && PostMessageA(w, WM_CLOSE, 0, 0);
    }

    PROCESS_INFORMATION start(const std::string& program, const std::string& arguments = "") {
        std::string command = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(
            CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            << command;
        started_.push_back(pi);
        return pi;
    }
    static DWORD exitCodeWithin(const PROCESS_INFORMATION& pi, DWORD ms) {
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
    // Polls until `done` holds; the limit only ends a test that would otherwise hang.
    static bool waitUntil(const std::function<bool()>& done, int seconds = 90) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (done()) return true;
            Sleep(100);
        }
        return done();
    }
    static HWND viewerWindow() { return FindWindowA("Tkel471BForm", "KivoKel471BMain"); }
    static DWORD viewerPid() {
        DWORD pid = 0;
        if (HWND w = viewerWindow()) GetWindowThreadProcessId(w, &pid);
        return pid;
    }
    // kivoguictl's answer for the viewer, or "error: ..." when the command failed.
    std::string ctl(const std::string& arguments, DWORD pid = 0) {
        std::string out;
        const int rc = kivo::test::runCommand(
            "'" + bin_ + "kivoguictl' " + std::to_string(pid ? pid : viewerPid()) + " " + arguments + " 2>&1",
            &out);
        return rc == 0 ? trimmed(out) : "error: " + trimmed(out);
    }
    // The viewer up with the engine idle on the board (Play enabled only then).
    PROCESS_INFORMATION startViewer(const std::string& arguments = "") {
        PROCESS_INFORMATION pi = start(bin_ + "kel471B", arguments);
        EXPECT_TRUE(waitUntil([] { return viewerWindow() != nullptr; })) << "no viewer window";
        EXPECT_TRUE(waitUntil([&] { return ctl("enabled Tkel471BForm/PlayBut") == "true"; }))
            << "the engine did not come up";
        return pi;
    }
    // Clicks until the state the check waits for comes (a key that meets a busy engine is dropped).
    bool clickUntil(const std::string& path, const std::function<bool()>& done) {
        for (int i = 0; i < 10; ++i) {
            ctl("click " + path);
            if (waitUntil(done, 10)) return true;
        }
        return false;
    }
    std::string recordFile() const { return driveC_ + "/KivoRecord/Rec.mpg"; }

    std::string bin_;
    std::string driveC_;
    std::vector<PROCESS_INFORMATION> started_;
};

}  // namespace viewertest

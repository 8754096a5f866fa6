// What the tray scheduler's tests share: a stand-in viewer window on its own thread that records the
// tray's start messages, and schedule files written from records.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ReservationItemMap.h"
#include "ReservationTools.h"
#include "UiMessages.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/message.h"
#include "win/process.h"
#include "win/sync.h"
#include "win/window.h"

namespace kivo::test {

// The viewer's main window as the tray finds it, on a thread of its own. On each start message it
// reads NextScheduleItem, as the viewer does, and acknowledges when told to.
class StandInViewer {
  public:
    struct StartMessage {
        DWORD tick;
        HWND tray;
        LPARAM tag;
        std::string line;  // NextScheduleItem as it was read
    };

    explicit StandInViewer(bool acknowledge) : acknowledge_(acknowledge) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return window_ != nullptr; });
    }
    ~StandInViewer() {
        PostMessageA(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    StandInViewer(const StandInViewer&) = delete;
    StandInViewer& operator=(const StandInViewer&) = delete;

    HWND window() const { return window_; }
    void setAcknowledge(bool a) { acknowledge_ = a; }
    std::vector<StartMessage> starts() {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    // Returns once the window has handled everything posted to it before.
    void sync() {
        std::unique_lock lock(mutex_);
        const int wanted = ++syncsAsked_;
        PostMessageA(window_, SYNC_MESSAGE, 0, 0);
        changed_.wait(lock, [&] { return syncsDone_ >= wanted; });
    }

  private:
    static constexpr UINT SYNC_MESSAGE = WM_APP + 1;

    static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<StandInViewer*>(GetWindowLongPtrA(h, GWLP_USERDATA));
        if (self && self->handle(m, w, l)) return 0;
        if (m == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(h, m, w, l);
    }
    bool handle(UINT m, WPARAM w, LPARAM l) {
        if (m == WM_SCHEDULE_START_RECORD) {
            std::string line;
            readReservationValue(NEXT_SCHEDULE_ITEM_VALUE, &line);
            {
                std::lock_guard lock(mutex_);
                starts_.push_back({GetTickCount(), reinterpret_cast<HWND>(w), l, line});
            }
            if (acknowledge_ && l == SCHEDULE_START_MAGIC)
                PostMessageA(reinterpret_cast<HWND>(w), WM_SCHEDULE_TRAY_CMD, 1, 1);
            return true;
        }
        if (m == SYNC_MESSAGE) {
            std::lock_guard lock(mutex_);
            ++syncsDone_;
            changed_.notify_all();
            return true;
        }
        return false;
    }
    void run() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = "Tkel471BForm";
        RegisterClassA(&wc);
        HWND h = CreateWindowExA(0, "Tkel471BForm", "KivoKel471BMain", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
        SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            std::lock_guard lock(mutex_);
            window_ = h;
            changed_.notify_all();
        }
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    }

    std::atomic<bool> acknowledge_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    HWND window_ = nullptr;
    std::vector<StartMessage> starts_;
    int syncsAsked_ = 0;
    int syncsDone_ = 0;
};

// A fresh folder for copies of the build's programs. The copies find the build's libraries as the programs
// in bin/ do beside them; what fontconfig and libdbus (Qt's X platform) keep until exit is not their leak
// (sanitizer builds).
inline std::string makeProgramFolder() {
    const std::string folder = freshDir("prog") + "/";
    setenv("LD_LIBRARY_PATH", binDir().c_str(), 1);
    const std::string suppressions = folder + "lsan.supp";
    writeFile(suppressions, "leak:libfontconfig.so\nleak:libdbus-1.so\n");
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
    return folder;
}

// A program copied into the folder under a name of its own, executable.
inline void copyProgram(const std::string& from, const std::string& folder, const std::string& name) {
    std::filesystem::copy_file(from, folder + name, std::filesystem::copy_options::overwrite_existing);
    chmod((folder + name).c_str(), 0755);
}

// The process's exit code once it has ended within ms, else STILL_ACTIVE.
inline DWORD exitCodeWithin(const PROCESS_INFORMATION& pi, DWORD ms) {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
}

// reservation.txt in the folder, one line per record.
inline void writeSchedule(const std::string& folder, const std::vector<ReservationUiItem>& items) {
    std::string text;
    for (const ReservationUiItem& item : items) text += formatReservationLine(&item) + "\r\n";
    writeFile(folder + "/" + RESERVATION_FILE_NAME, text);
}

}  // namespace kivo::test

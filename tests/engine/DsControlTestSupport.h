// Helpers of the graph controller's tests: the controller opened up for checks, the viewer's owner
// window collecting video-window news, and a media control that counts what it is asked.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "DsControl.h"
#include "EngineCodes.h"
#include "IMyMediaControl.h"

namespace dsctltest {

class OpenDsControl : public DsControl {
  public:
    using DsControl::checkRecordSpace;
    using DsControl::checkTimeShiftSpace;
    using DsControl::DsControl;
    using DsControl::isGrabberReady;
    using DsControl::mainGraph;
    using DsControl::periodicCount;
    using DsControl::sinkGraph;
    using DsControl::sourceRunMode;
    using DsControl::videoWindow;
    // The media control slot that the device strategy fills.
    IMyMediaControl*& mediaControl() { return mediaCtl_; }
};

// Counts calls; deleted by the controller's teardown as playctl's controls are.
class CountingMediaControl final : public MyMediaControlBase {
  public:
    explicit CountingMediaControl(std::atomic<int>* deleted = nullptr) : deleted_(deleted) {}
    ~CountingMediaControl() override {
        if (deleted_ != nullptr) ++*deleted_;
    }
    bool run() override { return ++runs, true; }
    bool runAgain() override { return ++runAgains, true; }
    bool pause() override { return ++pauses, true; }
    bool resume() override { return ++resumes, true; }
    bool stop() override { return ++stops, true; }
    bool stopMainGraph() override { return true; }
    bool stopSinkGraph() override { return true; }
    bool pauseMainGraph() override { return true; }
    bool pauseSinkGraph() override { return true; }
    bool runMainGraph() override { return true; }
    bool runSinkGraph() override { return true; }
    void refresh() override { ++refreshes; }

    int runs = 0, runAgains = 0, pauses = 0, resumes = 0, stops = 0, refreshes = 0;

  private:
    std::atomic<int>* deleted_;
};

// A top-level window of the test's thread, as the viewer's video window is.
class OwnerWindow {
  public:
    OwnerWindow() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "DsControlTestOwner";
        RegisterClassA(&wc);
        hwnd_ = CreateWindowExA(0, "DsControlTestOwner", "Owner", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                nullptr, nullptr, nullptr, nullptr);
    }
    ~OwnerWindow() {
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    HWND handle() const { return hwnd_; }

    // The WM_VIDEO_WINDOW_NOTIFY messages posted since the last call, as (wParam, lParam).
    std::vector<std::pair<WPARAM, LPARAM>> takeNotices() {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        MSG msg{};
        while (PeekMessageA(&msg, hwnd_, WM_VIDEO_WINDOW_NOTIFY, WM_VIDEO_WINDOW_NOTIFY, PM_REMOVE))
            out.emplace_back(msg.wParam, msg.lParam);
        return out;
    }

  private:
    HWND hwnd_ = nullptr;
};

inline std::string classOf(HWND w) {
    char text[128] = {};
    GetClassNameA(w, text, sizeof text);
    return text;
}

inline std::string captionOf(HWND w) {
    char text[128] = {};
    GetWindowTextA(w, text, sizeof text);
    return text;
}

}  // namespace dsctltest

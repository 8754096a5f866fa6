// FM scan time on the real clock: the player window's seek from 87.50 MHz up to the air's first
// station against a bare loop over the same frequencies through the same tuner calls (tune, settle,
// up to five readings) in the same run; and the display timer's median handler time while listening.
//
// Usage: bench_radio_scan [settling ms]   (default: the tuner's own, 100 ms on the heron board; a
// reading during the tuner's own settling time fails, so a shorter wait finds no station)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <mfc.h>
// The forms library's message-map macros give way to the class library's.
#undef BEGIN_MESSAGE_MAP
#undef END_MESSAGE_MAP

#include "BenchMachine.h"
#include "Movie.h"
#include "PlayerDlg.h"
#include "TunelyApp.h"
#include "TunelyTrace.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kStart = 87500000, kStep = 50000;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void pumpOnce(DWORD waitMs) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, waitMs, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The seek's own measuring rule, without the window, its thread or its messages.
DWORD bareScan(CMovie* movie, DWORD settleMs, int* steps) {
    DWORD f = kStart, peak = 0, peakFreq = 0;
    movie->SetFrequency(f);
    *steps = 0;
    while (f < 108000000) {
        f += kStep;
        movie->SetFrequency(f);
        Sleep(settleMs);
        DWORD s = 0;
        for (int left = 5; left > 0; --left) {
            Sleep(10);
            DWORD reading = 0;
            if (!movie->GetSignalStrength(&reading) || reading == 0) break;
            s = 2 * s / 3 + reading / 3;
        }
        ++*steps;
        if (s > peak) {
            peak = s;
            peakFreq = f;
        } else if (s < peak) {
            return f - peakFreq <= kStep ? peakFreq : (f + kStep + peakFreq) / 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    DWORD settle = argc > 1 ? static_cast<DWORD>(std::max(1, std::atoi(argv[1]))) : 0;
    const std::string dir = makeBenchMachine("kivo-bench-scan");
    if (dir.empty()) return 1;
    setenv("KIVO_AUDIO_OUT", (dir + "/heard.wav").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TunelyTraceInit(nullptr);
    int result = 0;
    {
        CTunelyApp app;
        if (app.EnumVideoDevices() == 0) {
            std::fprintf(stderr, "no radio device\n");
            return 1;
        }
        app.EnumAudioDevices();
        app.LoadSettings();
        std::wstring path = app.m_szDeviceName;
        app.SelectDevice(path);
        app.m_dwStepFreq = kStep;
        app.m_dwFrequency = kStart;
        RegisterPlayerResources();
        CSkinLayout layout;
        const std::string skin = std::string(KIVO_BIN_DIR) + "/Skins/default";
        layout.Load(std::wstring(skin.begin(), skin.end()), L"layout.xml");
        CPlayerDlg dlg(&layout, nullptr);
        if (!app.m_pMovie || !dlg.Create(IDD_PLAYER)) {
            std::fprintf(stderr, "the player window failed\n");
            return 1;
        }
        CMovie* movie = app.m_pMovie;
        for (auto t = Clock::now(); movie->GetState() != State_Running && msSince(t) < 60000;) pumpOnce(10);
        if (settle)
            movie->m_TunerModeCaps.SettlingTime = settle;
        else
            settle = movie->m_TunerModeCaps.SettlingTime;

        // The window's seek, as a released TUNE_UP starts it.
        dlg.TuneTo(kStart);
        auto t = Clock::now();
        app.m_nSearchMode = SEARCH_SEEK_UP;
        SetEvent(dlg.m_hSearchEvent);
        while (app.m_nSearchMode != SEARCH_IDLE && msSince(t) < 120000) pumpOnce(1);
        const double seek = msSince(t);
        pumpOnce(0);
        const DWORD found = app.m_dwFrequency;

        int steps = 0;
        t = Clock::now();
        const DWORD bareFound = bareScan(movie, settle, &steps);
        const double bare = msSince(t);
        dlg.TuneTo(found);

        // The display timer while listening: the handler alone, 300 times.
        std::vector<double> handler;
        for (int i = 0; i < 300; ++i) {
            pumpOnce(0);
            t = Clock::now();
            dlg.SendMessage(WM_TIMER, 257, 0);
            handler.push_back(msSince(t) * 1000.0);
        }
        std::sort(handler.begin(), handler.end());
        std::printf("seek 87.50 MHz -> %.2f MHz in %.1f ms; bare loop -> %.2f MHz, %d steps, in %.1f ms; "
                    "ratio %.3f (goal <= 1.1); settling %u ms\n",
                    found / 1e6, seek, bareFound / 1e6, steps, bare, bare > 0 ? seek / bare : 0.0, settle);
        std::printf("display timer handler while listening: median %.1f us over %zu calls\n",
                    handler[handler.size() / 2], handler.size());
        if (found != bareFound) result = 2;
        dlg.DestroyWindow();
    }
    TraceUninit();
    CoUninitialize();
    std::filesystem::remove_all(dir);
    return result;
}

// The new-hardware wizard the machine starts for a device without a driver: its dialog, captioned
// with newdev.dll's string, and its balloon; it ends when the dialog is closed or cancelled, and,
// started for a board, once that board has its driver or is gone.
#include <sys/stat.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "boards/DriverTable.h"
#include "boards/Machine.h"
#include "gui/resources.h"
#include "win/files.h"
#include "win/process.h"

namespace {

constexpr UINT_PTR kBoardCheck = 1;
WNDPROC g_dialogProc = nullptr;
std::shared_ptr<kivo::boards::Board> g_board;

void end(HWND h) {
    DestroyWindow(h);
    PostQuitMessage(0);
}

bool boardStillWaits() {
    // A machine torn down (its folder gone) has no board left to wait for.
    struct stat st {};
    if (::stat(kivo::boards::Machine::instance().folder().c_str(), &st) != 0) return false;
    return kivo::boards::boardLacksDriver(g_board);
}

LRESULT CALLBACK wizardProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE || (msg == WM_COMMAND && LOWORD(w) == IDCANCEL)) {
        end(h);
        return 0;
    }
    if (msg == WM_TIMER && w == kBoardCheck) {
        if (!boardStillWaits()) end(h);
        return 0;
    }
    return CallWindowProcA(g_dialogProc, h, msg, w, l);
}

}  // namespace

int main() {
    std::vector<std::string> arguments = kivo::win::commandLineArguments();
    if (arguments.size() > 1) {
        g_board = kivo::boards::Machine::instance().board(arguments[1]);
        if (!g_board || !kivo::boards::boardLacksDriver(g_board)) return 0;
    }
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, sizeof windows);
    HMODULE newdev = LoadLibraryA((std::string(windows) + "\\System32\\newdev.dll").c_str());
    char caption[261] = {};
    if (!newdev || LoadStringA(newdev, kivo::gui::kNewHardwareWizardCaptionId, caption, 260) == 0) return 1;
    HWND wizard = CreateWindowExA(0, "#32770", caption, WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 500, 360,
                                  nullptr, nullptr, nullptr, nullptr);
    HWND balloon = CreateWindowExA(0, "tooltips_class32", "", WS_POPUP | WS_VISIBLE, 600, 500, 200, 60, nullptr,
                                   nullptr, nullptr, nullptr);
    if (!wizard || !balloon) return 1;
    g_dialogProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(wizard, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&wizardProc)));
    if (g_board) SetTimer(wizard, kBoardCheck, 500, nullptr);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (IsWindow(balloon)) DestroyWindow(balloon);
    FreeLibrary(newdev);
    return 0;
}

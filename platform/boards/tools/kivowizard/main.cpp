// The new-hardware wizard the machine starts for a device without a driver: its dialog, captioned
// with newdev.dll's string, and its balloon; it ends when the dialog is closed or cancelled.
#include <windows.h>

#include <string>

#include "gui/resources.h"
#include "win/files.h"

namespace {

WNDPROC g_dialogProc = nullptr;

LRESULT CALLBACK wizardProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CLOSE || (msg == WM_COMMAND && LOWORD(w) == IDCANCEL)) {
        DestroyWindow(h);
        PostQuitMessage(0);
        return 0;
    }
    return CallWindowProcA(g_dialogProc, h, msg, w, l);
}

}  // namespace

int main() {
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
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    if (IsWindow(balloon)) DestroyWindow(balloon);
    FreeLibrary(newdev);
    return 0;
}

// The launcher's start: the first-run test, a running viewer brought forward, else the first-run
// message or the splash while the viewer starts.
#include "Launcher.h"
#include "UiRegData.h"

int main(int argc, char**) {
    setLauncherHasArguments(argc > 1);
    const int firstRun = isFirstRun();
    if (firstRun == -1) return 1;
    if (HWND viewer = UiRegData::findSuiteMainWindow()) {
        ShowWindow(viewer, SW_SHOWNORMAL);
        SetForegroundWindow(viewer);
        return 0;
    }
    Application->Initialize();
    try {
        TForm* form = nullptr;
        if (firstRun == 1) {
            TconfigForm* config = nullptr;
            Application->CreateForm(&config);
            form = config;
        } else {
            TlogoForm* logo = nullptr;
            Application->CreateForm(&logo);
            form = logo;
        }
        Application->Run();
        // The first-run form's destroy handler runs the settings program and the viewer.
        delete form;
    } catch (Exception& e) {
        Application->ShowException(&e);
        return 1;
    }
    return 0;
}

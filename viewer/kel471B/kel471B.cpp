// The viewer's start: one viewer per user, then the application with the skinned main window.
#include "SkinLoader.h"
#include "Tkel471BForm.h"
#include "UiBrackwell.h"
#include "UiRegData.h"
#include "UiStrings.h"
#include "ViewerFormsHost.h"

int main() {
    if (HWND running = UiRegData::findSuiteMainWindow()) {
        ShowWindow(running, SW_SHOWNORMAL);
        SetForegroundWindow(running);
        return 0;
    }
    registerUiFrameworkStrings();
    registerViewerFormsHost();
    Application->Initialize();
    Application->setTitle(loadApplicationTitle());
    try {
        Tkel471BForm* form = nullptr;
        Application->CreateForm(&form);
        Application->Run();
        // The engine is shut down and the settings are stored before the process ends.
        delete form;
    } catch (Exception& e) {
        // A start that fails must not look like a clean exit.
        Application->ShowException(&e);
        return 1;
    }
    registerUiFormsHost(nullptr);
    return uiExitCode();
}

// The schedule editor's start: one editor at a time, the main form and the message loop.
#include "TimerbookStrings.h"
#include "TreservationDataForm.h"
#include "win/process.h"

int main() {
    const std::vector<std::string> arguments = kivo::win::commandLineArguments();
    if (HWND running = findRunningEditor()) {
        // The open editor cannot take a program file: the user is told rather than left wondering.
        if (arguments.size() == 1) {
            const std::string text = std::string(EDITOR_BUSY_TEXT) + "\n" + arguments[0];
            MessageBoxA(nullptr, text.c_str(), "timerbook", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
        }
        ShowWindow(running, SW_SHOWNORMAL);
        SetForegroundWindow(running);
        return 0;
    }
    registerTimerbookStrings();
    try {
        Application->Initialize();
        Application->setTitle("timerbook");
        TreservationDataForm* form = nullptr;
        Application->CreateForm(&form);
        Application->Run();
        delete form;
    } catch (Exception& e) {
        Application->ShowException(&e);
    }
    return 0;
}

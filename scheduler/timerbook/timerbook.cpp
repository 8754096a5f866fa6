// The schedule editor's start: one editor at a time, the main form and the message loop.
#include "MyDebug.h"
#include "TimerbookStrings.h"
#include "TreservationDataForm.h"

int main() {
    const std::vector<std::string> arguments = editorArguments();
    if (HWND running = findRunningEditor()) {
        // The open editor cannot take a program file: the user is told rather than left wondering.
        if (arguments.size() == 1) {
            MyDebug("timerbook", "TreservationDataForm")
                .print("editor already open: %s not imported", arguments[0].c_str());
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

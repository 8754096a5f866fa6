// The settings program: closes a running viewer, then shows the settings window.
#include <vcl.h>

#include "SuiteWindowCloser.h"
#include "TcountryForm.h"

int main() {
    closeRunningSuiteWindow();
    Application->Initialize();
    Application->setTitle("PrefsDesk");
    TcountryForm* form = nullptr;
    try {
        Application->CreateForm(&form);
        Application->Run();
    } catch (Exception& e) {
        Application->ShowException(&e);
    }
    // Its tear-down stores the products' values and starts the sound setting after an OK.
    delete form;
    return 0;
}

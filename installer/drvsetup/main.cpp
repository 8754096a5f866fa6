// The driver installer program: installs and removes the boards' drivers, by hand or by its arguments.
#include <windows.h>

#include <vcl.h>

#include "TinstallForm.h"
#include "win/process.h"

int main() {
    Application->Initialize();
    Application->setTitle("drvsetup");
    bool silent = TinstallForm::silentArguments(kivo::win::commandLineArguments()) > 0;
    if (silent) Application->setShowMainForm(false);
    TinstallForm* form = nullptr;
    Application->CreateForm(&form);
    Application->Run();
    // Its tear-down writes every product's values for the settings programs.
    delete form;
    return 0;
}

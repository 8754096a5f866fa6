// Builds the installer's language file object as the installer does at start, printing each box
// it raises ("caption|text") and, when it gets that far, the current product's name.
#include <cstdio>

#include <vcl.h>

#include "Install_IniFile.h"
#include "gui/testing.h"

int main() {
    kivo::gui::testing::setDialogResponder([](const kivo::gui::DialogRequest& r) {
        std::printf("%s|%s\n", r.caption.c_str(), r.text.c_str());
        std::fflush(stdout);
        return kivo::gui::DialogAnswer{};
    });
    Install_IniFile ini;
    std::printf("current %s\n", ini.currentSection()->productName().c_str());
    return 0;
}

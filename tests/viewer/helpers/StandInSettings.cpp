// A stand-in of the settings program for the launcher's first run: it records its arguments in
// settings.txt beside itself, marks the configuration as done in the store and, a while later, adds
// "done" to the file and ends (whoever waits for it sees the whole file).
#include <cstdio>
#include <string>

#include "IKivoProp.h"
#include "TunerCom.h"
#include "gui/sysutils.h"
#include "win/clock.h"
#include "win/module.h"

int main(int argc, char** argv) {
    char self[4096] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string log = kivo::vcl::ExtractFilePath(self) + "settings.txt";
    if (FILE* f = std::fopen(log.c_str(), "w")) {
        for (int i = 1; i < argc; ++i) std::fprintf(f, "%s%s", i > 1 ? " " : "", argv[i]);
        std::fputc('\n', f);
        std::fclose(f);
    }
    int hardwareId = 0, subHardwareId = 0;
    tunerCom_getSelectHardwareId(&hardwareId, &subHardwareId);
    tunerCom_selectHardware(hardwareId, subHardwareId);
    if (IKivoProp* kivo = tunerCom_getKivoProp()) kivo->setParam(KIVOPARAM_PREFS_DESK_CONFIG, 1);
    tunerCom_saveHardwareProp(-1, -1, 1);
    Sleep(3000);
    if (FILE* f = std::fopen(log.c_str(), "a")) {
        std::fputs("done\n", f);
        std::fclose(f);
    }
    return 0;
}

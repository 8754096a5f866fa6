// kivo-viewer-setup: prepares the simulated machine for the viewer as the suite's installer leaves a
// PC: the time-shift filters registered and the program-stream splitter and decoders chosen.
// Developer tooling for scripts/run, the tests and the benchmark; not a deliverable.
#include <cstdio>

#include "EngineDriver.h"
#include "TunerCom.h"
#include "com/runtime.h"

int main() {
    int hardware = 0, sub = 0;
    tunerCom_getSelectHardwareId(&hardware, &sub);
    tunerCom_selectHardware(hardware, sub);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int rc = 0;
    if (!kivo::enginerun::EngineDriver::registerTimeShiftServers()) {
        std::fprintf(stderr, "kivo-viewer-setup: the time-shift filters could not be registered\n");
        rc = 1;
    }
    if (!kivo::enginerun::EngineDriver::chooseProgramStreamDecoders()) {
        std::fprintf(stderr, "kivo-viewer-setup: no program-stream splitter found\n");
        rc = 1;
    }
    tunerCom_saveHardwareProp(-1, -1, 1);
    CoUninitialize();
    return rc;
}

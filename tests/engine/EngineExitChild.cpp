// A program that starts the engine and ends without closing it. "select": prints the class id of the
// program-stream splitter that the search chose and saved, then chooses the last one found (not
// saved) and prints its class id; "show": prints the program-stream splitter choice that the
// soft-decoder list loaded.
#include <cstdio>
#include <cstring>

#include "CmdQueueDll.h"
#include "EngineDriver.h"
#include "IStreamFilterList.h"
#include "Rdx418Dll.h"
#include "RegData.h"
#include "TunerCom.h"
#include "com/runtime.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int hardware = 0, sub = 0;
    tunerCom_getSelectHardwareId(&hardware, &sub);
    if (!tunerCom_selectHardware(hardware, sub)) return 3;
    IStreamSplitters* program = rdx418Dll_getStreamFilterList()->getProgramStream();
    if (std::strcmp(argv[1], "show") == 0) {
        std::printf("%s\n", program->getSelectedSplitterGuidSetting()->getValue());
        return 0;
    }
    kivo::enginerun::EngineDriver::registerTimeShiftServers();
    // The search's choice is saved at once; the one made after it only by the list's destructor.
    if (!kivo::enginerun::EngineDriver::chooseProgramStreamDecoders()) return 4;
    std::printf("%s ", program->getSelectedSplitterGuidSetting()->getValue());
    if (!program->selectSplitter(program->getSplitterCount() - 1)) return 5;
    std::printf("%s\n", program->getSelectedSplitterGuidSetting()->getValue());
    std::fflush(stdout);
    cmdQueueDll_initCmdQueueDll();
    initRdx418Dll(cmdQueueDll_getCmdQueue());
    return 0;  // neither closeRdx418Dll nor cmdQueueDll_closeCmdQueueDll
}

// A program that starts the engine and ends without closing it. "select": prints the class id of the
// program-stream splitter that the search chose and saved, then chooses the last one found (not
// saved) and prints its class id; "show": prints the program-stream splitter choice that the
// soft-decoder list loaded; "post <window, hex>": posts a command notice carrying a made-up address to
// that window, then a state notice of 4711.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CmdQueueDll.h"
#include "EngineCodes.h"
#include "EngineDriver.h"
#include "IStreamFilterList.h"
#include "Rdx418Dll.h"
#include "RegData.h"
#include "TunerCom.h"
#include "com/runtime.h"
#include "win/window.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (std::strcmp(argv[1], "post") == 0) {
        auto* window = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 16)));
        const bool sent = PostMessageA(window, WM_UI_CMD_NOTIFY, 0, 0x10) &&
                          PostMessageA(window, WM_ENGINE_NOTIFY, NOTIFY_STATE_CHANGED, 4711);
        return sent ? 0 : 6;
    }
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

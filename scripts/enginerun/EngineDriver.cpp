// The program's side of the engine: window, mailbox callback and message pump.
#include "EngineDriver.h"

#include <chrono>

#include "CmdQueueDll.h"
#include "EncoderChipStatus.h"
#include "EngineCodes.h"
#include "Graphkit.h"
#include "IKivoProp.h"
#include "IStreamFilterList.h"
#include "IVideoProp.h"
#include "Rdx418Dll.h"
#include "TunerCom.h"
#include "com/runtime.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/message.h"
#include "win/module.h"
#include "win/window.h"

namespace kivo::enginerun {

// The program's command layer: each command's start and end go to the main window as message 1135.
class EngineDriver::CallBack : public ICmdCallBack {
  public:
    explicit CallBack(HWND window) : window_(window) {}
    int onCommandStarted(ICommand* c) override {
        // wParam is 1 for a start and 0 for a completion; lParam is the command's address.
        // PostMessageA does not wait, so the command must still exist when pumpUntil reaches the
        // message.
        PostMessageA(window_, WM_UI_CMD_NOTIFY, 1, reinterpret_cast<LPARAM>(c));
        return 1;
    }
    int onCommandCompleted(ICommand* c) override {
        PostMessageA(window_, WM_UI_CMD_NOTIFY, 0, reinterpret_cast<LPARAM>(c));
        return 1;
    }

  private:
    HWND window_;
};

EngineDriver::EngineDriver() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSA wc{};
    // The default procedure is enough, because pumpUntil picks the notifications out of the queue
    // before it dispatches them.
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KivoEngineDriver";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, "KivoEngineDriver", "Viewer", WS_OVERLAPPEDWINDOW, 0, 0, 720, 480, nullptr,
                              nullptr, nullptr, nullptr);
    callback_ = std::make_unique<CallBack>(window_);
}

EngineDriver::~EngineDriver() {
    // The window goes last, since until close has run it is still registered as the target of the
    // engine's notifications.
    close();
    if (window_ != nullptr) DestroyWindow(window_);
}

bool EngineDriver::registerTimeShiftServers() {
    // Starts from the module that holds initRdx418Dll, so the working folder does not matter:
    // /opt/tv/libengine.so gives /opt/tv, then /opt/tv/liblagfilter3.so. The first filter that
    // fails to load or register ends the loop.
    const std::string engine = kivo::win::modulePathOf(reinterpret_cast<const void*>(&initRdx418Dll));
    const std::string binDir = engine.substr(0, engine.find_last_of('/'));
    for (const char* module : {"lagfilter3", "lagfilter5"}) {
        HMODULE lib = LoadLibraryA((binDir + "/lib" + module + ".so").c_str());
        if (lib == nullptr) return false;
        auto reg = reinterpret_cast<HRESULT (*)()>(
            reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")));
        if (reg == nullptr || reg() != S_OK) return false;
    }
    return true;
}

bool EngineDriver::chooseProgramStreamDecoders() {
    IStreamFilterList* list = rdx418Dll_getStreamFilterList();
    IKivoProp* prop = tunerCom_getKivoProp();
    if (list == nullptr || prop == nullptr) return false;
    // The search probes the splitters with a stream of the live record's format.
    if (EncoderChipStatus* live = prop->getEncoderChipStatus()) live->format = 5;
    Graphkit_findDecoders(5, list);
    IStreamSplitters* kind = list->getProgramStream();
    if (kind->getSplitterCount() == 0 || !kind->selectSplitter(0)) return false;
    ISplitterFilterNode* node = kind->getSelectedSplitter();
    node->selectDefaultVideoDecoder();
    node->selectDefaultAudioDecoder();
    // When the defaults leave no decoder selected, the first in the list is tried. saveAll is
    // reached only with a splitter selected.
    if (node->getSelectedVideoDecoder() == nullptr) node->selectVideoDecoder(0);
    if (node->getSelectedAudioDecoder() == nullptr) node->selectAudioDecoder(0);
    list->saveAll();
    return true;
}

// The window is registered first so that the first state is not missed, and the command queue is
// opened before initRdx418Dll receives it. started_ is set before the wait, so close also shuts
// down an engine that announced nothing in time.
bool EngineDriver::start(int ms) {
    tunerCom_setDsPostMessageHandle(window_, WM_ENGINE_NOTIFY);
    cmdQueueDll_initCmdQueueDll();
    initRdx418Dll(cmdQueueDll_getCmdQueue());
    started_ = true;
    return pumpUntil([&] { return !states_.empty(); }, ms);
}

void EngineDriver::close() {
    // Clearing started_ makes a second call, such as the destructor's, do nothing. The rest undoes
    // start in reverse order.
    if (!started_) return;
    started_ = false;
    closeRdx418Dll();
    cmdQueueDll_closeCmdQueueDll();
    tunerCom_setDsPostMessageHandle(nullptr, 0);
}

CmdParamRecord EngineDriver::tvPreview() const {
    CmdParamRecord r{};
    r.sourceId = VIDEO_SOURCE_TV;
    r.mode = VIDEO_WINDOW_WINDOWED;
    r.videoWidth = 720;
    r.videoHeight = 480;
    r.videoWindow = reinterpret_cast<intptr_t>(window_);
    return r;
}

bool EngineDriver::post(int command, intptr_t parameter) {
    // onCommandNotify does not compare commands, so post the next one only after the previous
    // completion has been counted here.
    answer_ = {};
    return cmdQueueDll_sendUiCmd(command, parameter, callback_.get()) == CMDQUEUE_POST_ACCEPTED;
}

// A refused post or a timeout returns completed at 0 and result at -1, so callers test completed
// before they rely on result.
EngineDriver::Answer EngineDriver::send(int command, intptr_t parameter, int ms) {
    if (!post(command, parameter)) return answer_;
    pumpUntil([&] { return answer_.completed > 0; }, ms);
    return answer_;
}

// Empties the thread's whole queue before each test of done, and tests done before the deadline. A
// condition met on the last pass therefore still succeeds, and waiting messages are handled once
// even with ms at 0.
bool EngineDriver::pumpUntil(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_ENGINE_NOTIFY) {
                notices_.emplace_back(static_cast<int>(msg.wParam), msg.lParam);
                if (msg.wParam == NOTIFY_STATE_CHANGED) states_.push_back(static_cast<int>(msg.lParam));
                if (msg.wParam == NOTIFY_TIME_SHIFT_STATUS) timeShift_.push_back(msg.lParam);
            }
            // The command's address means something only in this process.
            if (msg.message == WM_UI_CMD_NOTIFY && !kivo::win::messageFromOtherProcess(msg))
                onCommandNotify(msg.wParam != 0, reinterpret_cast<ICommand*>(msg.lParam));
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(5);
    }
}

void EngineDriver::onCommandNotify(bool started, ICommand* command) {
    if (started) {
        ++answer_.started;
        command->setUiAckStatus(ICommand::CMD_UiAckBusy);
        return;
    }
    ++answer_.completed;
    // Result and output are copied before the command is marked Ok, its last use here.
    answer_.result = command->getResult();
    answer_.output = command->getOutput();
    command->setUiAckStatus(ICommand::CMD_UiAckOk);
}

std::string hostPathOf(const char* windowsPath) {
    return kivo::win::toHostPath(windowsPath ? windowsPath : "");
}

}  // namespace kivo::enginerun

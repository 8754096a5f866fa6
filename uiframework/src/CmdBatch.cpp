// The command batch and the command callback.
#include "CmdBatch.h"

#include "CmdQueueDll.h"
#include "EngineCodes.h"
#include "ProcessTools.h"
#include "win/message.h"

namespace {
// Guards sendHead against re-entry from a handler it reaches.
bool sendingPermitted = true;
}  // namespace

CmdBatch::CmdBatch(ICmdCallBack* callback) : callback_(callback) {}

int CmdBatch::queue(int command, intptr_t parameter, int sendNow) {
    entries_.push_back({command, parameter, 0});
    return sendNow != 0 ? sendHead() : 0;
}

int CmdBatch::sendHead() {
    if (!sendingPermitted) return 0;
    sendingPermitted = false;
    int answer = 0;
    if (!entries_.empty() && entries_.front().result == 0) {
        MyCmdData entry = entries_.front();
        // A refused command leaves the queue all the same; it is not retried.
        entries_.pop_front();
        answer = cmdQueueDll_sendUiCmd(entry.command, entry.parameter, callback_);
    }
    sendingPermitted = true;
    return answer;
}

int CmdCallBack::onCommandStarted(ICommand* command) {
    PostMessageA(getApplicationMainWindow(), WM_UI_CMD_NOTIFY, 1, reinterpret_cast<LPARAM>(command));
    return 1;
}

int CmdCallBack::onCommandCompleted(ICommand* command) {
    PostMessageA(getApplicationMainWindow(), WM_UI_CMD_NOTIFY, 0, reinterpret_cast<LPARAM>(command));
    return 1;
}

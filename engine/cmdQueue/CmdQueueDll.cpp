// The cmdQueue library's exports over its two process-wide objects.
#include "CmdQueueDll.h"

#include "CMD_Data.h"
#include "eventControl.h"

namespace {

EventControl* g_queue = nullptr;
CMD_Data* g_command = nullptr;

}  // namespace

KIVO_EXPORT void cmdQueueDll_initCmdQueueDll() {
    g_queue = new EventControl();
    g_command = new CMD_Data(g_queue);
}
KIVO_EXPORT_ALIAS(cmdQueueDll_initCmdQueueDll)

KIVO_EXPORT void cmdQueueDll_closeCmdQueueDll() {
    delete g_queue;
    g_queue = nullptr;
    delete static_cast<ICommand*>(g_command);
    g_command = nullptr;
}
KIVO_EXPORT_ALIAS(cmdQueueDll_closeCmdQueueDll)

// Calls outside init and close are refused rather than touching a missing record.
KIVO_EXPORT int cmdQueueDll_sendUiCmd(int command, intptr_t parameter, ICmdCallBack* callback) {
    if (g_command == nullptr) return 0;
    return g_command->postCmd(command, parameter, callback) != 0 ? CMDQUEUE_POST_ACCEPTED : 0;
}
KIVO_EXPORT_ALIAS(cmdQueueDll_sendUiCmd)

KIVO_EXPORT bool cmdQueueDll_getCurrentCmd(int* command, intptr_t* parameter) {
    if (g_command != nullptr && g_command->getStatus() == ICommand::CMD_ProcessingStatus) {
        *command = g_command->getCmd();
        *parameter = g_command->getParam();
        return true;
    }
    *command = 0;
    *parameter = 0;
    return false;
}
KIVO_EXPORT_ALIAS(cmdQueueDll_getCurrentCmd)

// A queued command still reads ready until the worker begins it, yet it is the mailbox's work:
// a sender that saw "idle" then would have its post refused and lose the key.
KIVO_EXPORT bool cmdQueueDll_isDsProcessing() {
    if (g_command == nullptr) return false;
    return g_command->isQueued() || g_command->getStatus() != ICommand::CMD_ReadyStatus ||
           g_command->getUiAckStatus() != ICommand::CMD_UiAckOk;
}
KIVO_EXPORT_ALIAS(cmdQueueDll_isDsProcessing)

KIVO_EXPORT ICmdQueue* cmdQueueDll_getCmdQueue() {
    return g_queue;
}
KIVO_EXPORT_ALIAS(cmdQueueDll_getCmdQueue)

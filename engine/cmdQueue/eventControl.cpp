// The mailbox's queue object.
#include "eventControl.h"

#include "CmdQueueAssert.h"
#include "win/sync.h"

// Joins one command record to the event that wakes the worker. setCommand() binds the first record
// it receives, insists on that same one afterwards, and signals; beginCommand() and endCommand()
// forward the worker's progress to it. Until a record is bound, those two do nothing and the
// getters return 0.
EventControl::EventControl() {
    m_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ResetEvent(m_event);
}

EventControl::~EventControl() {
    if (m_event != nullptr) CloseHandle(m_event);
}

bool EventControl::setCommand(ICommand* command) {
    if (m_cmd == nullptr) m_cmd = command;
    cmdqueue::check(command == m_cmd, "cmd == m_cmd", 28);
    cmdqueue::check(m_cmd->getStatus() == ICommand::CMD_ReadyStatus,
                    "m_cmd->getStatus() == ICommand::CMD_ReadyStatus", 30);
    cmdqueue::check(m_cmd->getUiAckStatus() == ICommand::CMD_UiAckOk,
                    "m_cmd->getUiAckStatus()==ICommand::CMD_UiAckOk", 31);
    // Signals only after the checks have passed. An auto-reset event stays set until a wait
    // consumes it, so a post made before the worker waits is not lost.
    SetEvent(m_event);
    return true;
}

void EventControl::beginCommand() {
    if (m_cmd != nullptr) m_cmd->beginProcess();
}

void EventControl::endCommand(int result, intptr_t output) {
    if (m_cmd == nullptr) return;
    // Output and result first, so that the completion callback sees both.
    m_cmd->setOutput(output);
    m_cmd->setResult(result);
    m_cmd->endProcess();
}

int EventControl::getCmd() {
    return m_cmd != nullptr ? m_cmd->getCmd() : 0;
}

intptr_t EventControl::getParam() {
    return m_cmd != nullptr ? m_cmd->getParam() : 0;
}

HANDLE EventControl::getEventHandle() {
    return m_event;
}

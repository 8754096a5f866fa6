// The mailbox's command record: every accessor holds the record's re-entrant lock for its run.
#include "CMD_Data.h"

#include "eventControl.h"

// Carries one command from its poster to the worker and its result back. postCmd() fills the
// record and hands it to the queue, which wakes the worker; beginProcess() and endProcess() then
// switch the status to processing and back to ready, each calling the callback. endProcess()
// clears no field, so result and output stay readable.
CMD_Data::CMD_Data(EventControl* queue) : m_queue(queue) {}

int CMD_Data::postCmd(int command, intptr_t parameter, ICmdCallBack* callback) {
    ThreadMutexGuard guard(&m_lock);
    // If command 17 is posted while 9 still waits, the status is ready and the acknowledgement OK;
    // m_queued alone refuses it.
    if (m_status != CMD_ReadyStatus || m_uiAck.load() != CMD_UiAckOk || m_queued) return 0;
    m_command = command;
    m_parameter = parameter;
    m_callback = callback;
    m_result = 0;
    m_output = 0;
    m_queued = true;
    // Comes last, since it signals the worker. It also calls getStatus() on this record, which
    // takes m_lock again on this thread.
    m_queue->setCommand(this);
    return 1;
}

int CMD_Data::getCmd() {
    ThreadMutexGuard guard(&m_lock);
    return m_command;
}

intptr_t CMD_Data::getParam() {
    ThreadMutexGuard guard(&m_lock);
    return m_parameter;
}

int CMD_Data::getResult() {
    ThreadMutexGuard guard(&m_lock);
    return m_result;
}

intptr_t CMD_Data::getOutput() {
    ThreadMutexGuard guard(&m_lock);
    return m_output;
}

int CMD_Data::getStatus() {
    ThreadMutexGuard guard(&m_lock);
    return m_status;
}

void CMD_Data::setCmd(int command) {
    ThreadMutexGuard guard(&m_lock);
    m_command = command;
}

void CMD_Data::setParam(intptr_t parameter) {
    ThreadMutexGuard guard(&m_lock);
    m_parameter = parameter;
}

void CMD_Data::setResult(int result) {
    ThreadMutexGuard guard(&m_lock);
    m_result = result;
}

void CMD_Data::setOutput(intptr_t output) {
    ThreadMutexGuard guard(&m_lock);
    m_output = output;
}

void CMD_Data::setStatus(int status) {
    ThreadMutexGuard guard(&m_lock);
    m_status = status;
}

void CMD_Data::setUiAckStatus(int ack) {
    ThreadMutexGuard guard(&m_lock);
    m_uiAck.store(ack);
}

int CMD_Data::getUiAckStatus() {
    return m_uiAck.load();
}

int CMD_Data::beginProcess() {
    ThreadMutexGuard guard(&m_lock);
    m_status = CMD_ProcessingStatus;
    m_queued = false;
    if (m_callback != nullptr) m_callback->onCommandStarted(this);
    return 1;
}

int CMD_Data::endProcess() {
    ThreadMutexGuard guard(&m_lock);
    // Set before the callback, which therefore already sees a ready record.
    m_status = CMD_ReadyStatus;
    if (m_callback != nullptr) m_callback->onCommandCompleted(this);
    return 1;
}

bool CMD_Data::isQueued() {
    ThreadMutexGuard guard(&m_lock);
    return m_queued;
}

// The mailbox's one command record, shared by the program's user-interface thread and the worker.
#pragma once

#include <atomic>

#include "ICmdQueue.h"
#include "ThreadMutex.h"

class EventControl;

class CMD_Data : public ICommand {
  public:
    explicit CMD_Data(EventControl* queue);
    ~CMD_Data() override = default;

    int postCmd(int command, intptr_t parameter, ICmdCallBack* callback) override;
    int getCmd() override;
    intptr_t getParam() override;
    int getResult() override;
    intptr_t getOutput() override;
    int getStatus() override;
    void setCmd(int command) override;
    void setParam(intptr_t parameter) override;
    void setResult(int result) override;
    void setOutput(intptr_t output) override;
    void setStatus(int status) override;
    void setUiAckStatus(int ack) override;
    int getUiAckStatus() override;
    int beginProcess() override;
    int endProcess() override;

    // True from an accepted post until the worker begins the command.
    bool isQueued();

  private:
    int m_command = 0;
    intptr_t m_parameter = 0;
    int m_result = 0;
    intptr_t m_output = 0;
    int m_status = CMD_ReadyStatus;
    ThreadMutex m_lock;
    // Read without the lock by the program's thread.
    std::atomic<int> m_uiAck{CMD_UiAckOk};
    EventControl* m_queue;
    ICmdCallBack* m_callback = nullptr;
    // A posted command that the worker has not begun yet: a second post must not replace it.
    bool m_queued = false;
};

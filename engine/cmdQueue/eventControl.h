// The mailbox's queue object: the bound command record and the auto-reset event the worker waits on.
#pragma once

#include "ICmdQueue.h"

class EventControl final : public ICmdQueue {
  public:
    EventControl();
    // Not virtual: the library deletes the object directly, never through ICmdQueue.
    ~EventControl();
    EventControl(const EventControl&) = delete;
    EventControl& operator=(const EventControl&) = delete;

    bool setCommand(ICommand* command) override;
    void beginCommand() override;
    void endCommand(int result, intptr_t output) override;
    int getCmd() override;
    intptr_t getParam() override;
    HANDLE getEventHandle() override;

  private:
    ICommand* m_cmd = nullptr;
    HANDLE m_event = nullptr;
};

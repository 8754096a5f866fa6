// The one-slot command mailbox between a program's user-interface thread and the engine's worker.
#pragma once

#include <cstdint>

#include "win/types.h"

class ICmdCallBack;

// The command record. Slot order is the contract between the deliverables.
class ICommand {
  public:
    static constexpr int CMD_ReadyStatus = 0;
    static constexpr int CMD_ProcessingStatus = 1;
    static constexpr int CMD_UiAckOk = 2;
    // What the program sets while it handles a command that has started.
    static constexpr int CMD_UiAckBusy = 3;

    // 1 when accepted, 0 when refused (a command is queued or processing, or unacknowledged).
    virtual int postCmd(int command, intptr_t parameter, ICmdCallBack* callback) = 0;
    virtual int getCmd() = 0;
    virtual intptr_t getParam() = 0;
    virtual int getResult() = 0;
    virtual intptr_t getOutput() = 0;
    virtual int getStatus() = 0;
    virtual void setCmd(int command) = 0;
    virtual void setParam(intptr_t parameter) = 0;
    virtual void setResult(int result) = 0;
    virtual void setOutput(intptr_t output) = 0;
    virtual void setStatus(int status) = 0;
    virtual void setUiAckStatus(int ack) = 0;
    virtual int getUiAckStatus() = 0;
    virtual int beginProcess() = 0;
    virtual int endProcess() = 0;
    virtual ~ICommand() = default;
};

// The queue the worker waits on. Not deleted through this interface.
class ICmdQueue {
  public:
    virtual bool setCommand(ICommand* command) = 0;
    virtual void beginCommand() = 0;
    virtual void endCommand(int result, intptr_t output) = 0;
    virtual int getCmd() = 0;
    virtual intptr_t getParam() = 0;
    virtual HANDLE getEventHandle() = 0;

  protected:
    ~ICmdQueue() = default;
};

// The sender's callback, called on the worker thread with the record's lock held: post, never wait.
class ICmdCallBack {
  public:
    virtual int onCommandStarted(ICommand* command) = 0;
    virtual int onCommandCompleted(ICommand* command) = 0;

  protected:
    ~ICmdCallBack() = default;
};

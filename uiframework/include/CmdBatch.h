// The command batch that hands a chain of engine commands to the mailbox one at a time, and the
// callback that posts each command's start and end to the application's main form.
#pragma once

#include <cstdint>
#include <deque>

#include "ICmdBatch.h"

class CmdBatchBase : public ICmdBatch {
  public:
    virtual ~CmdBatchBase() = default;
};

class CmdBatch : public CmdBatchBase {
  public:
    struct MyCmdData {
        int command;
        intptr_t parameter;
        int result;
    };

    explicit CmdBatch(ICmdCallBack* callback);

    int queue(int command, intptr_t parameter, int sendNow) override;
    int sendHead() override;

    size_t size() const { return entries_.size(); }

  private:
    std::deque<MyCmdData> entries_;
    ICmdCallBack* callback_;
};

// Runs on the engine's worker thread inside the mailbox's lock: it only posts WM_UI_CMD_NOTIFY.
class CmdCallBack : public ICmdCallBack {
  public:
    CmdCallBack() = default;
    int onCommandStarted(ICommand* command) override;
    int onCommandCompleted(ICommand* command) override;
    virtual ~CmdCallBack() = default;
};

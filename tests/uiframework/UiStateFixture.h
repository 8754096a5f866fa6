// The framework on the real mailbox with the test standing in for the engine's worker: each command
// the mailbox takes is begun and ended here, so chains run one command per completion, as they do
// against the engine.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "CmdQueueDll.h"
#include "TunerCom.h"
#include "UiTestHost.h"

namespace uitest {

struct Ran {
    int command;
    intptr_t parameter;
};

class UiStateFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tunerCom_selectHardware(800, 0));
        cmdQueueDll_initCmdQueueDll();
        form_ = new UiTestMainWindow();
        UiStateImpl::resetNotifyPhase();
        ui_ = std::make_unique<UiStateImpl>(200, &callback_);
        form_->ui = ui_.get();
        forms_ = std::make_unique<FakeFormsManager>(ui_.get());
    }
    void TearDown() override {
        form_->ui = nullptr;
        forms_.reset();
        ui_.reset();
        delete form_;
        cmdQueueDll_closeCmdQueueDll();
    }

    void enter(int state) { ui_->setUiState(ui_->getStateCode(), state); }
    CmdManager* manager() { return ui_->getCmdManager(); }

    // Runs what the mailbox takes until it stays idle or a CMD_WAIT_UI_ACK waits for the user.
    std::vector<Ran> runEngine(const std::function<intptr_t(int, intptr_t)>& outputOf = {}) {
        std::vector<Ran> ran;
        ICmdQueue* q = cmdQueueDll_getCmdQueue();
        for (int i = 0; i < 64; ++i) {
            pump();
            if (WaitForSingleObject(q->getEventHandle(), 0) != WAIT_OBJECT_0) break;
            const Ran r{q->getCmd(), q->getParam()};
            ran.push_back(r);
            q->beginCommand();
            pump();
            if (r.command == CMD_WAIT_UI_ACK &&
                std::atomic_ref<int>(reinterpret_cast<ScheduleEndRecord*>(r.parameter)->done).load() == 0) {
                held_ = true;
                break;
            }
            q->endCommand(0, outputOf ? outputOf(r.command, r.parameter) : 0);
        }
        pump();
        return ran;
    }
    // Lets a held command end, then runs the rest of the chain.
    std::vector<Ran> finishHeld() {
        if (held_) {
            held_ = false;
            cmdQueueDll_getCmdQueue()->endCommand(0, 0);
        }
        return runEngine();
    }
    // Begins the command the mailbox holds and keeps it running, so the engine is busy.
    void holdEngine(int command = CMD_VIDEO_INFO) {
        ASSERT_EQ(cmdQueueDll_sendUiCmd(command, 0, &callback_), CMDQUEUE_POST_ACCEPTED);
        ICmdQueue* q = cmdQueueDll_getCmdQueue();
        WaitForSingleObject(q->getEventHandle(), 0);
        q->beginCommand();
        pump();
        held_ = true;
    }

    CmdCallBack callback_;
    UiTestMainWindow* form_ = nullptr;
    std::unique_ptr<UiStateImpl> ui_;
    std::unique_ptr<FakeFormsManager> forms_;
    bool held_ = false;
};

inline std::vector<int> ids(const std::vector<Ran>& ran) {
    std::vector<int> out;
    for (const Ran& r : ran) out.push_back(r.command);
    return out;
}

}  // namespace uitest

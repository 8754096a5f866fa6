// A UI state object that only holds its state code and pause flag, for driving the main-form
// wrapper without the command manager.
#pragma once

#include "IUiStateImpl.h"

namespace uitest {

class FakeUiState : public IUiStateImpl {
  public:
    int state = 6796;
    bool paused = false;
    void setUiState(int, int s) override { state = s; }
    int getStateCode() override { return state; }
    bool isPaused() override { return paused; }
    void setPaused(bool p) override { paused = p; }
    void onTimerTick() override {}
    CmdManager* getCmdManager() override { return nullptr; }
    IUiFormsManager* getFormsManager() override { return nullptr; }
    void onCommandNotify(int, ICommand*) override {}
    void setFormsManager(IUiFormsManager*) override {}
    int handleKey(int, intptr_t) override { return 0; }
    int handleRemoteCode(int) override { return 0; }
    int onFormKeyDown(kivo::vcl::TForm*, unsigned char, int) override { return 0; }
    int handleWindowKey(kivo::vcl::TForm*, int, intptr_t) override { return 0; }
    int translateKey(unsigned char, int, int*, intptr_t*) override { return 0; }
};

}  // namespace uitest

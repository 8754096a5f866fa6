// The UI state object as the controller, the forms and the command manager reach it. Slot order is
// the interface's contract.
#pragma once

#include <cstdint>

#include "ICmdQueue.h"

namespace kivo::vcl {
class TForm;
}  // namespace kivo::vcl

class CmdManager;
class IUiFormsManager;

class IUiStateImpl {
  public:
    virtual void setUiState(int oldState, int newState) = 0;
    virtual int getStateCode() = 0;
    virtual bool isPaused() = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void onTimerTick() = 0;
    virtual CmdManager* getCmdManager() = 0;
    virtual IUiFormsManager* getFormsManager() = 0;
    virtual void onCommandNotify(int phase, ICommand* command) = 0;
    virtual void setFormsManager(IUiFormsManager* formsManager) = 0;
    virtual int handleKey(int key, intptr_t parameter) = 0;
    virtual int handleRemoteCode(int code) = 0;
    virtual int onFormKeyDown(kivo::vcl::TForm* form, unsigned char shift, int key) = 0;
    virtual int handleWindowKey(kivo::vcl::TForm* form, int key, intptr_t parameter) = 0;
    virtual int translateKey(unsigned char shift, int key, int* uiKey, intptr_t* parameter) = 0;
    virtual ~IUiStateImpl() = default;
};

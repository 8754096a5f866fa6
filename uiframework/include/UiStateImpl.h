// The UI state object: the current UI state (one small object per engine state), the dispatch of
// every UI key to the command manager or the forms manager, and the relay of command news.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CmdManager.h"
#include "IUiStateImpl.h"

class UiState_Base {
  public:
    explicit UiState_Base(int code) : code_(code) {}
    virtual ~UiState_Base() = default;
    virtual int getStateCode() { return code_; }
    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }

  private:
    int code_;
    bool paused_ = false;
};

#define KIVO_UI_STATE(name, code)      \
    class name : public UiState_Base { \
      public:                          \
        name() : UiState_Base(code) {} \
    };
KIVO_UI_STATE(UiProgramInit, 6788)
KIVO_UI_STATE(UiNoHwNormal, 6789)
KIVO_UI_STATE(UiNoHwPlayFile, 6790)
KIVO_UI_STATE(UiHwPlayFile, 6791)
KIVO_UI_STATE(UiHwPlayOnly, 6792)
KIVO_UI_STATE(UiHwPlayRecord, 6793)
KIVO_UI_STATE(UiHwRecordOnly, 6795)
KIVO_UI_STATE(UiHwNormal, 6796)
KIVO_UI_STATE(UiHwScheduleRecord, 6798)
#undef KIVO_UI_STATE

class UiStateImpl : public IUiStateImpl {
  public:
    UiStateImpl(int timerIntervalMs, ICmdCallBack* callback);
    ~UiStateImpl() override;
    UiStateImpl(const UiStateImpl&) = delete;
    UiStateImpl& operator=(const UiStateImpl&) = delete;

    void setUiState(int oldState, int newState) override;
    int getStateCode() override { return state_->getStateCode(); }
    bool isPaused() override { return state_->isPaused(); }
    void setPaused(bool paused) override { state_->setPaused(paused); }
    void onTimerTick() override;
    CmdManager* getCmdManager() override { return cmdManager_.get(); }
    IUiFormsManager* getFormsManager() override { return formsManager_; }
    void onCommandNotify(int phase, ICommand* command) override;
    void setFormsManager(IUiFormsManager* formsManager) override { formsManager_ = formsManager; }
    int handleKey(int key, intptr_t parameter) override;
    int handleRemoteCode(int code) override;
    int onFormKeyDown(kivo::vcl::TForm* form, unsigned char shift, int key) override;
    int handleWindowKey(kivo::vcl::TForm* form, int key, intptr_t parameter) override;
    int translateKey(unsigned char shift, int key, int* uiKey, intptr_t* parameter) override;

    // The IR program of the product that has one: "irpump" in the folder above the program's.
    static std::string irProgramPath();
    // Puts the IR program's folder elsewhere (tests); empty returns to the folder above the program's.
    static void setIrProgramFolder(const std::string& folder);
    // The last notification phase is shared by every instance; tests start it afresh.
    static void resetNotifyPhase();

  private:
    static std::unique_ptr<UiState_Base> makeState(int code);
    // Starts the IR program with `arguments` when it is a file only its owner can change.
    static void startIrProgram(const std::vector<std::string>& arguments);

    std::unique_ptr<UiState_Base> state_;
    std::unique_ptr<CmdManager> cmdManager_;
    ICmdCallBack* callback_;
    IUiFormsManager* formsManager_ = nullptr;
};

// The modeless result window of a test run: one check box per item, the operator's OK and FALSE,
// and the three flags that the run's thread polls.
#pragma once

#include <atomic>
#include <cstdint>

#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class IUiStateImpl;

class TtestResultForm : public kivo::vcl::TForm {
  public:
    explicit TtestResultForm(kivo::vcl::TComponent* owner, IUiStateImpl* uiState = nullptr);

    void setUiState(IUiStateImpl* uiState) { uiState_ = uiState; }
    void okButtonClick(kivo::vcl::TObject* sender);
    void falseButtonClick(kivo::vcl::TObject* sender);
    void FormKeyDown(kivo::vcl::TObject* sender, WORD& key, kivo::vcl::TShiftState shift);
    // The forms manager's first stop while the window is visible: Space answers OK, Esc FALSE; every
    // key is taken.
    int onVerdictKey(unsigned char shift, int key);
    void clearAnswer() { answered_.store(0); }
    void resetFlags();
    void markClosed() { closed_.store(1); }
    void finishRun();
    void setEepromResult(bool ok);
    bool answered() const { return answered_.load() != 0; }
    bool verdict() const { return verdict_.load() != 0; }
    bool closed() const { return closed_.load() != 0; }

    kivo::vcl::TLabel* testItemLabel;
    kivo::vcl::TPanel* Panel1;
    kivo::vcl::TCheckBox* avSignalCheckBox;
    kivo::vcl::TCheckBox* svhsSignalCheckBox;
    kivo::vcl::TCheckBox* tunerSignalCheckBox;
    kivo::vcl::TCheckBox* tvQualityCheckBox;
    kivo::vcl::TCheckBox* avQualityCheckBox;
    kivo::vcl::TCheckBox* svhsQualityCheckBox;
    kivo::vcl::TCheckBox* epromDataCheckBox;
    kivo::vcl::TCheckBox* fmSoundCheckBox;
    kivo::vcl::TButton* okButton;
    kivo::vcl::TButton* falseButton;

  protected:
    void WMSysCommand(kivo::vcl::TWMSysCommand& message);
    BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_SYSCOMMAND, kivo::vcl::TWMSysCommand, WMSysCommand)
    END_MESSAGE_MAP(kivo::vcl::TForm)

  private:
    void answer(bool ok);

    std::atomic<uint8_t> answered_{0};
    std::atomic<uint8_t> verdict_{0};
    std::atomic<uint8_t> closed_{0};
    IUiStateImpl* uiState_;
};

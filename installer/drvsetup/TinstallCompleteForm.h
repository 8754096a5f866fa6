// The dialog that ends an interactive install: the product's completion text and, when the run
// left a restart due and the product allows it, the question whether to restart now.
#pragma once

#include <vcl.h>

#include "Install_IniFile.h"

class TinstallCompleteForm : public TForm {
  public:
    TinstallCompleteForm(TComponent* owner, int* rebootNeeded, Install_IniFile* ini);

    void FormCreate(TObject* Sender);
    void okButtonClick(TObject* Sender);
    void cancelButtonClick(TObject* Sender);
    bool askRestart() const { return askRestart_; }

    TsuiForm* suiForm1 = nullptr;
    TStaticText* completeMsgStaticText = nullptr;
    TStaticText* restartPcText = nullptr;
    TButton* okButton = nullptr;
    TButton* cancelButton = nullptr;

  private:
    Install_IniFile* ini_;
    bool askRestart_ = false;
};

// The channel name dialog: edits a channel's name and its on/off switch in the caller's variables.
#pragma once

#include <string>

#include "gui/forms.h"
#include "gui/stdctrls.h"

class TchEditForm : public kivo::vcl::TForm {
  public:
    TchEditForm(kivo::vcl::TComponent* owner, std::string& name, int& availability, int channel);
    int channelNumber() const { return channel; }
    // Whether the user left it with OK.
    bool accepted() const { return accepted_; }

    kivo::vcl::TLabel* Label1;
    kivo::vcl::TEdit* chNameEdit;
    kivo::vcl::TCheckBox* chAvailableCheckBox;
    kivo::vcl::TButton* okButton;

    void FormCreate(kivo::vcl::TObject* sender);
    void FormShow(kivo::vcl::TObject* sender);
    void okButtonClick(kivo::vcl::TObject* sender);

  private:
    int* availability;
    std::string* name;
    int channel;
    bool accepted_ = false;
};

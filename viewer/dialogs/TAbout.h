// The about box: the picture of the board in use and the product caption.
#pragma once

#include <string>

#include "IUiFormsHost.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class TAbout : public kivo::vcl::TForm, public IUiDialog {
  public:
    TAbout(kivo::vcl::TComponent* owner, UiStateImpl* ui);

    // Keys the forms manager passes back, and UI keys addressed here, are taken without effect.
    int handleKey(unsigned char, int) override { return 1; }
    int sendUiKey(int, intptr_t) override { return 1; }

    // The board picture's file name for a hardware id.
    static std::string pictureName(int hardwareId);

    kivo::vcl::TImage* Image1;
    kivo::vcl::TButton* Button1;

    void FormCreate(kivo::vcl::TObject* sender);

  private:
    UiStateImpl* ui;
};

// The "Transfer File Busy" window: how far the engine has got in post-processing a recording.
#pragma once

#include "gui/comctrls.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class TbusyForm : public kivo::vcl::TForm {
  public:
    explicit TbusyForm(kivo::vcl::TComponent* owner);

    kivo::vcl::TLabel *Label1, *progressLabel;
    kivo::vcl::TProgressBar* ProgressBar;
    kivo::vcl::TTimer* Timer1;

    void FormCreate(kivo::vcl::TObject* sender);
    void Timer1Timer(kivo::vcl::TObject* sender);

  private:
    int lastShown = -1;
};

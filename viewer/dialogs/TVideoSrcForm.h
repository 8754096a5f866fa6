// The video source dialog: the input, antenna or cable, and the kind of equipment on each input.
#pragma once

#include "DialogFrame.h"
#include "IUiFormsHost.h"
#include "gui/extctrls.h"
#include "gui/skinctrls.h"

// Pairs a form with the IUiDialog interface: show, button and timer handlers take the form's own
// events, while results of commands come in through the override of onCommandCompleted. The image
// class is only forward declared, since the form holds no more than a pointer to it.
class TKivoShapedImage;

class TVideoSrcForm : public kivo::vcl::TForm, public IUiDialog {
  public:
    TVideoSrcForm(kivo::vcl::TComponent* owner, UiStateImpl* ui);
    ~TVideoSrcForm() override;

    void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) override;
    void refreshForInput();

    // Static, so one value is shared by all instances and outlasts each dialog.
    static DialogBounds savedBounds;

    kivo::vcl::TLabel *captionLabel, *sourceLabel, *SrcLabel, *tunrSrcLabel, *okLabel, *defaultLabel;
    kivo::vcl::TMMPanelFill *MMPanelFill1, *MMPanelFill2;
    kivo::vcl::TMMBitmapRadioButton *svhsRadioButton, *avRadioButton, *tvRadioButton, *AntennaCheck, *CableCheck;
    kivo::vcl::TComboBox *svhsDevComboBox, *avDevComboBox, *tvDevComboBox;
    kivo::vcl::TMMBitmapButton *VideoSrcOkBut, *VideoSrcDefBut;
    kivo::vcl::TMMBitmapList* VideoSrcBmpList;
    kivo::vcl::TTimer* Timer1;
    TKivoShapedImage* kivoShape;

    void FormCreate(kivo::vcl::TObject* sender);
    void FormShow(kivo::vcl::TObject* sender);
    void VideoSrcOkButClick(kivo::vcl::TObject* sender);
    void VideoSrcDefButClick(kivo::vcl::TObject* sender);
    void Timer1Timer(kivo::vcl::TObject* sender);

  private:
    void buildForm();
    // Takes the combo box together with an input number, so one method can serve more than one
    // device combo.
    void sourceTypeChange(kivo::vcl::TComboBox* combo, int input);

    // Stays -1 until a method stores an input here.
    int lastInput = -1;
    UiStateImpl* ui;
};

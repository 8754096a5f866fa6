// The advanced settings dialog: engineering values the other dialogs do not show (deinterlacer,
// resampler, reference clock, remote handling, caption and product ids, encoder quality digits,
// time-shift and raw-data switches), read from the store on opening and written back on OK.
#pragma once

#include "gui/comctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

// Gives the settings form and its public controls, whose values pass between the screen and the
// stores in two methods. The constructor builds the controls and loads them, so a finished object
// already shows the stored settings. Click handlers then adjust what is enabled, and only the OK
// handler writes anything back.
class IKivoProp;

class TadvanceControlForm : public kivo::vcl::TForm {
  public:
    // The pointer is kept and used at once for loading, so it must not be null, and it must stay
    // valid as long as the form can still save.
    TadvanceControlForm(kivo::vcl::TComponent* owner, IKivoProp* prop);

    kivo::vcl::TPageControl* pageControl;
    kivo::vcl::TTabSheet *deinterlaceTabSheet, *remoteTabSheet, *clParamTabSheet, *timeShiftTabSheet;
    kivo::vcl::TGroupBox *deinterlaceGroupBox, *resampleFilterGroupBox, *refClockGroupBox, *irGroupBox,
        *encoderQualityGroupBox, *rawDataModeGroupBox, *dvbtGroupBox;
    kivo::vcl::TRadioButton *notUseDeinterlaceRadioButton, *programDefaultDeinterlaceRadioButton,
        *dscalerDeinterlaceRadioButton, *cyberlinkDeinterlaceRadioButton;
    kivo::vcl::TRadioButton *resampleFilterNoneRadioButton, *resampleFilterDefaultRadioButton,
        *resampleFilterCLRadioButton;
    kivo::vcl::TRadioButton *clkAudioRenderRadioButton, *clkDemuxFilterRadioButton, *clkKivoRadioButton,
        *clkCaptureRadioButton, *clkDsDefaultRadioButton;
    kivo::vcl::TCheckBox* irFunctionCheckBox;
    kivo::vcl::TRadioButton *remote1_RadioButton, *remote2_RadioButton, *remote3_RadioButton, *remote4_RadioButton;
    kivo::vcl::TCheckBox* autoPlayCheckBox;
    kivo::vcl::TLabel *uiCaptionLabel, *oemProductNameLabel, *vidPidLabel;
    kivo::vcl::TEdit *uiCaptionEdit, *oemProductNameEdit;
    kivo::vcl::TMemo* vidPidListMemo;
    // Each edit holds one digit from 0 to 15. The four MPEG2 digits are stored packed in a single
    // number.
    kivo::vcl::TEdit *mpeg2_720Edit, *mpeg2_640Edit, *mpeg2_480Edit, *mpeg2_352Edit, *mpeg1_Edit;
    kivo::vcl::TCheckBox *timeShiftEnableBtnVisibleCheckBox, *timeShiftEnableCheckBox;
    kivo::vcl::TRadioButton *useDemuxRadioButton, *useRawDataRadioButton;
    kivo::vcl::TCheckBox* saveTransportStreamCheckBox;
    kivo::vcl::TButton *okButton, *writeToIniButton, *cancelButton;

    void FormCreate(kivo::vcl::TObject* sender);
    void okButtonClick(kivo::vcl::TObject* sender);
    void cancelButtonClick(kivo::vcl::TObject* sender);
    void writeToIniButtonClick(kivo::vcl::TObject* sender);
    void timeShiftEnableBtnVisibleCheckBoxClick(kivo::vcl::TObject* sender);
    void timeShiftEnableCheckBoxClick(kivo::vcl::TObject* sender);

    // Overwrites whatever the controls show, including changes not yet saved.
    void loadFromProperties();
    // Writes all settings in one go, whether or not they were changed.
    void saveToProperties();

  private:
    void buildForm();

    // Not owned; the form never deletes it.
    IKivoProp* prop;
};

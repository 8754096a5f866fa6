// The reservation dialog's second page: record format, its encoder values, record folder, switches and
// the summary; it works on a copy of the reservation until OK or Previous.
#pragma once

#include "ReservationData.h"
#include "TKivoShapedImage.h"
#include "vcl.h"

class TReservationForm;

class TReservNextForm : public TForm {
  public:
    TReservNextForm(TComponent* owner, ReservationUiItem* item, ReservationData* reservationData,
                    TReservationForm* firstPage);
    ~TReservNextForm() override;

    void FormCreate(TObject* sender);
    void vcdRadioButtonClick(TObject* sender);
    void svcdRadioButtonClick(TObject* sender);
    void mpeg2RadioButtonClick(TObject* sender);
    void mpeg1RadioButtonClick(TObject* sender);
    void dvdRadioButtonClick(TObject* sender);
    void mpeg4RadioButtonClick(TObject* sender);
    void resolutionComboBoxChange(TObject* sender);
    void videoBitRateComboBoxChange(TObject* sender);
    void audioBitRateComboBoxChange(TObject* sender);
    void SampleRateComboBoxChange(TObject* sender);
    void enableReservationCheckClick(TObject* sender);
    void closeKel471CheckBoxClick(TObject* sender);
    void closePcCheckBoxClick(TObject* sender);
    void DriveComboBoxChange(TObject* sender);
    void DirectoryListBoxChange(TObject* sender);
    void okMMBitmapButtonClick(TObject* sender);
    void prevMMBitmapButtonClick(TObject* sender);
    void cancelMMBitmapButtonClick(TObject* sender);
    void captionLabelMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);

    void selectOutputType(int format);
    void refreshEncoderLists();
    void updateSummary();

    TKivoShapedImage* kivoShape = nullptr;
    TMMBitmapList* ReservNextBmpList = nullptr;
    TLabel* captionLabel = nullptr;
    TMMBitmapCheckBox* enableReservationCheck = nullptr;
    TMMBitmapCheckBox* closeKel471CheckBox = nullptr;
    TMMBitmapCheckBox* closePcCheckBox = nullptr;
    TMMBitmapRadioButton* dvdRadioButton = nullptr;
    TMMBitmapRadioButton* mpeg2RadioButton = nullptr;
    TMMBitmapRadioButton* svcdRadioButton = nullptr;
    TMMBitmapRadioButton* vcdRadioButton = nullptr;
    TMMBitmapRadioButton* mpeg1RadioButton = nullptr;
    TMMBitmapRadioButton* mpeg4RadioButton = nullptr;
    TComboBox* resolutionComboBox = nullptr;
    TComboBox* videoBitRateComboBox = nullptr;
    TComboBox* audioBitRateComboBox = nullptr;
    TComboBox* SampleRateComboBox = nullptr;
    // The folder chooser: one root here, so the folder list alone (no drive box).
    TDirectoryListBox* DirectoryListBox = nullptr;
    TListBox* ContentListBox = nullptr;
    TMMBitmapButton* prevMMBitmapButton = nullptr;
    TMMBitmapButton* okMMBitmapButton = nullptr;
    TMMBitmapButton* cancelMMBitmapButton = nullptr;

    TReservationForm* firstPage;
    ReservationData* reservationData;
    ReservationUiItem* item;
    ReservationUiItem workingCopy;

  private:
    void buildLayout();
    TMMBitmapRadioButton* formatButton(const char* name, const char* caption,
                                       void (TReservNextForm::*handler)(TObject*));
    TMMBitmapCheckBox* checkBox(const char* name, const char* caption, int top,
                                void (TReservNextForm::*handler)(TObject*));
    void chooseFormat(int format);
    // The key chosen in a value box into the copy, for the copy's format.
    void takeBoxValue(TComboBox* box, ISettingData* list, void (ReservationItemAccessor::*set)(int, int));
    TComboBox* valueBox(const char* name, const char* caption, int top,
                        void (TReservNextForm::*handler)(TObject*));
    // The chosen folder with a trailing backslash into the copy; false when it can be neither found nor
    // created.
    bool takeRecordFolder();
    TMMBitmapRadioButton* buttonOf(int format);
};

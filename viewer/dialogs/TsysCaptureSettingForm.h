// The record path settings dialog: the record folder, the time-shift buffer length, the reserved
// disk space and the record drive's size.
#pragma once

#include <string>

#include "gui/forms.h"
#include "gui/skinctrls.h"
#include "gui/stdctrls.h"

class TKivoShapedImage;

class TsysCaptureSettingForm : public kivo::vcl::TForm {
  public:
    TsysCaptureSettingForm(kivo::vcl::TComponent* owner, const std::string& recordFilePath);
    std::string getRecordFilePath() const { return recordFilePath; }

    kivo::vcl::TLabel *captionLabel, *pauseBufSizeLabel, *maxPauseTimeLabel, *minuteLabel, *systemSpaceLabel,
        *sysSpaceLabel, *MBytesLabel, *recordPathLabel;
    kivo::vcl::TMMBitmapSlider *maxPauseTimeTrackBar, *sysSpaceTrackBar;
    kivo::vcl::TEdit* filePathEdit;
    kivo::vcl::TButton *browseButton, *okButton, *cancelButton;
    kivo::vcl::TMemo* infoMemo;
    kivo::vcl::TMMBitmapList* bitmapList;
    TKivoShapedImage* kivoShape;

    void FormCreate(kivo::vcl::TObject* sender);
    void FormShow(kivo::vcl::TObject* sender);
    void maxPauseTimeTrackBarChange(kivo::vcl::TObject* sender);
    void sysSpaceTrackBarChange(kivo::vcl::TObject* sender);
    void browseButtonClick(kivo::vcl::TObject* sender);
    void okButtonClick(kivo::vcl::TObject* sender);
    void cancelButtonClick(kivo::vcl::TObject* sender);

  private:
    void buildForm();
    void measureDisk(const std::string& path);
    void showDiskInfo();
    // The folder of `folder` joined with the file-name part of the current record file path.
    std::string withFileName(const std::string& folder) const;

    int maxPauseTime = 10;
    int systemSpace = 1000;
    int diskTotalMB = 0;
    int diskFreeMB = 0;
    std::string recordFilePath;
};

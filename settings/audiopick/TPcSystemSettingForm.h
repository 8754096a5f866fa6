// The sound-capture setting window: which audio capture device, and which of its inputs, records
// the sound of a board whose sound does not come through its own capture stream.
#pragma once

#include <vector>

#include <vcl.h>

#include "AudioInputDevices.h"

inline constexpr int AUDIO_DEVICE_TABLE_SIZE = 16;
inline constexpr int AUDIO_PREFERRED_INPUT_SIZE = 128;
// Device kinds: another device (the PC's sound card), the board's own audio device, the KEL986's.
inline constexpr int AUDIO_KIND_OTHER = 0;
inline constexpr int AUDIO_KIND_BOARD = 1;
inline constexpr int AUDIO_KIND_KEL986 = 5;

// One audio capture device and the input last chosen for it in this window.
struct SoundCaptureRecord {
    AudioInputDevice device;
    char preferredInput[AUDIO_PREFERRED_INPUT_SIZE];
};

// Whether the program has a window for this product.
bool isSoundCaptureProduct(int hardwareId);
// The device kind of a friendly name, against the board's expected device name.
int soundDeviceKindOf(const char* friendlyName, const char* expectedBoardName);

class TPcSystemSettingForm : public TForm {
  public:
    explicit TPcSystemSettingForm(TComponent* owner);
    ~TPcSystemSettingForm() override;

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void suitempokButtonClick(TObject* Sender);
    void suitempcancelButtonClick(TObject* Sender);
    void devRadioButtonClick(TObject* Sender);
    void srcRadioButtonClick(TObject* Sender);
    int listCaptureDevices();

    const std::vector<TRadioButton*>& deviceButtons() const { return deviceButtons_; }
    const std::vector<TRadioButton*>& inputButtons() const { return inputButtons_; }
    const SoundCaptureRecord* currentDevice() const { return current_; }

    TsuiForm* suiForm1 = nullptr;
    TsuiGroupBox* devGroupBox = nullptr;
    TsuiGroupBox* srcGroupBox = nullptr;
    TPanel* Panel1 = nullptr;
    TMMBitmapListImage* myMMImage = nullptr;
    TMMBitmapList* MMBitmapList = nullptr;
    TsuiButton* okButton = nullptr;
    TsuiButton* cancelButton = nullptr;

  private:
    void loadPictures(int hardwareId);

    int pauseTime_ = 10;
    int systemSpace_ = 1000;
    SoundCaptureRecord* current_ = nullptr;
    std::vector<TRadioButton*> deviceButtons_;
    std::vector<TRadioButton*> inputButtons_;
    std::vector<SoundCaptureRecord> devices_;
    bool comInitialised_ = false;
};

// The video settings dialog: brightness, contrast, saturation and hue of the current input and the
// noise-reduction level, sent to the engine one value per tick.
#pragma once

#include <map>

#include "DialogFrame.h"
#include "IUiFormsHost.h"
#include "gui/extctrls.h"
#include "gui/skinctrls.h"

class TKivoShapedImage;

class TVideoSettingForm : public kivo::vcl::TForm, public IUiDialog {
  public:
    TVideoSettingForm(kivo::vcl::TComponent* owner, UiStateImpl* ui);
    ~TVideoSettingForm() override;

    void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) override;
    int handleKey(unsigned char shift, int key) override;
    int sendUiKey(int key, intptr_t parameter) override;

    void loadSliders();
    void revertChanges();
    void loadDefaults();

    // Brightness, saturation, contrast, hue.
    struct ColourSet {
        int values[4];
    };
    // The set saved for an input at opening; null for an input without one.
    const ColourSet* savedSetForInput(int input) const;

    static DialogBounds savedBounds;
    // How long OK waits for values the engine does not store.
    static constexpr int CLOSE_WAIT_TICKS = 10;

    kivo::vcl::TLabel *captionLabel, *colorGroupLabel, *brightLabel, *BrightnessLabel, *conLabel, *ContrastLabel,
        *satLabel, *SaturationLabel, *hue_Label, *HueLabel, *rnGroupLabel, *okLabel, *cancelLabel, *defaultLabel;
    kivo::vcl::TMMBitmapSlider *BrightnessSlider, *ContrastSlider, *SaturationSlider, *VideoHueSlider;
    kivo::vcl::TRadioButton *nrOffRadioButton, *nrAutoRadioButton, *nrLowRadioButton, *nrHighRadioButton;
    kivo::vcl::TMMBitmapButton *VideoSrcOkBut, *VideoSrcCancelBut, *VideoSettingDefBut;
    kivo::vcl::TMMBitmapList* MMBitmapList1;
    kivo::vcl::TTimer* Timer1;
    TKivoShapedImage* kivoShape;

    void FormCreate(kivo::vcl::TObject* sender);
    void FormShow(kivo::vcl::TObject* sender);
    void VideoSrcOkButClick(kivo::vcl::TObject* sender);
    void Timer1Timer(kivo::vcl::TObject* sender);

  private:
    enum Slot { HUE, SATURATION, BRIGHTNESS, CONTRAST, SLOTS };
    void buildForm();
    void noiseReductionClick(int level);
    void checkLevel(int level);
    bool hasDevice() const;
    bool storedMatchSliders();

    kivo::vcl::TMMBitmapSlider* sliders[SLOTS];
    kivo::vcl::TLabel* valueLabels[SLOTS];
    kivo::vcl::TRadioButton* levelButtons[4];
    UiStateImpl* ui;
    std::map<int, ColourSet> savedSets;
    bool okRequested = false;
    bool pending[SLOTS] = {};
    bool noiseReductionPending = false;
    int savedLevel = 0;
    // Ticks since the last key the engine took, while OK waits.
    int ticksSinceAccepted = 0;
};

// The video settings dialog.
#include "TVideoSettingForm.h"

#include "IKivoProp.h"
#include "IVideoProp.h"
#include "TKivoShapedImage.h"
#include "TunerCom.h"
#include "UiKeys.h"
#include "UiStateImpl.h"

using namespace kivo::vcl;

// Edits the hue, saturation, brightness and contrast of the current input and the noise-reduction
// level. The sliders hold the wanted values and the pending flags mark the ones still to be sent;
// Timer1Timer turns them into UI keys, one colour value per tick. Completed commands come back
// through onCommandCompleted, which moves the sliders without marking them pending. OK and Cancel
// set okRequested, and the timer closes the dialog once the values have gone out; without a device
// it closes at once. The bounds are static so that they outlive each instance.
DialogBounds TVideoSettingForm::savedBounds;

namespace {
// The one handleKey result the timer counts as success; after another result the slot stays
// pending and is tried again on the next tick.
constexpr int ACCEPTED = 10;
constexpr int INPUT_COMPOSITE = 5445, INPUT_SVIDEO = 5446, INPUT_COMPOSITE2 = 5448, INPUT_SVIDEO2 = 5449,
              INPUT_DVBT = 5457;
constexpr int CMD_SET_BRIGHTNESS = 10, CMD_SET_SATURATION = 11, CMD_SWITCH_INPUT = 12, CMD_SET_CONTRAST = 13,
              CMD_SET_HUE = 14, CMD_SET_AIR_CATV = 18;
// Indexed by slot, so the order has to follow the Slot enum.
constexpr int SLOT_KEYS[] = {KEY_SET_HUE, KEY_SET_SATURATION, KEY_SET_BRIGHTNESS, KEY_SET_CONTRAST};

int currentInput() { return tunerCom_getVideoProp()->getVideoSourceSetting()->getSelectedKey(); }

// The setting of a slot (hue, saturation, brightness, contrast) for an input; -1 is the current one.
ISetting* settingOf(int slot, int input) {
    IVideoProp* video = tunerCom_getVideoProp();
    switch (slot) {
        case 0:
            return video->getHueSetting(input);
        case 1:
            return video->getSaturationSetting(input);
        case 2:
            return video->getBrightnessSetting(input);
        default:
            return video->getContrastSetting(input);
    }
}

// Sets are kept brightness, saturation, contrast, hue; slots run hue, saturation, brightness, contrast.
constexpr int SET_INDEX_OF_SLOT[] = {3, 1, 0, 2};
}  // namespace

// Takes the snapshot Cancel goes back to before FormCreate starts the timer. buildForm has to run
// first because checkLevel uses the level buttons.
TVideoSettingForm::TVideoSettingForm(TComponent* owner, UiStateImpl* ui_) : TForm(owner), ui(ui_) {
    buildForm();
    const int current = currentInput();
    // The current input comes last because it may be missing from the fixed ones: with 5448
    // selected, the map gets an entry for 5448 beside the one for 5445. If it is already listed,
    // emplace keeps the first entry.
    for (int input : {INPUT_COMPOSITE, INPUT_SVIDEO, VIDEO_SOURCE_TV, INPUT_DVBT, current}) {
        ColourSet set{};
        for (int slot = 0; slot < SLOTS; ++slot)
            if (ISetting* s = settingOf(slot, input)) set.values[SET_INDEX_OF_SLOT[slot]] = s->getValue();
        savedSets.emplace(input, set);
    }
    savedLevel = tunerCom_getKivoProp()->getParam(KIVOPARAM_NOISE_REDUCTION_LEVEL);
    checkLevel(savedLevel);
    // Checking a button may fire its OnClick, which sets this flag; clearing it keeps the opening
    // from counting as a choice by the user.
    noiseReductionPending = false;
    OnShow = [this](TObject* s) { FormShow(s); };
    FormCreate(this);
}

TVideoSettingForm::~TVideoSettingForm() { rememberBounds(this, savedBounds); }

void TVideoSettingForm::buildForm() {
    const DialogSkin skin = setUpBorderlessDialog(this, "VideoSettingForm", "Color Setting", 320, 300, "Dialogs/videoSetting.bmp",
                                                  "captionLabel");
    setKeyPreview(true);
    MMBitmapList1 = skin.glyphs;
    kivoShape = skin.shape;
    captionLabel = skin.title;
    colorGroupLabel = addLabel(this, this, "colorGroupLabel", "Color Ajustment", 16, 36, clWhite);
    struct Row {
        Slot slot;
        const char *name, *caption, *sliderName, *valueName;
        TLabel** label;
        TMMBitmapSlider** slider;
        TLabel** value;
    };
    // Rows follow the order on screen, which differs from the Slot order, so each carries its slot
    // for indexing the arrays.
    const Row rows[] = {
        {BRIGHTNESS, "brightLabel", "Brightness", "BrightnessSlider", "BrightnessLabel", &brightLabel,
         &BrightnessSlider, &BrightnessLabel},
        {CONTRAST, "conLabel", "Contrast", "ContrastSlider", "ContrastLabel", &conLabel, &ContrastSlider,
         &ContrastLabel},
        {SATURATION, "satLabel", "Saturation", "SaturationSlider", "SaturationLabel", &satLabel, &SaturationSlider,
         &SaturationLabel},
        {HUE, "hue_Label", "Hue", "VideoHueSlider", "HueLabel", &hue_Label, &VideoHueSlider, &HueLabel},
    };
    // Rows sit 28 apart at 56, 84, 112 and 140, which leaves top at 168 for the noise-reduction
    // block.
    int top = 56;
    for (const Row& r : rows) {
        *r.label = addLabel(this, this, r.name, r.caption, 16, top + 3, clWhite);
        TMMBitmapSlider* s = addSlider(this, MMBitmapList1, r.sliderName, 100, top, 160);
        s->setMax(100);
        s->setMin(0);
        s->setPosition(50);
        *r.slider = s;
        *r.value = addLabel(this, this, r.valueName, "000", 270, top + 3, clLime);
        sliders[r.slot] = s;
        valueLabels[r.slot] = *r.value;
        // The slot is captured by value because rows is gone when the handler runs. Only the
        // number is updated here, so moves made by code send nothing.
        s->OnChange = [this, slot = r.slot](TObject*) {
            valueLabels[slot]->setCaption(IntToStr(sliders[slot]->Position()));
        };
        // Marking on mouse release sends the final position of a drag, not the steps on the way.
        s->OnMouseUp = [this, slot = r.slot](TObject*, TMouseButton, TShiftState, int, int) { pending[slot] = true; };
        top += 28;
    }
    rnGroupLabel = addLabel(this, this, "rnGroupLabel", "Noise Reduction", 16, top + 4, clWhite);
    const char* levelNames[][2] = {
        {"nrOffRadioButton", "OFF"}, {"nrAutoRadioButton", "Auto"}, {"nrLowRadioButton", "Low Level"},
        {"nrHighRadioButton", "High Level"}};
    // Levels count from 1 and buttons from 0, two to a line: i = 2 stands for level 3 and lands at
    // x 16, y 168 + 24 + 22 = 214.
    for (int i = 0; i < 4; ++i) {
        auto* b = new TRadioButton(this);
        b->setName(levelNames[i][0]);
        b->setParent(this);
        b->SetBounds(16 + (i % 2) * 140, top + 24 + (i / 2) * 22, 130, 20);
        b->setCaption(levelNames[i][1]);
        b->OnClick = [this, level = i + 1](TObject*) { noiseReductionClick(level); };
        levelButtons[i] = b;
    }
    nrOffRadioButton = levelButtons[0];
    nrAutoRadioButton = levelButtons[1];
    nrLowRadioButton = levelButtons[2];
    nrHighRadioButton = levelButtons[3];
    VideoSrcOkBut = addLabelButton(this, MMBitmapList1, "VideoSrcOkBut", "okLabel", "OK", 16, 260, &okLabel,
                                   [this](TObject* s) { VideoSrcOkButClick(s); });
    VideoSrcCancelBut = addLabelButton(this, MMBitmapList1, "VideoSrcCancelBut", "cancelLabel", "Cancel", 116, 260,
                                       &cancelLabel, [this](TObject*) { revertChanges(); });
    VideoSettingDefBut = addLabelButton(this, MMBitmapList1, "VideoSettingDefBut", "defaultLabel", "Default", 216,
                                        260, &defaultLabel, [this](TObject*) { loadDefaults(); });
    OnKeyDown = [this](TObject*, WORD& key, TShiftState shift) {
        if (ui) ui->onFormKeyDown(this, static_cast<unsigned char>(shift & 0xFF), key);
    };
    Timer1 = new TTimer(this);
    // Stays off until FormCreate has loaded the sliders, which start at 50 whatever the engine
    // holds.
    Timer1->setEnabled(false);
    Timer1->setInterval(200);
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
}

void TVideoSettingForm::FormCreate(TObject*) {
    shapeFromBackground(this, kivoShape);
    loadSliders();
    Timer1->setEnabled(true);
}

void TVideoSettingForm::FormShow(TObject*) { placeDialog(this, savedBounds); }

// The second inputs share the set of the first: 5448 looks up 5445 and 5449 looks up 5446. The
// pointer leads into savedSets, so it must not outlive the dialog.
const TVideoSettingForm::ColourSet* TVideoSettingForm::savedSetForInput(int input) const {
    if (input == INPUT_COMPOSITE2) input = INPUT_COMPOSITE;
    if (input == INPUT_SVIDEO2) input = INPUT_SVIDEO;
    const auto it = savedSets.find(input);
    return it == savedSets.end() ? nullptr : &it->second;
}

// A missing setting leaves its slider where it was. The captions get a pass of their own so that
// they are right even for a slider that did not move, such as one still at 50 beside the initial
// 000.
void TVideoSettingForm::loadSliders() {
    for (int slot = 0; slot < SLOTS; ++slot)
        if (ISetting* s = settingOf(slot, -1)) sliders[slot]->setPosition(s->getValue());
    for (int slot = 0; slot < SLOTS; ++slot) valueLabels[slot]->setCaption(IntToStr(sliders[slot]->Position()));
}

// Levels outside 1 to 4 leave the selection as it is; level 4 checks levelButtons[3].
void TVideoSettingForm::checkLevel(int level) {
    if (level >= 1 && level <= 4) levelButtons[level - 1]->setChecked(true);
}

// Sends the level at once if the engine has another one. The flag makes the next tick compare
// again and repeat the key if the level still differs.
void TVideoSettingForm::noiseReductionClick(int level) {
    noiseReductionPending = true;
    if (ui && tunerCom_getKivoProp()->getParam(KIVOPARAM_NOISE_REDUCTION_LEVEL) != level)
        ui->handleKey(KEY_NOISE_REDUCTION, level);
}

// States 6789 and 6790 count as no device. A null ui is treated as 6789, so OK and Cancel then
// close without waiting for the timer.
bool TVideoSettingForm::hasDevice() const {
    const int state = ui ? ui->getStateCode() : 6789;
    return state != 6789 && state != 6790;
}

bool TVideoSettingForm::storedMatchSliders() {
    for (int slot = 0; slot < SLOTS; ++slot) {
        ISetting* s = settingOf(slot, -1);
        if (s && s->getValue() != sliders[slot]->Position()) return false;
    }
    return true;
}

void TVideoSettingForm::Timer1Timer(TObject*) {
    if (noiseReductionPending) {
        const int level = tunerCom_getKivoProp()->getParam(KIVOPARAM_NOISE_REDUCTION_LEVEL);
        for (int i = 0; i < 4; ++i)
            if (levelButtons[i]->Checked() && level != i + 1 && ui) ui->handleKey(KEY_NOISE_REDUCTION, i + 1);
        // Cleared whatever handleKey returned, so a refused level is not repeated on every tick.
        noiseReductionPending = false;
    }
    // Counts on every tick, also before OK, and returns to 0 only when a colour key is accepted.
    ++ticksSinceAccepted;
    for (int slot = 0; slot < SLOTS; ++slot) {
        if (!pending[slot]) continue;
        ISetting* s = settingOf(slot, -1);
        const int position = sliders[slot]->Position();
        // Nothing needs sending if the setting is missing or already has the value, but the slot
        // still uses up this tick.
        if (!s || s->getValue() == position) {
            pending[slot] = false;
        } else if (ui && ui->handleKey(SLOT_KEYS[slot], position) == ACCEPTED) {
            pending[slot] = false;
            ticksSinceAccepted = 0;
        }
        // Stops after the first pending slot. With all four marked, hue is handled on the first
        // tick and contrast on the fourth at the earliest.
        break;
    }
    if (!okRequested) return;
    // Closing waits for the last pending slot. After that, 10 ticks of 200 ms give the engine
    // about two seconds from the last accepted key to store the value.
    for (bool p : pending)
        if (p) return;
    // A value the engine never stores would keep the modal dialog open for good.
    if (storedMatchSliders() || !hasDevice() || ticksSinceAccepted >= CLOSE_WAIT_TICKS) Close();
}

void TVideoSettingForm::VideoSrcOkButClick(TObject*) {
    okRequested = true;
    if (!hasDevice()) Close();
}

// Other inputs get their saved values written straight into their settings, while the current one
// goes back through the sliders and pending flags, so its values are sent as keys.
void TVideoSettingForm::revertChanges() {
    const int current = currentInput();
    for (const auto& [input, set] : savedSets) {
        if (input == current) continue;
        for (int slot = 0; slot < SLOTS; ++slot)
            if (ISetting* s = settingOf(slot, input)) s->setValue(set.values[SET_INDEX_OF_SLOT[slot]]);
    }
    // The exact entry goes first, since savedSetForInput would turn 5448 into 5445 even if 5448
    // had its own set. The fallback serves a second input selected after opening.
    const auto it = savedSets.find(current);
    const ColourSet* own = it != savedSets.end() ? &it->second : savedSetForInput(current);
    if (own)
        for (int slot = 0; slot < SLOTS; ++slot) sliders[slot]->setPosition(own->values[SET_INDEX_OF_SLOT[slot]]);
    checkLevel(savedLevel);
    for (bool& p : pending) p = true;
    noiseReductionPending = true;
    okRequested = true;
    if (!hasDevice()) Close();
}

// Moves the controls and marks them for the timer; the dialog stays open and the saved sets are
// untouched, so Cancel can still go back.
void TVideoSettingForm::loadDefaults() {
    for (int slot = 0; slot < SLOTS; ++slot)
        if (ISetting* s = settingOf(slot, -1)) sliders[slot]->setPosition(s->getDefaultValue());
    checkLevel(tunerCom_getKivoProp()->getParam(KIVOPARAM_NOISE_REDUCTION_DEFAULT));
    for (bool& p : pending) p = true;
    noiseReductionPending = true;
}

void TVideoSettingForm::onCommandCompleted(int command, intptr_t parameter, int, intptr_t) {
    const int value = static_cast<int>(parameter);
    auto follow = [value](TMMBitmapSlider* s) {
        if (s->Position() != value) s->setPosition(value);
    };
    switch (command) {
        case CMD_SET_BRIGHTNESS:
            follow(BrightnessSlider);
            break;
        case CMD_SET_SATURATION:
            follow(SaturationSlider);
            break;
        case CMD_SET_CONTRAST:
            follow(ContrastSlider);
            break;
        case CMD_SET_HUE:
            follow(VideoHueSlider);
            break;
        // Settings read with -1 now belong to the new input, so all the sliders are loaded again.
        case CMD_SWITCH_INPUT:
        case CMD_SET_AIR_CATV:
            loadSliders();
            break;
        default:
            break;
    }
}

// Returns 1 on each path, so the caller sees the key as taken. D is dealt with here and goes no
// further; other keys are passed to handleWindowKey, with uiKey at 0 unless translateKey fills it
// in.
int TVideoSettingForm::handleKey(unsigned char shift, int key) {
    if (!ui) return 1;
    int uiKey = 0;
    intptr_t parameter = 0;
    switch (key) {
        case VK_LEFT:
            uiKey = KEY_MENU_LEFT;
            break;
        case VK_UP:
            uiKey = KEY_MENU_UP;
            break;
        case VK_RIGHT:
            uiKey = KEY_MENU_RIGHT;
            break;
        case VK_DOWN:
            uiKey = KEY_MENU_DOWN;
            break;
        case 'D':
            loadDefaults();
            return 1;
        default:
            ui->translateKey(shift, key, &uiKey, &parameter);
            break;
    }
    ui->handleWindowKey(this, uiKey, parameter);
    return 1;
}

// Keys addressed to this dialog are taken without effect.
int TVideoSettingForm::sendUiKey(int, intptr_t) { return 1; }

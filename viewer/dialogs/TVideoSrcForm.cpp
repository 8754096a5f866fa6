// The video source dialog.
#include "TVideoSrcForm.h"

#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "TKivoShapedImage.h"
#include "TunerCom.h"
#include "UiKeys.h"
#include "UiStateImpl.h"

using namespace kivo::vcl;

// Chooses the video input, the tuner source and, for each input, the source type. The radio
// buttons hold the wanted state; Timer1Timer compares them with the actual state and sends keys
// until the two agree. The source type combos bypass the timer and write their setting as soon as
// they change. When an input switch completes, onCommandCompleted has refreshForInput set the
// buttons from the actual input, so that the timer does not push back a switch made elsewhere.
DialogBounds TVideoSrcForm::savedBounds;

namespace {
constexpr int INPUT_COMPOSITE = 5445, INPUT_SVIDEO = 5446;
constexpr int TUNER_CABLE = 0, TUNER_AIR = 1, TUNER_DVBT = 5;

int currentInput() { return tunerCom_getVideoProp()->getVideoSourceSetting()->getSelectedKey(); }
int tunerSource() { return tunerCom_getTunerSysManager()->getTunerSource(); }
}  // namespace

TVideoSrcForm::TVideoSrcForm(TComponent* owner, UiStateImpl* ui_) : TForm(owner), ui(ui_) {
    buildForm();
    OnShow = [this](TObject* s) { FormShow(s); };
    FormCreate(this);
}

TVideoSrcForm::~TVideoSrcForm() { rememberBounds(this, savedBounds); }

void TVideoSrcForm::buildForm() {
    const DialogSkin skin = setUpBorderlessDialog(this, "VideoSrcForm", "Source Setting", 300, 230, "Dialogs/videoSource.bmp",
                                                  "captionLabel");
    VideoSrcBmpList = skin.glyphs;
    kivoShape = skin.shape;
    captionLabel = skin.title;
    sourceLabel = addLabel(this, this, "sourceLabel", "Video Source", 16, 36, clWhite);
    SrcLabel = addLabel(this, this, "SrcLabel", "T", 260, 36, clLime);
    MMPanelFill1 = addPanel(this, "MMPanelFill1", 16, 52, 268, 76);
    svhsRadioButton = addBitmapBox<TMMBitmapRadioButton>(this, MMPanelFill1, VideoSrcBmpList, "svhsRadioButton",
                                                         "S Video", 4, 2, 110);
    avRadioButton = addBitmapBox<TMMBitmapRadioButton>(this, MMPanelFill1, VideoSrcBmpList, "avRadioButton",
                                                       "Composite", 4, 27, 110);
    tvRadioButton = addBitmapBox<TMMBitmapRadioButton>(this, MMPanelFill1, VideoSrcBmpList, "tvRadioButton",
                                                       "TV Tuner", 4, 52, 110);
    // A starting choice, which stands if refreshForInput meets an input it has no button for.
    tvRadioButton->setChecked(true);
    // The handler captures the combo pointer and the input by value, because both locals are gone
    // by the time it runs.
    auto combo = [this](const char* name, int top, int input) {
        auto* c = new TComboBox(this);
        c->setName(name);
        c->setParent(MMPanelFill1);
        c->SetBounds(120, top, 144, 21);
        c->setStyle(csDropDownList);
        c->OnChange = [this, c, input](TObject*) { sourceTypeChange(c, input); };
        return c;
    };
    svhsDevComboBox = combo("svhsDevComboBox", 1, INPUT_SVIDEO);
    avDevComboBox = combo("avDevComboBox", 26, INPUT_COMPOSITE);
    tvDevComboBox = combo("tvDevComboBox", 51, VIDEO_SOURCE_TV);
    tunrSrcLabel = addLabel(this, this, "tunrSrcLabel", "Tuner Source", 16, 136, clWhite);
    // The tuner buttons get a panel of their own, as VCL radio buttons exclude one another within
    // one parent; on a shared panel, choosing Cable would clear the chosen input.
    MMPanelFill2 = addPanel(this, "MMPanelFill2", 16, 152, 268, 26);
    AntennaCheck = addBitmapBox<TMMBitmapRadioButton>(this, MMPanelFill2, VideoSrcBmpList, "AntennaCheck",
                                                      "Antenna", 4, 2, 110);
    CableCheck = addBitmapBox<TMMBitmapRadioButton>(this, MMPanelFill2, VideoSrcBmpList, "CableCheck", "Cable",
                                                    140, 2, 110);
    CableCheck->setChecked(true);
    for (TMMBitmapRadioButton* b : {svhsRadioButton, avRadioButton, tvRadioButton, AntennaCheck, CableCheck})
        b->OnClick = [b](TObject*) { b->Font()->setColor(b->Checked() ? clRed : clLime); };
    VideoSrcOkBut = addLabelButton(this, VideoSrcBmpList, "VideoSrcOkBut", "okLabel", "OK", 40, 192, &okLabel,
                                   [this](TObject* s) { VideoSrcOkButClick(s); });
    VideoSrcDefBut = addLabelButton(this, VideoSrcBmpList, "VideoSrcDefBut", "defaultLabel", "Default", 170, 192,
                                    &defaultLabel, [this](TObject* s) { VideoSrcDefButClick(s); });
    Timer1 = new TTimer(this);
    Timer1->setInterval(200);
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    Timer1->setEnabled(true);
}

// Sets the buttons from the actual state; otherwise the timer would take the choices made in
// buildForm for the user's and send them.
void TVideoSrcForm::FormCreate(TObject*) {
    shapeFromBackground(this, kivoShape);
    refreshForInput();
    const int source = tunerSource();
    if (source == TUNER_CABLE || source == TUNER_DVBT)
        CableCheck->setChecked(true);
    else
        AntennaCheck->setChecked(true);
    IVideoProp* video = tunerCom_getVideoProp();
    const std::pair<int, TComboBox*> combos[] = {
        {VIDEO_SOURCE_TV, tvDevComboBox}, {INPUT_SVIDEO, svhsDevComboBox}, {INPUT_COMPOSITE, avDevComboBox}};
    for (auto [input, combo] : combos) {
        ISettingData* type = video->getSourceTypeSetting(input);
        combo->Items()->Clear();
        // Items are added in the setting's own order, so a combo index can be passed to
        // selectIndex unchanged.
        for (int i = 0; i < type->getItemCount(); ++i) combo->Items()->Add(type->getItemName(i));
        combo->setItemIndex(type->getSelectedIndex());
    }
}

void TVideoSrcForm::FormShow(TObject*) { placeDialog(this, savedBounds); }

// Does nothing while the input is the same as at the last change, so a repeated completion does
// not reset a button the user has just clicked.
void TVideoSrcForm::refreshForInput() {
    const int input = currentInput();
    if (input == lastInput) return;
    lastInput = input;
    const bool tuner = input == VIDEO_SOURCE_TV;
    // An input without a button is still remembered in lastInput, but the buttons and the caption
    // stay as they were.
    if (!tuner && input != INPUT_COMPOSITE && input != INPUT_SVIDEO) return;
    AntennaCheck->setEnabled(tuner);
    CableCheck->setEnabled(tuner);
    TMMBitmapRadioButton* button = tuner ? tvRadioButton : input == INPUT_COMPOSITE ? avRadioButton : svhsRadioButton;
    button->setChecked(true);
    SrcLabel->setCaption(tuner ? "T" : input == INPUT_COMPOSITE ? "A" : "S");
}

// Takes effect at once, without waiting for OK, and the former index is not kept for going back.
void TVideoSrcForm::sourceTypeChange(TComboBox* combo, int input) {
    tunerCom_getVideoProp()->getSourceTypeSetting(input)->selectIndex(combo->ItemIndex());
}

void TVideoSrcForm::VideoSrcOkButClick(TObject*) { Close(); }

// Index 0 counts as the default, so each list needs at least one item. The combo and the setting
// are both set here, without relying on OnChange; the radio buttons keep their state.
void TVideoSrcForm::VideoSrcDefButClick(TObject*) {
    const std::pair<int, TComboBox*> combos[] = {
        {INPUT_SVIDEO, svhsDevComboBox}, {INPUT_COMPOSITE, avDevComboBox}, {VIDEO_SOURCE_TV, tvDevComboBox}};
    for (auto [input, combo] : combos) {
        combo->setItemIndex(0);
        tunerCom_getVideoProp()->getSourceTypeSetting(input)->selectIndex(0);
    }
}

// Runs every 200 ms and ignores what handleKey returns, since a refused key is simply sent again
// while the difference lasts. With S Video checked and input 5445, it sends 5446 on each tick
// until the selected key reads 5446. It needs a non-null ui.
void TVideoSrcForm::Timer1Timer(TObject*) {
    const int input = currentInput();
    if (svhsRadioButton->Checked() && input != INPUT_SVIDEO)
        ui->handleKey(KEY_SOURCE, INPUT_SVIDEO);
    else if (avRadioButton->Checked() && input != INPUT_COMPOSITE)
        ui->handleKey(KEY_SOURCE, INPUT_COMPOSITE);
    else if (tvRadioButton->Checked() && input != VIDEO_SOURCE_TV)
        ui->handleKey(KEY_SOURCE, VIDEO_SOURCE_TV);
    // Compared apart from the input, so one tick can send both an input key and a tuner key. With
    // Antenna checked and source 0, it sends 1.
    const int source = tunerSource();
    if (AntennaCheck->Checked() && source != TUNER_AIR)
        ui->handleKey(KEY_SET_AIR_CATV, TUNER_AIR);
    else if (CableCheck->Checked() && source != TUNER_CABLE)
        ui->handleKey(KEY_SET_AIR_CATV, TUNER_CABLE);
}

// Command 12 is the input switch, as in the video settings dialog. The result is not looked at,
// because refreshForInput reads the actual input itself.
void TVideoSrcForm::onCommandCompleted(int command, intptr_t, int, intptr_t) {
    if (command == 12) refreshForInput();
}

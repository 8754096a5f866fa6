// The viewer's skinned main window: its controls, start-up and shut-down of the engine and the UI
// tree, the message map and the handlers of its controls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MyDebug.h"
#include "vcl.h"

class IKivoProp;
class UiBrackwell;
class UiStateImpl;
class IUiFormsManager;
class TKivoShapedImage;

// The identity by which the suite's other programs find the running viewer.
inline constexpr const char* VIEWER_WINDOW_CLASS = "Tkel471BForm";
inline constexpr const char* VIEWER_WINDOW_CAPTION = "KivoKel471BMain";

inline constexpr int HOTKEY_TOGGLE_MINIMIZE = 0xF01;
inline constexpr const char* SUSPEND_QUERY_TEXT =
    "Go to sleep state while running, stop encode/decode session";
inline constexpr const char* SUSPEND_QUERY_CAPTION = "System going to Sleep";
inline constexpr const char* MISSING_SKIN_TEXT = "Miss Skin Files";
inline constexpr const char* SCHEDULE_EDITOR_FILE = "timerbook.exe";
inline constexpr const char* HELP_FILE = "logoHelp.chm";
// The schedule editor's window, closed with the viewer.
inline constexpr const char* SCHEDULE_EDITOR_CLASS = "TreservationDataForm";
inline constexpr const char* SCHEDULE_EDITOR_CAPTION = "_TimerbookMain_";
// The IR keystroke tool's window, the only sender of remote buttons.
inline constexpr const char* KEYBEAM_WINDOW_CLASS = "#32770";
inline constexpr const char* KEYBEAM_WINDOW_CAPTION = "KeyBeam";

// Bits of a bitmap button's Tag.
inline constexpr intptr_t BTN_TAG_MOUSE_OVER = 0x100;
inline constexpr intptr_t BTN_TAG_MOUSE_HELD = 0x1000;
inline constexpr intptr_t BTN_TAG_SOURCE = 0x10000000;
inline constexpr intptr_t BTN_TAG_CAPTION = 0x20000000;

// The design client size; the skin's face decides the height.
inline constexpr int VIEWER_DESIGN_WIDTH = 620;
inline constexpr int VIEWER_DESIGN_HEIGHT = 160;

// The skin of a UI type in `skinFolder`: the prefix of the first pair whose two files exist, or
// empty when none does.
std::string chooseSkin(const std::string& skinFolder, int uiType);
// Where the window goes: the stored place or the screen's centre, kept mostly on the screen.
void placeMainWindow(bool stored, int storedLeft, int storedTop, int formWidth, int formHeight,
                     int screenWidth, int screenHeight, int* left, int* top);
// The volume image's zone (1 to 15) under a click, 0 outside every zone.
int volumeZoneAt(int x, int y, int imageWidth, int imageHeight);
// The glyph a bitmap button draws for its state bits; `ownIndex` is the source or caption rule's.
int buttonGlyphIndex(bool enabled, intptr_t tag, bool isDown, int proposed, int ownIndex);
// The logo file of a product under a UI type, before the fallback ("" for none).
std::string viewerLogoName(int uiType, int hardwareId);

class Tkel471BForm : public TForm {
  public:
    explicit Tkel471BForm(TComponent* owner);
    ~Tkel471BForm() override;

    void FormCreate(TObject* sender);
    void FormDestroy(TObject* sender);
    void FormActivate(TObject* sender);
    void FormKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void LedTimerTimer(TObject* sender);
    int translateAndHandleKey(unsigned char shift, int key);
    int sendUiKey(int key, intptr_t parameter);
    void ProcessMessage(MSG& message, bool& handled);

    // The controls' handlers.
    void BtnGetGlyphIndex(TObject* sender, bool isDown, int& index);
    void BtnMouseEnter(TObject* sender);
    void BtnMouseExit(TObject* sender);
    void BtnMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void BtnMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void volImageMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void timeShiftTrackBarMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void timeShiftTrackBarMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
    void timeShiftTrackBarGetThumbGlyphIndex(TObject* sender, bool isDown, int& index);
    void sourceButtonClick(TObject* sender);
    void timeShiftEnableButtonClick(TObject* sender);
    void helpBtnClick(TObject* sender);
    void iEpgButtonClick(TObject* sender);
    void scheduleBtnClick(TObject* sender);
    void sourceSettingButClick(TObject* sender);
    void playFileButClick();
    int refreshSourceButtons(TObject* button);
    void pickLogoBitmaps();

    UiBrackwell* controller() const { return uiBrackwell_; }
    const std::string& skinPrefix() const { return skinPrefix_; }

    // The form's components, as its resource makes them.
    TKivoShapedImage* formShape = nullptr;
    TMMBitmapList* bitmapList = nullptr;
    TMMBitmapList* smallBtnBitmapList = nullptr;
    TMMBitmapList* replaceImageList = nullptr;
    TTimer* LedTimer = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TMMBitmapListImage* volImage = nullptr;
    TMMBitmapListImage* topImage = nullptr;
    TMMBitmapSlider* timeShiftTrackBar = nullptr;
    TMMBitmapButton* captionBtn = nullptr;
    TMMBitmapButton* iEpgButton = nullptr;
    TMMBitmapButton* srcTvBtn = nullptr;
    TMMBitmapButton* srcCableBtn = nullptr;
    TMMBitmapButton* srcAvBtn = nullptr;
    TMMBitmapButton* srcSvhsBtn = nullptr;

  protected:
    void Dispatch(void* message) override;

  private:
    void buildControls();
    TMMBitmapButton* addButton(const char* name, int x, int y, int w, int h, TMMBitmapList* list, int index,
                               const char* hint, TCursor cursor);
    TMMBitmapListImage* addImage(const char* name, int x, int y, int w, int h, TMMBitmapList* list, int index,
                                 int glyphs, const char* hint, TCursor cursor);
    void applySkin();
    void onPowerBroadcast(TMessage& message);
    void onHotKey(TMessage& message);
    void onMixerControlChange(TMessage& message);
    bool fromWindowOwner(HWND window);
    UiStateImpl* state() const;
    IUiFormsManager* formsManager() const;

    IKivoProp* kivoProp_ = nullptr;
    UiBrackwell* uiBrackwell_ = nullptr;
    MyDebug debug_{"brackwellMain", "Tkel471BForm"};
    std::string skinFolder_;
    std::string skinPrefix_;
};

// The video window form: the top-level window the engine lays its renderer over, its sizes and full
// screen, popup menu, keys and mouse, the surfing mosaic and the on-screen menus' owner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IVideoWindowForm.h"
#include "MyDebug.h"
#include "vcl.h"

class IKivoProp;
class SurfingControl;
class TvideoWinDummyForm;
class UiStateImpl;
class VideoWinCtl;

// The form's remembered outer size and the position kept for the whole program run.
class WinSizeData {
  public:
    explicit WinSizeData(TvideoWinDummyForm* form);
    ~WinSizeData();
    WinSizeData(const WinSizeData&) = delete;
    WinSizeData& operator=(const WinSizeData&) = delete;

    void update(int width, int height, int left, int top);
    void get(int& width, int& height, int& left, int& top) const;
    // Forgets the position kept from a previous form (a new program run).
    static void resetClassState() { left_ = top_ = -1; }

  private:
    IKivoProp* kivoProp_;
    TvideoWinDummyForm* form_;
    int width_;
    int height_;
    static int left_;
    static int top_;
};

// The native client size of a resolution code (width * 1000 + height); false for an unknown code.
bool nativeVideoSize(int resolution, int& width, int& height);

class TvideoWinDummyForm : public TForm, public IVideoWindowForm {
  public:
    TvideoWinDummyForm(TComponent* owner, UiStateImpl* ui);
    ~TvideoWinDummyForm() override;

    // IVideoWindowForm
    HWND getWindow() override { return Handle(); }
    int setSurfingMode(int mode) override;
    void fillStartPlacement(CmdParamRecord* record) override;

    void refreshForState(int state);
    void onCommandStarted(int command, intptr_t parameter);
    void onCommandCompleted(int command, intptr_t parameter, int status, intptr_t result);
    void onKeyDown(unsigned char shift, int key);
    int handleWindowKey(TForm* form, int key, intptr_t parameter);
    bool videoWindowCommand(int key);
    void setFullScreen(int mode, int reason);
    void onVideoWindowNotify(WPARAM wParam, LPARAM lParam);
    void onVideoWinMouse(WPARAM wParam, LPARAM lParam);

    void FormCreate(TObject* sender);
    void FormShow(TObject* sender);
    void FormResize(TObject* sender);
    void FormDestroy(TObject* sender);
    void FormKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void Timer1Timer(TObject* sender);
    void uiPopupMenuPopup(TObject* sender);
    void size1MenuClick(TObject* sender);
    void size12MenuClick(TObject* sender);
    void FullScreenMenuClick(TObject* sender);
    void updateMtsMenu();
    void updateCaption(bool playFile, bool record);
    void getNativeVideoSize(int& width, int& height);

    // What the form holds, for its callers and tests.
    VideoWinCtl* videoWinCtl() const { return videoWinCtl_.get(); }
    SurfingControl* surfingControl() const { return surfing_.get(); }
    int surfingMode() const { return surfingMode_; }
    bool isFullScreen() const { return fullScreen_ != 0; }
    int startCommand() const { return startCommand_; }
    const WinSizeData& winSizeData() const { return *winSize_; }
    // Surfing grid last turned on; 0 at program start.
    static void resetClassState();

    TImage* Image1;
    TLabel* tvOutLabel;
    TPopupMenu* uiPopupMenu;
    TTimer* Timer1;
    TMenuItem *optionMenu, *jumpToLiveMenu, *autoPlayMenu, *enableAutoPauseMenu, *EnableColorSaturationAdjust, *N1,
        *WindowSizeMenu, *FullScreenMenu, *size1Menu, *size12Menu, *MTSMenu, *StereoMenu, *SAPMenu, *MonoMenu,
        *TimeShiftMenu, *stillCaptureMenu, *Stop1, *N2, *N3DOnOff, *GROnOff, *alwaysOnTopMenu, *surfingMenu,
        *surfing3X3Menu, *surfing4X4Menu, *surfingOffMenu;

  protected:
    void CreateParams(CREATESTRUCTA& params) override;
    void WndProc(TMessage& message) override;

  private:
    void buildForm();
    void sendKey(int key, intptr_t parameter);
    void centre(int clientWidth, int clientHeight, int& left, int& top, int& outerWidth, int& outerHeight);
    void applyClientSize(int clientWidth, int clientHeight);
    void fitToEncoderFormat();
    void loadBackground();
    void setStayOnTop(bool on);
    void popupAt(int x, int y);
    void onSysCommand(TMessage& message);
    bool engineBusy();
    int currentInput();
    void showMainWindow();

    std::unique_ptr<VideoWinCtl> videoWinCtl_;
    IKivoProp* kivoProp_;
    std::unique_ptr<WinSizeData> winSize_;
    UiStateImpl* ui_;
    unsigned char fullScreen_ = 0;
    int lastFormat_ = -1;
    int lastResolution_ = -1;
    MyDebug debug_{"videoWinOwner", "TvideoWinDummyForm"};
    int startCommand_ = 0;
    int surfingMode_ = 0;
    int drawnSurfingMode_ = 0;
    std::unique_ptr<SurfingControl> surfing_;
    unsigned char probePending_ = 0;
    int mainWindowShown_ = 0;
    unsigned char closeRequested_ = 0;
    int state_ = 0;
};

// The video window control: subclasses the engine's renderer window, knows its colour key, owns the
// on-screen menus and sends the video placements to the engine.
#pragma once

#include <cstdint>

#include "EngineRecords.h"
#include "MyDebug.h"
#include "win/window.h"

// Posted to the owner form when a window placement that waited for its record may go now.
inline constexpr unsigned WM_VIDEOWIN_RESEND = 1144;

class IKivoProp;
class OsdMenuManager;
class TvideoWinDummyForm;
class UiStateImpl;

class VideoWinCtl {
  public:
    VideoWinCtl(int startCommand, TvideoWinDummyForm* owner, UiStateImpl* ui, unsigned char& fullScreen,
                int& surfingMode);
    ~VideoWinCtl();
    VideoWinCtl(const VideoWinCtl&) = delete;
    VideoWinCtl& operator=(const VideoWinCtl&) = delete;

    virtual LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam);

    void attachWindow(HWND window);
    bool hasWindow() const { return window_ != nullptr; }
    HWND window() const { return window_; }
    void detachWindow();

    void setColorKey(COLORREF key) { colorKey_ = static_cast<int>(key); }
    void probeColorKey();
    int colorKey() const { return colorKey_; }

    void onTimerTick();
    void onUiStateChanged(int code);
    void onCommandStarted(int command, intptr_t parameter);
    void onCommandCompleted(int command, intptr_t parameter, int status, intptr_t result);
    int handleOsdKey(int& key, intptr_t& parameter);
    void invalidateOsd();
    OsdMenuManager* menus() const { return menus_; }

    void placeVideo(int x, int y, int width, int height);
    void placeVideoInRect(const RECT& rect);
    void setFullScreen(bool on, int reason);
    void refreshVideoWindow();
    // Sends the placements that waited for their records to be free.
    void sendWaiting();

    // The class-wide records the engine reads while it places the window.
    static CmdParamRecord& placedRecord();
    static CmdParamRecord& fullScreenRecord();
    static CmdParamRecord& windowedRecord();

    // A window-placement command ended while no control existed: its record is free again.
    static void releaseRecord(intptr_t record);

    // The overscan crop of the current video standard: left, top, right, bottom.
    static void overscanMask(int crop[4]);

  // One kind of request and its class-wide record.
    struct Request;

  private:
    void fillModeRecord(CmdParamRecord& record, int mode, int reason);
    void fillFormFields(CmdParamRecord& record);
    // Sends `record` unless the engine still reads it; then the request waits for the completion.
    void sendOrHold(Request& request);
    void sendNow(Request& request);

    WNDPROC savedProc_ = nullptr;
    WNDPROC thunk_ = nullptr;
    int thunkSlot_ = -1;
    HWND window_ = nullptr;
    IKivoProp* kivoProp_;
    UiStateImpl* ui_;
    int colorKey_ = -1;
    unsigned char& fullScreen_;
    int& surfingMode_;
    TvideoWinDummyForm* owner_;
    OsdMenuManager* menus_ = nullptr;
    MyDebug debug_{"videoWin", "VideoWinCtl"};
    int repaintCount_ = 3;
    int startCommand_;
    int menuStartDelay_ = 0;
};

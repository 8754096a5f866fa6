// The on-screen menus drawn into the renderer window over its colour key: the page base, the main
// page of short messages, the colour-adjust page and their manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vcl.h"

// Shows one menu page at a time over the video and lets it expire after a number of timer ticks.
// The manager owns the current page through a unique_ptr and offers command news, ticks and keys
// under the same names as the page's virtual functions. A page paints between beginPaint() and
// endPaint(), with the drawing helpers of the base in between. Both pages count ticks towards
// their timeout, and neither reports a timeout while its canvas pointer is set. Some of the colour
// page's state is static and so outlives a page.
class IKivoProp;
class TvideoWinDummyForm;
class UiStateImpl;

class OsdMenuBase {
  public:
    OsdMenuBase(HWND window, int colorKey, UiStateImpl* ui, int kind);
    // Virtual because the manager deletes its page through an OsdMenuBase pointer; without it the
    // derived members would not be destroyed properly.
    virtual ~OsdMenuBase();
    OsdMenuBase(const OsdMenuBase&) = delete;
    OsdMenuBase& operator=(const OsdMenuBase&) = delete;

    virtual void onCommandStarted(int command, intptr_t parameter) = 0;
    virtual void onCommandCompleted(int command, intptr_t parameter, int status, intptr_t result) = 0;
    virtual void clear();
    virtual void invalidate() = 0;
    virtual void onTimerTick() = 0;
    // Key and parameter are passed by reference, so a page can replace them and the caller sees
    // the new values.
    virtual bool handleKey(int& key, intptr_t& parameter) = 0;
    virtual bool isTimedOut() = 0;
    virtual void restartTimeout() = 0;

    int kind() const { return kind_; }

    // The result has to be checked, because a session may not open, for instance when there is no
    // window to draw in.
    bool beginPaint();
    void endPaint();
    void drawTextOnColor(bool highlight, const std::string& text, int fontSize, int x, int y);
    void drawTextOnBitmap(bool highlight, const std::string& text, int fontSize, int x, int y);
    void drawBar(bool highlight, int percent, int left, int top, int right, int bottom);
    void getWindowSize(int& width, int& height);
    static std::string formatValueText(const std::string& label, int value);

  protected:
    // Drawing needs both a colour key and a window; a key of -1 stands for none.
    bool canDraw() const { return colorKey_ != -1 && window_ != nullptr; }
    // Measures `text` at `fontSize` on a screen context (no session needed).
    void measure(const std::string& text, int fontSize, int& width, int& height);

    std::unique_ptr<TBitmap> pattern_;
    TCanvas* canvas_ = nullptr;
    HDC dc_ = nullptr;
    int colorKey_;
    HWND window_;
    IKivoProp* kivoProp_;
    UiStateImpl* ui_;
    int kind_;

  private:
    void drawTextOn(bool highlight, const std::string& text, int fontSize, int x, int y, bool onPattern);
};

class OsdMenu_Main : public OsdMenuBase {
  public:
    OsdMenu_Main(TvideoWinDummyForm* owner, HWND window, int colorKey, UiStateImpl* ui);

    void onCommandStarted(int command, intptr_t parameter) override;
    void onCommandCompleted(int command, intptr_t parameter, int status, intptr_t result) override;
    void clear() override;
    void invalidate() override;
    void onTimerTick() override;
    // This page takes no keys: it answers false and leaves key and parameter as they were.
    bool handleKey(int&, intptr_t&) override { return false; }
    // With ticks_ at 4 the page stays; at 5 it has expired, unless canvas_ is set, which holds the
    // timeout off.
    bool isTimedOut() override { return ticks_ >= 5 && canvas_ == nullptr; }
    void restartTimeout() override { ticks_ = 0; }

    void showLines(const std::string& line1, const std::string& line2, bool hold = true);
    void showValue(const std::string& label, int value);
    void showVideoInfo(int tunerSource, int input, int channel, int mts);
    void showTunerSource(int source);
    void showTimeShiftEvent(int type, int value);
    std::string channelText(int tunerSource, int channel);
    static std::string sourceText(int input);
    std::string mtsText(int mts);

    const std::string& line1() const { return line1_; }
    // The value is static and is shared by successive main pages, so creating a new page doesn't
    // clear it; this call does.
    static void resetLastEventStart() { lastEventStart_ = 0; }

  private:
    void drawLines(const std::string& line1, const std::string& line2);
    void drawValue(const std::string& text, int value);
    // The first of 47 ... 9 at which every text fits `maxWidth` x `maxHeight` (8 when none does).
    int fitFontSize(std::initializer_list<const std::string*> texts, int maxWidth, int maxHeight);
    bool timeShiftPlayback();
    int playTime();

    int ticks_ = 0;
    int redrawPending_ = 0;
    std::string line1_, line2_;
    int barValue_ = 0;
    unsigned char seeking_ = 0;
    TvideoWinDummyForm* owner_;
    static int lastEventStart_;
};

class OsdMenu_Color : public OsdMenuBase {
  public:
    OsdMenu_Color(HWND window, int colorKey, UiStateImpl* ui);
    ~OsdMenu_Color() override;

    // Starts are ignored on purpose of the interface only; this page takes its news from completed
    // commands.
    void onCommandStarted(int, intptr_t) override {}
    void onCommandCompleted(int command, intptr_t parameter, int status, intptr_t result) override;
    void clear() override;
    void invalidate() override;
    void onTimerTick() override;
    bool handleKey(int& key, intptr_t& parameter) override;
    // Allows 8 ticks where the main page allows 5, under the same canvas condition.
    bool isTimedOut() override { return ticks_ >= 8 && canvas_ == nullptr; }
    void restartTimeout() override { ticks_ = 0; }

    void draw(int layout);
    void getPageRect(int& left, int& top, int& width, int& height);
    static int selectedRow() { return selectedRow_; }
    // Forgets what the previous pages remembered (a new program run).
    static void resetClassState();

  private:
    int values_[4];
    int ticks_ = 0;
    unsigned char redrawPending_ = 0;
    unsigned char shown_ = 0;
    // Starts at -1, a value that the unsigned shown_ can't have, so a first comparison of the two
    // finds a difference.
    int drawnShown_ = -1;
    // Static, so the row chosen last is still selected when a new colour page is built, until
    // resetClassState() is called.
    static int selectedRow_;
    static int labelWidth_;
    static int drawnValues_[4];
    static int drawnRow_;
};

class IOsdMenuManager {
  public:
    virtual void onCommandStarted(int command, intptr_t parameter) = 0;
    virtual void onCommandCompleted(int command, intptr_t parameter, int status, intptr_t result) = 0;
    virtual void onUiStateChanged(int code) = 0;
    virtual void clear() = 0;
    virtual void invalidate() = 0;
    virtual void onTimerTick() = 0;
    virtual int handleKey(int& key, intptr_t& parameter) = 0;
    virtual int getPageKind() = 0;

  protected:
    // Protected and not virtual, so the manager can't be deleted through this interface; its owner
    // deletes it as an OsdMenuManager.
    ~IOsdMenuManager() = default;
};

class OsdMenuManager : public IOsdMenuManager {
  public:
    OsdMenuManager(int startCommand, TvideoWinDummyForm* owner, HWND window, int colorKey, UiStateImpl* ui);
    ~OsdMenuManager();
    OsdMenuManager(const OsdMenuManager&) = delete;
    OsdMenuManager& operator=(const OsdMenuManager&) = delete;

    void onCommandStarted(int command, intptr_t parameter) override;
    void onCommandCompleted(int command, intptr_t parameter, int status, intptr_t result) override;
    void onUiStateChanged(int code) override;
    void clear() override;
    void invalidate() override;
    void onTimerTick() override;
    int handleKey(int& key, intptr_t& parameter) override;
    // 0 means that no page is up, so a page built with kind 0 would look the same as none.
    int getPageKind() override { return page_ ? page_->kind() : 0; }

    void showPage(int kind);
    // Lends the page only; the pointer dangles as soon as page_ is replaced or reset.
    OsdMenuBase* page() const { return page_.get(); }

  private:
    std::unique_ptr<OsdMenuBase> page_;
    int colorKey_;
    HWND window_;
    TvideoWinDummyForm* owner_;
    int startCommand_;
    UiStateImpl* ui_;
};

// The on-screen menus: GDI drawing over the renderer's colour key, the main and colour pages and
// the page manager.
#include "OsdMenu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ChInputCtl.h"
#include "EngineCodes.h"
#include "EngineRecords.h"
#include "IChannelProp.h"
#include "IGlobalStatus.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "IUiFormsManager.h"
#include "IVideoProp.h"
#include "ProductTable.h"
#include "TunerCom.h"
#include "TvideoWinDummyForm.h"
#include "UiKeys.h"
#include "UiStateImpl.h"
#include "UiStrings.h"
#include "win/msgbox.h"

namespace {

constexpr TColor kYellow = RGB(255, 255, 0);
constexpr TColor kGreen = RGB(0, 128, 0);
constexpr TColor kRed = RGB(255, 0, 0);
constexpr TColor kPurple = RGB(128, 0, 128);

// A missing string resource comes back as an empty std::string, so callers can concatenate and
// measure the result without a null check.
std::string resourceText(int id) {
    const char* text = loadResourceString(id);
    return text ? text : "";
}

std::string decimal(int value) {
    return std::to_string(value);
}

// The casts to unsigned char matter because std::isspace is undefined for negative char values,
// which localised text can contain. A string of nothing but blanks gives an empty result, since b
// stops at e.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

int settingValue(ISetting* setting) {
    return setting ? setting->getValue() : 0;
}

}  // namespace

// ---- page base -------------------------------------------------------------------------------

OsdMenuBase::OsdMenuBase(HWND window, int colorKey, UiStateImpl* ui, int kind)
    : pattern_(std::make_unique<TBitmap>()),
      colorKey_(colorKey),
      window_(window),
      kivoProp_(tunerCom_getKivoProp()),
      ui_(ui),
      kind_(kind) {
    pattern_->SetSize(10, 10);
    // Builds a 10 by 10 checkerboard: pixels whose x and y have the same parity take the colour
    // key, the others yellow. Used as a brush it gives a half-transparent backdrop, because the
    // video shows through the key-coloured half.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) pattern_->Canvas()->setPixels(x, y, (x % 2 == y % 2) ? colorKey : kYellow);
}

OsdMenuBase::~OsdMenuBase() {
    // Gives back the device context if a paint is still open; endPaint does nothing otherwise.
    endPaint();
}

// Opens a paint session on the window. Sessions do not nest: a second call before endPaint returns
// false, so a method that paints must close its session before calling another that opens one. A
// true result must be paired with endPaint.
bool OsdMenuBase::beginPaint() {
    if (canvas_ != nullptr || window_ == nullptr) return false;
    dc_ = GetDC(window_);
    if (dc_ == nullptr) return false;
    canvas_ = new TCanvas();
    canvas_->setHandle(dc_);
    canvas_->Lock();
    return true;
}

void OsdMenuBase::endPaint() {
    if (canvas_ == nullptr) return;
    // The canvas has to let go of the DC before ReleaseDC, or it would still refer to a handle
    // that is no longer valid when it is unlocked and deleted.
    canvas_->setHandle(nullptr);
    ReleaseDC(window_, dc_);
    canvas_->Unlock();
    delete canvas_;
    canvas_ = nullptr;
    dc_ = nullptr;
}

// The size comes from the window rectangle in screen coordinates, so only the differences are
// used. Without a window, or if the call fails, both results are 0.
void OsdMenuBase::getWindowSize(int& width, int& height) {
    RECT r{};
    if (window_ != nullptr && GetWindowRect(window_, &r)) {
        width = r.right - r.left;
        height = r.bottom - r.top;
    } else {
        width = height = 0;
    }
}

void OsdMenuBase::clear() {
    // Needs a session opened by the caller; the derived pages wrap this call in beginPaint and
    // endPaint.
    if (canvas_ == nullptr) return;
    int w, h;
    getWindowSize(w, h);
    canvas_->Brush()->setStyle(bsSolid);
    canvas_->Brush()->setColor(colorKey_);
    canvas_->FillRect(TRect(0, 0, w, h));
}

// Measures on a private 1 by 1 bitmap, so it works with no paint open and leaves the font of
// canvas_ alone. Callers can try many sizes before drawing.
void OsdMenuBase::measure(const std::string& text, int fontSize, int& width, int& height) {
    TBitmap scratch;
    scratch.SetSize(1, 1);
    scratch.Canvas()->Font()->setSize(fontSize);
    width = scratch.Canvas()->TextWidth(text);
    height = scratch.Canvas()->TextHeight(text);
}

void OsdMenuBase::drawTextOn(bool highlight, const std::string& text, int fontSize, int x, int y,
                             bool onPattern) {
    if (canvas_ == nullptr) return;
    canvas_->Font()->setSize(fontSize);
    // The box depends on the font size set just above, so the order matters. Filling it covers
    // what was drawn there before, but only over the extent of the new text.
    const TRect box(x, y, x + canvas_->TextWidth(text), y + canvas_->TextHeight(text));
    canvas_->Brush()->setStyle(bsSolid);
    if (onPattern)
        canvas_->Brush()->setBitmap(pattern_.get());
    else
        canvas_->Brush()->setColor(colorKey_);
    canvas_->FillRect(box);
    // The bitmap is detached so that later fills use the brush colour again. The clear style then
    // keeps TextOut from painting its own background over the box just filled.
    canvas_->Brush()->setBitmap(nullptr);
    canvas_->Brush()->setStyle(bsClear);
    // Over the pattern, highlighted text is red and the rest purple; over the plain colour key it
    // is yellow or green.
    canvas_->Font()->setColor(onPattern ? (highlight ? kRed : kPurple) : (highlight ? kYellow : kGreen));
    canvas_->TextOut(x, y, text);
    canvas_->Brush()->setStyle(bsSolid);
}

void OsdMenuBase::drawTextOnColor(bool highlight, const std::string& text, int fontSize, int x, int y) {
    drawTextOn(highlight, text, fontSize, x, y, false);
}

void OsdMenuBase::drawTextOnBitmap(bool highlight, const std::string& text, int fontSize, int x, int y) {
    drawTextOn(highlight, text, fontSize, x, y, true);
}

// Draws a patterned frame and a solid fill inside it. The percent is expected to lie in 0 to 100,
// as it is not clamped here.
void OsdMenuBase::drawBar(bool highlight, int percent, int left, int top, int right, int bottom) {
    if (canvas_ == nullptr) return;
    canvas_->Pen()->setStyle(psSolid);
    canvas_->Pen()->setColor(kPurple);
    canvas_->Pen()->setWidth(2);
    canvas_->Brush()->setStyle(bsSolid);
    canvas_->Brush()->setBitmap(pattern_.get());
    canvas_->Rectangle(left, top, right, bottom);
    canvas_->Brush()->setBitmap(nullptr);
    canvas_->Brush()->setColor(highlight ? kRed : kYellow);
    // The 2 pixel inset keeps the fill inside the border. With left 100, right 304 and 50 percent,
    // the fill runs from 102 to 102 + 50 * 200 / 100 = 202.
    canvas_->FillRect(TRect(left + 2, top + 2, left + 2 + percent * (right - left - 4) / 100, bottom - 3));
    canvas_->Pen()->setWidth(1);
}

// A label with a %d gets the number in that place and no percent sign; any other label gets the
// number and a percent sign appended. "Volume" with 40 becomes "Volume 40%", while "Level %d" with
// 7 becomes "Level 7", each padded with two blanks on both sides.
std::string OsdMenuBase::formatValueText(const std::string& label, int value) {
    const size_t at = label.find("%d");
    if (at == std::string::npos) return "  " + label + " " + decimal(value) + "%  ";
    std::string text = trim(label);
    // The position is searched again because trimming may have shifted it. Trimming cannot remove
    // the marker, so it is found.
    const size_t mark = text.find("%d");
    text.replace(mark, 2, decimal(value));
    return "  " + text + "  ";
}

// ---- main page -------------------------------------------------------------------------------

int OsdMenu_Main::lastEventStart_ = 0;

OsdMenu_Main::OsdMenu_Main(TvideoWinDummyForm* owner, HWND window, int colorKey, UiStateImpl* ui)
    : OsdMenuBase(window, colorKey, ui, 1), owner_(owner) {}

bool OsdMenu_Main::timeShiftPlayback() {
    IGlobalStatus* status = tunerCom_getGlobalStatus();
    return status && status->isTimeShiftActive();
}

// The play position is the third value reported by getTimeShiftPosition; it is 0 when there is no
// kivoProp_.
int OsdMenu_Main::playTime() {
    int first = 0, second = 0, third = 0;
    if (kivoProp_) kivoProp_->getTimeShiftPosition(&first, &second, &third);
    return third;
}

// Tries sizes from 47 down to 9 and returns the first at which every text fits both limits. Size 8
// is the unmeasured fallback, so text drawn with it may still exceed them.
int OsdMenu_Main::fitFontSize(std::initializer_list<const std::string*> texts, int maxWidth, int maxHeight) {
    for (int size = 47; size >= 9; --size) {
        bool fits = true;
        for (const std::string* t : texts) {
            int w, h;
            measure(*t, size, w, h);
            if (w > maxWidth || h > maxHeight) fits = false;
        }
        if (fits) return size;
    }
    return 8;
}

void OsdMenu_Main::drawLines(const std::string& line1, const std::string& line2) {
    if (!canDraw() || !beginPaint()) return;
    int w, h;
    getWindowSize(w, h);
    // One size is chosen for both lines, so the longer one decides. In a 640 by 480 window each
    // line may take 320 by 48 pixels, and the first starts at 64, 40.
    const int size = fitFontSize({&line1, &line2}, w / 2, h / 10);
    int tw, th;
    measure(line1, size, tw, th);
    drawTextOnColor(true, line1, size, w / 10, h / 12);
    drawTextOnColor(true, line2, size, w / 10, h / 12 + th);
    endPaint();
}

// Centres the text at two thirds of the window height and puts the bar right below it. The bar is
// as tall as the font size and spans the middle three fifths, for example 128 to 512 in a window
// 640 wide.
void OsdMenu_Main::drawValue(const std::string& text, int value) {
    if (!canDraw() || !beginPaint()) return;
    int w, h;
    getWindowSize(w, h);
    const int size = fitFontSize({&text}, w / 2, h / 10);
    int tw, th;
    measure(text, size, tw, th);
    const int y = h * 2 / 3;
    drawTextOnColor(true, text, size, w / 2 - tw / 2, y);
    drawBar(true, value, w / 5, y + th, w * 4 / 5, y + th + size);
    endPaint();
}

// Wipes the window only; the stored lines and bar value stay as they are.
void OsdMenu_Main::clear() {
    if (!canDraw() || !beginPaint()) return;
    OsdMenuBase::clear();
    endPaint();
}

// Replaces what is on screen and remembers the lines for a later redraw. With hold false the
// timeout is not restarted, which is how callers blank the display with two empty strings.
void OsdMenu_Main::showLines(const std::string& line1, const std::string& line2, bool hold) {
    if (!canDraw()) return;
    clear();
    line1_ = line1;
    line2_ = line2;
    // The value -1 marks plain text, so onTimerTick redraws lines and not a bar.
    barValue_ = -1;
    drawLines(line1_, line2_);
    if (hold) restartTimeout();
}

void OsdMenu_Main::showValue(const std::string& label, int value) {
    if (!canDraw()) return;
    const std::string text = formatValueText(label, value);
    barValue_ = value;
    // The formatted text is stored, not the label, so a redraw can pass it straight to drawValue.
    line1_ = text;
    line2_.clear();
    drawValue(text, value);
    restartTimeout();
}

void OsdMenu_Main::invalidate() {
    // Painting waits for the next timer tick. A page that has timed out is skipped, because its
    // old text is still stored and would otherwise reappear.
    if (!isTimedOut()) redrawPending_ = 1;
}

// Each tick first looks for a recorded event at the play position, then serves a pending redraw,
// then advances the timeout.
void OsdMenu_Main::onTimerTick() {
    int start = -1, type = 0, value = 0;
    if (kivoProp_) kivoProp_->getOsdEventAt(static_cast<unsigned>(playTime()), &start, &type, &value);
    // The start position identifies an event, so one that spans several ticks is shown once. The
    // static lastEventStart_ outlives the page, so returning from the colour page does not show
    // the same event again.
    if (start != lastEventStart_ && start != -1 && type != 0) {
        showTimeShiftEvent(type, value);
        lastEventStart_ = start;
    }
    if (redrawPending_) {
        if (barValue_ == -1)
            drawLines(line1_, line2_);
        else if (!line1_.empty())
            drawValue(line1_, barValue_);
        redrawPending_ = 0;
        // A tick spent on redrawing does not count towards the timeout.
        return;
    }
    if (ticks_ < 5) {
        // The fifth counted tick wipes the text. If seeking_ is still set on the following tick,
        // the window is wiped once more and the flag dropped.
        if (++ticks_ == 5) clear();
    } else if (seeking_) {
        seeking_ = 0;
        clear();
    }
}

std::string OsdMenu_Main::sourceText(int input) {
    switch (input) {
        case VIDEO_SOURCE_AV1:
            return resourceText(UI_STR_SOURCE_AV1);
        case VIDEO_SOURCE_SVHS1:
            return resourceText(UI_STR_SOURCE_SVIDEO1);
        case VIDEO_SOURCE_AV2:
            return "Source AV2";
        case VIDEO_SOURCE_SVHS2:
            return "Source S-Video2";
        case VIDEO_SOURCE_TV:
        case VIDEO_SOURCE_DVBT:
            return resourceText(UI_STR_SOURCE_TUNER);
        case VIDEO_SOURCE_FM:
            return "FM";
        default:
            return "";
    }
}

std::string OsdMenu_Main::channelText(int tunerSource, int channel) {
    char number[64];
    // The resource string serves as the format, so each translation must hold exactly one integer
    // conversion. Output longer than the buffer is cut off.
    std::snprintf(number, sizeof number, resourceText(UI_STR_CHANNEL_NUMBER).c_str(), channel);
    IChannelProp* table = tunerCom_getChannelProp(tunerSource);
    const char* raw = table ? table->getChannelName(channel) : nullptr;
    const std::string name = raw ? raw : "";
    const std::string num = number;
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The number is added only when it says something new, ignoring case. If the formatted number
    // is "CH 5", the name "News" gives "News (CH 5)", while the name "ch 5" is returned alone.
    if (!num.empty() && lower(name) != lower(num)) return name + " (" + num + ")";
    return name;
}

std::string OsdMenu_Main::mtsText(int mts) {
    if (owner_ == nullptr) return "";
    TMenuItem* item = nullptr;
    // The first matching group wins: a value of 0x300 picks the stereo item because 0x100 is
    // tested before 0x200. With no known bit set the result is empty.
    if (mts & (0x1000 | 0x100))
        item = owner_->StereoMenu;
    else if (mts & 0x200)
        item = owner_->SAPMenu;
    else if (mts & (0x400 | 0x800))
        item = owner_->MonoMenu;
    if (item == nullptr) return "";
    std::string caption = item->Caption();
    // Reuses the menu caption without its accelerator: "Stereo(&S)" is cut at the parenthesis, and
    // "&Stereo" loses just the ampersand.
    const size_t paren = caption.find('(');
    if (paren != std::string::npos) {
        caption.erase(paren);
    } else {
        const size_t amp = caption.find('&');
        if (amp != std::string::npos) caption.erase(amp, 1);
    }
    return caption;
}

// Source 5 is shown as DVBT and 0 as cable; any other value falls to the air label.
void OsdMenu_Main::showTunerSource(int source) {
    std::string text = source == 5 ? "DVBT" : resourceText(source == 0 ? UI_STR_CATV : UI_STR_AIR);
    showLines(text, "");
}

// Inputs other than these four leave the screen as it is.
void OsdMenu_Main::showVideoInfo(int tunerSource, int input, int channel, int mts) {
    if (input == VIDEO_SOURCE_AV1 || input == VIDEO_SOURCE_SVHS1)
        showLines(sourceText(input), "");
    else if (input == VIDEO_SOURCE_TV || input == VIDEO_SOURCE_DVBT)
        showLines(channelText(tunerSource, channel), mtsText(mts));
}

// Replays a recorded change on screen while time-shift playback is active, using the command codes
// as event types. Outside playback it does nothing.
void OsdMenu_Main::showTimeShiftEvent(int type, int value) {
    if (!timeShiftPlayback()) return;
    ITunerSysManager* tuners = tunerCom_getTunerSysManager();
    switch (type) {
        case CMD_SET_CHANNEL:
            showLines(channelText(tuners ? tuners->getTunerSource() : 1, value), "");
            break;
        case CMD_SET_BRIGHTNESS:
            showValue(resourceText(UI_STR_BRIGHTNESS), value);
            break;
        case CMD_SET_SATURATION:
            showValue(resourceText(UI_STR_SATURATION), value);
            break;
        case CMD_SET_CONTRAST:
            showValue(resourceText(UI_STR_CONTRAST), value);
            break;
        case CMD_SET_HUE:
            showValue(resourceText(UI_STR_HUE), value);
            break;
        case CMD_SET_VIDEO_SOURCE: {
            // The event's value named a record that later switches overwrite: the input recorded
            // with the event list at that time is the one to show.
            int source = 0, input = 0, channel = 0, mts = 0;
            if (kivoProp_) kivoProp_->getVideoInfoAt(static_cast<unsigned>(playTime()), &source, &input, &channel, &mts);
            showLines(sourceText(input), "");
            break;
        }
        case CMD_SET_AUDIO_MTS: {
            const std::string text = mtsText(value);
            // An unknown sound mode yields no text, and the current display is then kept instead
            // of being blanked.
            if (!text.empty()) showLines(text, "");
            break;
        }
        case CMD_SET_AIR_CABLE:
            showTunerSource(value);
            break;
        case 20:
            showLines(formatValueText("", value), "");
            break;
        default:
            break;
    }
}

// Gives feedback for a channel request before it finishes. The parameter is either one of the
// CH_REQ codes or a channel number, which the default case prints.
void OsdMenu_Main::onCommandStarted(int command, intptr_t parameter) {
    if (command != CMD_SET_CHANNEL) return;
    switch (parameter) {
        case CH_REQ_UP:
        case CH_REQ_DOWN:
            if (timeShiftPlayback()) showLines(parameter == CH_REQ_UP ? "CH Up" : "CH Down", "");
            break;
        // The target of a recall is not known yet; onCommandCompleted prints the channel from its
        // result.
        case CH_REQ_RECALL:
            break;
        case CH_REQ_SHOW_DIGITS: {
            CmdManager* m = ui_ ? ui_->getCmdManager() : nullptr;
            showLines(decimal(m ? m->getChInputCtl()->getEnteredNumber() : 0), "");
            break;
        }
        case CH_REQ_CANCEL:
            showLines("", "", false);
            break;
        default:
            showLines(decimal(static_cast<int>(parameter)), "");
            break;
    }
}

// What parameter and result hold depends on the command: a plain number for some, the address of a
// record or an int for others. Cases that should leave a running seek marked set keepSeeking or
// return early.
void OsdMenu_Main::onCommandCompleted(int command, intptr_t parameter, int, intptr_t result) {
    bool keepSeeking = false;
    switch (command) {
        case CMD_PAUSE_TOGGLE:
            // Result 31 shows a text from the forms manager; any other result blanks the display.
            if (result == 31) {
                IUiFormsManager* forms = ui_ ? ui_->getFormsManager() : nullptr;
                const char* text = forms ? forms->getOsdItemText(8967) : nullptr;
                showLines(text ? text : "", "");
            } else {
                showLines("", "", false);
            }
            break;
        case CMD_SET_CHANNEL:
            if (parameter == CH_REQ_SHOW_DIGITS) {
                CmdManager* m = ui_ ? ui_->getCmdManager() : nullptr;
                showLines(decimal(m ? m->getChInputCtl()->getEnteredNumber() : 0), "");
            } else if (parameter == CH_REQ_CANCEL) {
                showLines("", "", false);
            } else if ((parameter == CH_REQ_UP || parameter == CH_REQ_DOWN) && timeShiftPlayback()) {
                showLines(parameter == CH_REQ_UP ? "CH Up" : "CH Down", "");
            } else {
                // Direct numbers and recalls end up here, as do up and down steps outside
                // time-shift playback, because result carries the channel reached.
                showLines(decimal(static_cast<int>(result)), "");
            }
            break;
        case CMD_SET_VIDEO_SOURCE:
            keepSeeking = true;
            if (timeShiftPlayback() && parameter != 0)
                showLines(sourceText(reinterpret_cast<const CmdParamRecord*>(parameter)->sourceId), "");
            break;
        case CMD_SET_AUDIO_MTS:
            if (timeShiftPlayback()) {
                showLines("MTS", "");
            } else if (owner_ != nullptr) {
                showLines(mtsText(static_cast<int>(parameter)), "");
            } else {
                keepSeeking = true;
            }
            break;
        case CMD_SET_VOLUME:
            if (parameter == -6) {
                showLines(resourceText(UI_STR_MUTE), "");
            } else if (parameter == -7) {
                clear();
            } else if (result != 0) {
                // Apart from the two special parameters, result is the address of the volume, so
                // it is dereferenced only when not zero.
                showValue(resourceText(UI_STR_VOLUME), *reinterpret_cast<const int*>(result));
            }
            break;
        case CMD_SET_AIR_CABLE:
            keepSeeking = true;
            showTunerSource(static_cast<int>(parameter));
            break;
        case CMD_SET_STREAM_POSITION:
            // Returns at once so that the reset at the end of the method does not clear the flag
            // just set.
            seeking_ = 1;
            restartTimeout();
            return;
        case CMD_SURF_CHANNEL:
            keepSeeking = true;
            if (parameter != 0) showLines(decimal(reinterpret_cast<const SurfChannelRecord*>(parameter)->channel), "");
            break;
        case CMD_VIDEO_INFO: {
            int source = 0, input = 0, channel = 0, mts = 0;
            // During time-shift playback the details must match the recorded moment, so they are
            // read at the play position. Otherwise they come from the current tuner, channel table
            // and video source.
            if (timeShiftPlayback()) {
                if (kivoProp_) kivoProp_->getVideoInfoAt(static_cast<unsigned>(playTime()), &source, &input, &channel, &mts);
            } else {
                ITunerSysManager* tuners = tunerCom_getTunerSysManager();
                source = tuners ? tuners->getTunerSource() : 1;
                IChannelProp* table = tunerCom_getChannelProp(source);
                channel = table ? table->getCurrentChannel() : 0;
                IVideoProp* video = tunerCom_getVideoProp();
                input = video ? video->getVideoSourceSetting()->getSelectedKey() : 0;
                mts = table ? table->getMts(-1) : 0;
            }
            seeking_ = 0;
            showVideoInfo(source, input, channel, mts);
            return;
        }
        case CMD_START_RECORD_WHILE_PREVIEW:
        case CMD_STOP_RECORD_KEEP_PREVIEW: {
            // The OsdMenuManager constructor also sends these two commands with a zero parameter
            // and result, so this case must not rely on either.
            keepSeeking = true;
            IUiFormsManager* forms = ui_ ? ui_->getFormsManager() : nullptr;
            const char* text = forms ? forms->getOsdItemText(command == CMD_START_RECORD_WHILE_PREVIEW ? 8977 : 8979)
                                     : nullptr;
            showLines(text ? text : "", "");
            break;
        }
        default:
            return;
    }
    if (!keepSeeking) seeking_ = 0;
}

// ---- colour page -----------------------------------------------------------------------------

namespace {

struct ColorRow {
    int label;
    int key;
};
// The row order is shared with readColorValues, values_ and drawnValues_, which use the same
// index. Reordering one means reordering them all.
constexpr ColorRow kRows[4] = {{UI_STR_BRIGHTNESS, KEY_SET_BRIGHTNESS},
                               {UI_STR_CONTRAST, KEY_SET_CONTRAST},
                               {UI_STR_SATURATION, KEY_SET_SATURATION},
                               {UI_STR_HUE, KEY_SET_HUE}};

void readColorValues(int values[4]) {
    IVideoProp* video = tunerCom_getVideoProp();
    values[0] = video ? settingValue(video->getBrightnessSetting(-1)) : 0;
    values[1] = video ? settingValue(video->getContrastSetting(-1)) : 0;
    values[2] = video ? settingValue(video->getSaturationSetting(-1)) : 0;
    values[3] = video ? settingValue(video->getHueSetting(-1)) : 0;
}

}  // namespace

// These statics outlive the page object, so reopening the colour page keeps the selected row.
int OsdMenu_Color::selectedRow_ = 0;
int OsdMenu_Color::labelWidth_ = -1;
// A value of -1 stands for "not drawn yet"; it lies outside the 0 to 100 range that handleKey
// produces, so the comparison in draw forces a repaint.
int OsdMenu_Color::drawnValues_[4] = {-1, -1, -1, -1};
int OsdMenu_Color::drawnRow_ = -1;

void OsdMenu_Color::resetClassState() {
    selectedRow_ = 0;
    labelWidth_ = -1;
    std::fill(std::begin(drawnValues_), std::end(drawnValues_), -1);
    drawnRow_ = -1;
}

OsdMenu_Color::OsdMenu_Color(HWND window, int colorKey, UiStateImpl* ui) : OsdMenuBase(window, colorKey, ui, 2) {
    // Takes the starting values that handleKey then steps up or down without reading the settings
    // again.
    readColorValues(values_);
}

OsdMenu_Color::~OsdMenu_Color() {
    // Wipes the page from the window before the object goes away, since the next page does not
    // erase it when constructed.
    clear();
}

// A 720 by 480 window gives a page 480 wide and 240 high at 120, 220, which leaves 20 pixels free
// below it.
void OsdMenu_Color::getPageRect(int& left, int& top, int& width, int& height) {
    int w, h;
    getWindowSize(w, h);
    height = h / 2;
    width = w * 2 / 3;
    left = (w - width) / 2;
    top = h - h / 2 - 20;
}

// Repaints only what changed since the last call. Layout 1 measures the label column afresh; other
// values keep the stored width, so the bars do not move sideways while a value is being adjusted.
void OsdMenu_Color::draw(int layout) {
    if (!canDraw() || !beginPaint()) return;
    int left, top, width, height;
    getPageRect(left, top, width, height);
    // A new background covers the rows, so the record of what was drawn is reset and all four are
    // painted again below.
    if (shown_ != drawnShown_) {
        std::fill(std::begin(drawnValues_), std::end(drawnValues_), -1);
        drawnRow_ = -1;
        drawnShown_ = shown_;
        canvas_->Brush()->setStyle(bsSolid);
        if (shown_ == 1)
            canvas_->Brush()->setBitmap(pattern_.get());
        else
            canvas_->Brush()->setColor(colorKey_);
        canvas_->FillRect(TRect(left, top, left + width, top + height));
        canvas_->Brush()->setBitmap(nullptr);
    }
    int current[4];
    readColorValues(current);
    std::string texts[4];
    for (int i = 0; i < 4; ++i) texts[i] = formatValueText(resourceText(kRows[i].label), current[i]);
    // Height 240 gives rows of 55 pixels. Sizes are then tried from 54 downwards until the text is
    // at most 44 high and no wider than half the page.
    const int r = (height - 20) / 4;
    int size = 8, widest = 0;
    for (int s = r - 1; s >= 9; --s) {
        int w0, h0;
        measure(texts[0], s, w0, h0);
        int most = 0;
        for (const std::string& t : texts) {
            int w, h;
            measure(t, s, w, h);
            most = std::max(most, w);
        }
        widest = most;
        if (h0 <= r * 4 / 5 && most <= width / 2) {
            size = s;
            break;
        }
    }
    // For a page less than 60 pixels high the loop above does not run and widest would stay 0, so
    // the label column is measured at size 9.
    if (size == 8 && r - 1 < 9) {
        for (const std::string& t : texts) {
            int w, h;
            measure(t, 9, w, h);
            widest = std::max(widest, w);
        }
    }
    if (layout == 1 || labelWidth_ < 0) labelWidth_ = widest;
    // Text starts 20 pixels inside the page, which leaves a gap of 20 before the bar. With left
    // 120, width 480 and a label width of 180, the bar runs from 340 to 580, 20 short of the page
    // edge.
    const int barLeft = left + labelWidth_ + 40;
    const int barWidth = left + width - barLeft - 20;
    // Moving the selection changes the colours of both the old and the new row, so all rows are
    // redrawn. Otherwise only rows with a changed value are.
    const bool all = selectedRow_ != drawnRow_;
    if (all) drawnRow_ = selectedRow_;
    for (int i = 0; i < 4; ++i) {
        if (!all && current[i] == drawnValues_[i]) continue;
        drawnValues_[i] = current[i];
        const int rowTop = top + 10 + i * r;
        int tw, th;
        measure(texts[i], size, tw, th);
        const bool selected = i == selectedRow_;
        drawTextOnBitmap(selected, texts[i], size, left + 20, rowTop + (r - th) / 2);
        const int barTop = rowTop + (r - r / 2) / 2;
        drawBar(selected, current[i], barLeft, barTop, barLeft + barWidth, barTop + r / 2);
    }
    endPaint();
}

void OsdMenu_Color::onCommandCompleted(int command, intptr_t parameter, int, intptr_t) {
    switch (command) {
        case CMD_SET_BRIGHTNESS:
        case CMD_SET_SATURATION:
        case CMD_SET_CONTRAST:
        case CMD_SET_HUE:
            draw(2);
            restartTimeout();
            break;
        case CMD_SET_VIDEO_SOURCE:
        case CMD_SET_AIR_CABLE:
            draw(1);
            restartTimeout();
            break;
        case CMD_OSD_MENU_CHANGED:
            // These parameters match those sent with KEY_OSD_MENU_CHANGED: 2 when the manager
            // opens this page, 3 when handleKey moves the selection.
            if (parameter == 2) {
                shown_ = 1;
                draw(1);
            } else if (parameter == 3) {
                draw(1);
            }
            break;
        default:
            break;
    }
}

void OsdMenu_Color::clear() {
    if (canDraw() && beginPaint()) {
        OsdMenuBase::clear();
        endPaint();
    }
    // Set even when nothing could be painted, so the page counts as hidden either way.
    shown_ = 0;
}

void OsdMenu_Color::invalidate() {
    if (isTimedOut()) return;
    // The value -1 equals neither state of shown_, so the next draw repaints the background and
    // every row.
    drawnShown_ = -1;
    redrawPending_ = 1;
}

void OsdMenu_Color::onTimerTick() {
    // Counts up to 8 and stays there. The page does not remove itself; the manager checks
    // isTimedOut after the tick and swaps it.
    if (ticks_ < 8) ++ticks_;
    if (redrawPending_) {
        draw(1);
        redrawPending_ = 0;
    }
}

bool OsdMenu_Color::handleKey(int& key, intptr_t&) {
    switch (key) {
        case KEY_MENU_LEFT:
        case KEY_MENU_RIGHT: {
            int& value = values_[selectedRow_];
            // Steps by 2 and clamps to the range, so 99 goes to 100 and 1 goes to 0. Nothing is
            // drawn here; onCommandCompleted repaints when the colour command is reported.
            value = key == KEY_MENU_LEFT ? std::max(0, value - 2) : std::min(100, value + 2);
            if (ui_) ui_->handleKey(kRows[selectedRow_].key, value);
            break;
        }
        case KEY_MENU_UP:
        case KEY_MENU_DOWN:
            // Adding 3 modulo 4 moves up one row without a negative operand: row 0 wraps to 3, and
            // down from 3 wraps to 0.
            selectedRow_ = key == KEY_MENU_UP ? (selectedRow_ + 3) % 4 : (selectedRow_ + 1) % 4;
            if (ui_) ui_->handleKey(KEY_OSD_MENU_CHANGED, 3);
            break;
        default:
            return false;
    }
    // Reached only for handled keys, so each of them restarts the timeout.
    ticks_ = 0;
    return true;
}

// ---- manager ---------------------------------------------------------------------------------

OsdMenuManager::OsdMenuManager(int startCommand, TvideoWinDummyForm* owner, HWND window, int colorKey,
                               UiStateImpl* ui)
    : colorKey_(colorKey), window_(window), owner_(owner), startCommand_(startCommand), ui_(ui) {
    // Creates page_, which the call below then uses without a null check.
    showPage(1);
    if (startCommand == CMD_START_RECORD_WHILE_PREVIEW || startCommand == CMD_STOP_RECORD_KEEP_PREVIEW)
        page_->onCommandCompleted(startCommand, 0, 0, 0);
}

OsdMenuManager::~OsdMenuManager() = default;

void OsdMenuManager::showPage(int kind) {
    // An unknown kind beeps and keeps the current page.
    if (kind != 1 && kind != 2) {
        MessageBeep(0);
        return;
    }
    // The old page must be destroyed first. Plain assignment would construct the new page before
    // the old one is deleted, and the wipe done by the colour page's destructor would come after
    // that.
    page_.reset();
    if (kind == 1)
        page_ = std::make_unique<OsdMenu_Main>(owner_, window_, colorKey_, ui_);
    else
        page_ = std::make_unique<OsdMenu_Color>(window_, colorKey_, ui_);
}

void OsdMenuManager::onCommandStarted(int command, intptr_t parameter) {
    if (page_) page_->onCommandStarted(command, parameter);
}

void OsdMenuManager::onCommandCompleted(int command, intptr_t parameter, int status, intptr_t result) {
    if (page_) page_->onCommandCompleted(command, parameter, status, result);
}

// The listed codes rebuild the main page, which closes an open colour page and drops any stored
// text; other codes change nothing.
void OsdMenuManager::onUiStateChanged(int code) {
    switch (code) {
        case 6789:
        case 6790:
        case 6791:
        case 6792:
        case 6793:
        case 6795:
        case 6796:
        case 6798:
            showPage(1);
            break;
        default:
            break;
    }
}

void OsdMenuManager::clear() {
    if (page_) page_->clear();
}

void OsdMenuManager::invalidate() {
    if (page_) page_->invalidate();
}

void OsdMenuManager::onTimerTick() {
    if (!page_) return;
    page_->onTimerTick();
    // Checked after the page's own tick, because showPage destroys that page. The main page wipes
    // its own text and stays in place.
    if (page_->kind() == 2 && page_->isTimedOut()) showPage(1);
}

// Returns 1 for a key that was used and 0 for one that was not.
int OsdMenuManager::handleKey(int& key, intptr_t& parameter) {
    switch (key) {
        case KEY_MENU_CLEAR:
            showPage(1);
            if (ui_) ui_->handleKey(KEY_OSD_MENU_CHANGED, 1);
            return 1;
        case KEY_MENU: {
            const int next = getPageKind() == 2 ? 1 : 2;
            // The page is switched before the notification goes out, so the new page is already
            // there to react to it.
            showPage(next);
            if (ui_) ui_->handleKey(KEY_OSD_MENU_CHANGED, next);
            return 1;
        }
        case KEY_MENU_LEFT:
        case KEY_MENU_RIGHT:
        case KEY_MENU_UP:
        case KEY_MENU_DOWN:
            return page_ && page_->handleKey(key, parameter) ? 1 : 0;
        default:
            return 0;
    }
}

// The forms manager: dialogs, the display tick, the slider hold, command news, the answers to the
// engine's wait for the user, and key routing.
#include "UiFormsManager.h"

#include <cmath>
#include <cstring>

#include "CmdManager.h"
#include "CmdQueueDll.h"
#include "EngineCodes.h"
#include "IGlobalStatus.h"
#include "IKivoProp.h"
#include "MainFormWrap.h"
#include "ProductTable.h"
#include "ReservationTools.h"
#include "TscheduleMsg_Form.h"
#include "TunerCom.h"
#include "TvideoWinDummyForm.h"
#include "UiRegData.h"
#include "UiStateImpl.h"
#include "UiKeys.h"
#include "UiStrings.h"
#include "VideoWindowTopmost.h"
#include "vcl.h"
#include "win/clock.h"

namespace {

// The hold count climbs by one per tick and stops here. From 0 that takes 100 ticks, from
// SLIDER_RELEASED only 10.
constexpr int SLIDER_FREE = 100;
constexpr int SLIDER_RELEASED = 90;

constexpr int OSD_ITEM_VOLUME = 8968;
// The four picture items must stay consecutive and in this order, because getOsdItemText() uses
// the distance from brightness as an array index.
constexpr int OSD_ITEM_BRIGHTNESS = 8969;
constexpr int OSD_ITEM_CONTRAST = 8970;
constexpr int OSD_ITEM_SATURATION = 8971;
constexpr int OSD_ITEM_HUE = 8972;

// Windows virtual-key codes; for letters these equal the capital's ASCII code, so 83 is S.
constexpr int VK_KEY_S = 83;
constexpr int VK_KEY_Z = 90;
constexpr int VK_KEY_X = 88;
constexpr int VK_KEY_V = 86;
constexpr int VK_KEY_O = 79;
constexpr int VK_KEY_F2 = 113;

// Hours, minutes and seconds as the tick last passed them on; 65535 so that the first tick passes
// every value on.
struct ShownTime {
    uint16_t h = 65535, m = 65535, s = 65535;
    // Returns true, and remembers the new time, only if it differs from the last one. Callers use
    // this to avoid redrawing an unchanged display.
    bool update(int hours, int minutes, int seconds) {
        const ShownTime next{static_cast<uint16_t>(hours), static_cast<uint16_t>(minutes),
                             static_cast<uint16_t>(seconds)};
        if (next.h == h && next.m == m && next.s == s) return false;
        *this = next;
        return true;
    }
};
struct TickMemory {
    ShownTime clock, record, play;
};
// One memory serves the whole process and outlives any single forms manager, which is why
// forgetTickValues() exists to clear it.
TickMemory& tickMemory() {
    static TickMemory memory;
    return memory;
}

// Set while the schedule message form is in its modal loop, null otherwise. It keeps a second such
// form from opening.
TscheduleMsg_Form* openScheduleMsgForm = nullptr;

// 13 to 23 become 1 to 11. Midnight stays 0 and noon stays 12.
int twelveHour(int hours) {
    return hours >= 13 && hours <= 23 ? hours - 12 : hours;
}

// Whole days are dropped: 90061 seconds, a day plus 1:01:01, gives 1, 1 and 1.
void splitSeconds(uint32_t seconds, int* hours, int* minutes, int* secs) {
    *hours = static_cast<int>((seconds / 3600) % 24);
    *minutes = static_cast<int>((seconds / 60) % 60);
    *secs = static_cast<int>(seconds % 60);
}

bool isState(int state, std::initializer_list<int> states) {
    for (int s : states)
        if (s == state) return true;
    return false;
}

// Gives null both for an empty slot and for a form that does not implement IUiDialog, so one check
// by the caller covers both.
IUiDialog* dialogHooks(kivo::vcl::TForm* form) {
    return dynamic_cast<IUiDialog*>(form);
}

// Never returns null: a record without a reservation yields a shared empty item. The record itself
// must not be null.
const ReservationUiItem* reservationOf(const ScheduleEndRecord* record) {
    static const ReservationUiItem none{};
    const auto* item = reinterpret_cast<const ReservationUiItem*>(record->reservation);
    return item ? item : &none;
}

}  // namespace

// Registers with the state before building the parts, as these receive the state too and may look
// for the manager through it. A null host falls back to the registered one, or to the empty host
// if none is registered.
UiFormsManager::UiFormsManager(UiStateImpl* uiState_, kivo::vcl::TCustomForm* mainForm_, IUiFormsHost* host_)
    : uiState(uiState_), mainForm(mainForm_), host(host_ ? host_ : registeredUiFormsHost()) {
    uiState->setFormsManager(this);
    // Made before the wrapper, which works with a plain pointer to it.
    factory = host->createFactory(mainForm);
    wrap = std::make_unique<MainFormWrap>(mainForm, uiState, factory.get());
    videoWinForm = std::make_unique<TvideoWinDummyForm>(mainForm, uiState);
}

// Takes down the forms first, then the wrapper and the factory it points to, and finally the
// registration with the state.
UiFormsManager::~UiFormsManager() {
    if (openScheduleMsgForm) {
        delete openScheduleMsgForm;
        // Cleared so that runScheduleForm(), once its modal loop ends, sees that the form is gone
        // and does not delete it again.
        openScheduleMsgForm = nullptr;
    }
    videoWinForm.reset();
    for (UiDialogKind kind :
         {UiDialogKind::CaptureSettings, UiDialogKind::VideoSource, UiDialogKind::VideoSettings,
          UiDialogKind::StillCapture, UiDialogKind::TunerSetup, UiDialogKind::Busy, UiDialogKind::About,
          UiDialogKind::SoftDecoder, UiDialogKind::AdvancedSettings}) {
        // Deleting an empty slot does nothing, so no check is needed. A new dialog kind has to be
        // added to this list to be freed here.
        delete dialog(kind);
        dialog(kind) = nullptr;
    }
    // The wrapper holds the factory's address, so it goes first.
    wrap.reset();
    factory.reset();
    // Another manager may have registered since; its registration must stay.
    if (uiState && uiState->getFormsManager() == this) uiState->setFormsManager(nullptr);
}

TscheduleMsg_Form* UiFormsManager::openScheduleMessageForm() {
    return openScheduleMsgForm;
}

void UiFormsManager::forgetTickValues() {
    // Back to 65535 everywhere, so the next tick counts every time as changed.
    tickMemory() = TickMemory{};
}

// ---- dialogs ----

bool UiFormsManager::runDialog(UiDialogKind kind, const UiDialogArgs& args, bool topmost) {
    // Allows one dialog of each kind. A key that asks for the same dialog while its modal loop
    // runs ends here with false, as does a kind the host does not offer.
    if (dialog(kind) || !host->hasDialog(kind)) return false;
    // Lives until the function returns, and so covers the whole modal loop. A null argument is
    // passed for dialogs that do not ask for it.
    VideoWindowTopmost guard(topmost ? this : nullptr);
    kivo::vcl::TForm* form = host->createDialog(kind, args);
    if (!form) return false;
    // Stored before the modal loop starts, so that key routing, command news and
    // bringDialogToFront() can find the dialog while it is open.
    dialog(kind) = form;
    form->ShowModal();
    // The destructor may have freed it while its loop ran.
    if (dialog(kind) == form) {
        dialog(kind) = nullptr;
        delete form;
    }
    // True means that the dialog was shown and has closed, not that the user accepted anything.
    return true;
}

void UiFormsManager::showCaptureSettings() {
    if (!runDialog(UiDialogKind::CaptureSettings, {Application, nullptr, 0, nullptr}, true)) return;
    // The dialog may have changed the settings, so the time-shift controls and the record stop
    // time are worked out again however it was closed.
    refreshTimeShiftControls(uiState->getStateCode());
    uiState->getCmdManager()->computeRecordStopTime();
}

void UiFormsManager::showVideoSourceSettings() {
    const int state = uiState->getStateCode();
    // The video source cannot be changed during file playback or a pure recording, nor while the
    // engine is busy with a command.
    if (isState(state, {STATUS_NO_HW_PLAY_FILE, STATUS_HW_PLAY_FILE, STATUS_HW_RECORD_ONLY})) return;
    if (uiState->getCmdManager()->isEngineBusy()) return;
    runDialog(UiDialogKind::VideoSource, {Application, uiState, 0, nullptr}, true);
}

void UiFormsManager::showVideoSettings() {
    runDialog(UiDialogKind::VideoSettings, {Application, uiState, 0, nullptr}, true);
}

void UiFormsManager::showTunerSetup(unsigned char flag) {
    runDialog(UiDialogKind::TunerSetup, {Application, uiState, flag, nullptr}, true);
}

void UiFormsManager::showAbout() {
    runDialog(UiDialogKind::About, {Application, uiState, 0, nullptr}, true);
}

void UiFormsManager::showStillCapture() {
    runDialog(UiDialogKind::StillCapture, {Application, uiState, 0, nullptr}, true);
}

void UiFormsManager::showSoftDecoderDialog() {
    const int state = uiState->getStateCode();
    // Opens only when nothing is being played or recorded, with or without hardware.
    if (state != STATUS_NO_HW_NORMAL && state != STATUS_HW_NORMAL) return;
    runDialog(UiDialogKind::SoftDecoder, {mainForm, uiState, 0, nullptr}, false);
}

void UiFormsManager::showAdvancedSettings() {
    if (!runDialog(UiDialogKind::AdvancedSettings, {mainForm, nullptr, 0, tunerCom_getKivoProp()}, false))
        return;
    refreshTimeShiftControls(uiState->getStateCode());
}

// Unlike the other dialogs this one is not modal: the call returns at once, and the form stays
// until showBusy(false). Repeated calls with true keep using the same form.
void UiFormsManager::showBusy(bool on) {
    // A reference to the slot, so assigning to it below stores or clears the dialog itself.
    kivo::vcl::TForm*& busy = dialog(UiDialogKind::Busy);
    if (on) {
        if (!busy && host->hasDialog(UiDialogKind::Busy))
            busy = host->createDialog(UiDialogKind::Busy, {Application, nullptr, 0, nullptr});
        // The busy form shows itself when it is made; a second request shows it again.
        if (busy && !busy->Visible()) busy->Show();
    } else if (busy) {
        kivo::vcl::TForm* form = busy;
        // The slot is emptied before the form is hidden and deleted, so code that runs meanwhile
        // finds no half-closed busy form.
        busy = nullptr;
        form->Hide();
        delete form;
    }
}

void UiFormsManager::bringDialogToFront() {
    // The order is the priority: the first open dialog is raised and the rest are left alone, the
    // busy form ahead of all others.
    for (UiDialogKind kind : {UiDialogKind::Busy, UiDialogKind::CaptureSettings, UiDialogKind::VideoSource,
                              UiDialogKind::VideoSettings, UiDialogKind::StillCapture,
                              UiDialogKind::TunerSetup, UiDialogKind::About}) {
        if (kivo::vcl::TForm* form = dialog(kind)) {
            SetForegroundWindow(form->Handle());
            return;
        }
    }
}

void UiFormsManager::askConfirmation(const std::string& text) {
    // The box has just an OK button, so it informs the user and holds the caller, but brings back
    // no choice.
    MessageBoxA(mainForm ? mainForm->Handle() : nullptr, text.c_str(), UI_BOX_CAPTION,
                MB_OK | MB_ICONQUESTION | MB_TOPMOST | MB_SETFOREGROUND);
}

// ---- forwarding ----

void UiFormsManager::showVolume(int level) {
    wrap->showVolume(level);
}

void UiFormsManager::showMute(int flag) {
    wrap->showMute(flag != 0);
}

void UiFormsManager::showClock(int hours, int minutes, int seconds) {
    wrap->showClock(hours, minutes, seconds);
}

void UiFormsManager::showRecordTime(int hours, int minutes, int seconds) {
    wrap->showRecordTime(hours, minutes, seconds);
}

void UiFormsManager::showPlayPosition(int hours, int minutes, int seconds) {
    // Kept so that getPlayPosition() can return exactly what was last displayed.
    lastPlayPosition = {hours, minutes, seconds};
    wrap->showPlayPosition(hours, minutes, seconds);
}

void UiFormsManager::getPlayPosition(int* hours, int* minutes, int* seconds) {
    *hours = lastPlayPosition[0];
    *minutes = lastPlayPosition[1];
    *seconds = lastPlayPosition[2];
}

void UiFormsManager::showStreamPosition(int position) {
    // While the user holds the slider, and shortly after its release, positions from the engine
    // are dropped so that they do not pull it away. See holdPositionSlider().
    if (isSliderFree()) wrap->showStreamPosition(position);
}

void UiFormsManager::refreshForState(int state) {
    // Both parts are checked because the manager is already registered with the state while they
    // are being built, and still is while they are taken down.
    if (videoWinForm) videoWinForm->refreshForState(state);
    if (wrap) wrap->refreshForState(state);
}

void UiFormsManager::showCommandProgress(int command) {
    wrap->showCommandProgress(command);
}

void UiFormsManager::refreshTimeShiftControls(int state) {
    wrap->refreshTimeShiftControls(state);
}

IVideoWindowForm* UiFormsManager::getVideoWindowForm() {
    return videoWinForm.get();
}

bool UiFormsManager::videoWindowCommand(int key) {
    // Without a video window the command counts as handled.
    return videoWinForm ? videoWinForm->videoWindowCommand(key) : true;
}

int UiFormsManager::resizeVideoWindow() {
    if (videoWinForm) videoWinForm->FormResize(videoWinForm.get());
    return 1;
}

// Depends on the state code alone. A scheduled recording counts as playing; a pure recording does
// not.
bool UiFormsManager::isPlayingState() {
    return isState(uiState->getStateCode(), {STATUS_NO_HW_PLAY_FILE, STATUS_HW_PLAY_FILE, STATUS_HW_PLAY_ONLY,
                                             STATUS_HW_PLAY_RECORD, STATUS_HW_SCHEDULE_RECORD});
}

bool UiFormsManager::isVideoWindowShown() {
    return isPlayingState() && videoWinForm && videoWinForm->Visible() &&
           videoWinForm->WindowState() != kivo::vcl::wsMinimized;
}

bool UiFormsManager::queryVideoWindowShown() {
    return isVideoWindowShown();
}

void UiFormsManager::restoreVideoWindow() {
    if (!isPlayingState() || !videoWinForm) return;
    // A minimized window needs the restore command and a hidden one needs to be made visible;
    // doing both covers either case. SendMessage returns after the restore was handled.
    if (videoWinForm->WindowState() == kivo::vcl::wsMinimized || !videoWinForm->Visible()) {
        SendMessageA(videoWinForm->Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
        videoWinForm->setVisible(true);
    }
}

// The pointer refers to osdText, so it is valid only until the next call. An unknown item gives an
// empty string, and so do the picture items if the host has no video settings dialog.
const char* UiFormsManager::getOsdItemText(int item) {
    static const std::pair<int, const char*> labels[] = {{OSD_ITEM_BRIGHTNESS, "brightLabel"},
                                                         {OSD_ITEM_CONTRAST, "conLabel"},
                                                         {OSD_ITEM_SATURATION, "satLabel"},
                                                         {OSD_ITEM_HUE, "hue_Label"}};
    static const char* const defaults[] = {"Brightness", "Contrast", "Saturation", "Hue"};
    osdText.clear();
    // The texts of these items come from the main form's wrapper.
    if (item == 8967 || item == 8977 || item == 8979) {
        osdText = wrap->getOsdItemText(item);
    } else if (item == OSD_ITEM_VOLUME) {
        osdText = "Volume";
    } else if (item >= OSD_ITEM_BRIGHTNESS && item <= OSD_ITEM_HUE &&
               host->hasDialog(UiDialogKind::VideoSettings)) {
        // Item 8971 gives index 2, "Saturation" and "satLabel". Both arrays must keep the order of
        // the item numbers.
        const int i = item - OSD_ITEM_BRIGHTNESS;
        osdText = defaults[i];
        // While the video settings are open, the caption of their label replaces the built-in
        // English word.
        if (kivo::vcl::TForm* form = dialog(UiDialogKind::VideoSettings))
            if (auto* label = dynamic_cast<kivo::vcl::TLabel*>(form->FindComponent(labels[i].second)))
                osdText = label->Caption();
    }
    return osdText.c_str();
}

// ---- command news ----

void UiFormsManager::onCommandStarted(int command, intptr_t parameter) {
    // The engine is waiting for the user here, and the parameter is the address of the record that
    // takes the answer. The forms and boxes are modal, so the calls after this block run once the
    // user is done.
    if (command == CMD_WAIT_UI_ACK && parameter != 0) {
        auto* record = reinterpret_cast<ScheduleEndRecord*>(parameter);
        const int sub = record->subCode;
        // These three mean that a scheduled recording is due and may fill in a follow-up key. The
        // other codes only show a message and leave the follow-up pair as it came.
        if (sub == SCHEDULE_END_DUE_IN_SCHEDULE || sub == SCHEDULE_END_DUE_IN_RECORD ||
            sub == SCHEDULE_END_DUE_IN_PLAY)
            showScheduleStartPrompt(record);
        else
            showScheduleMessage(record);
        // The follow-up pair is in place; the done flag goes last.
        settleScheduleEndRecord(record, record->followKey, record->followParam);
    }
    wrap->onCommandStarted(command, parameter);
    if (videoWinForm) videoWinForm->onCommandStarted(command, parameter);
}

void UiFormsManager::onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) {
    wrap->onCommandCompleted(command, parameter, result, output);
    if (videoWinForm) videoWinForm->onCommandCompleted(command, parameter, result, output);
    // Each dialog hears the values its own handler takes.
    for (UiDialogKind kind :
         {UiDialogKind::VideoSource, UiDialogKind::VideoSettings, UiDialogKind::StillCapture,
          UiDialogKind::TunerSetup, UiDialogKind::SoftDecoder}) {
        IUiDialog* hooks = dialogHooks(dialog(kind));
        if (!hooks) continue;
        // Values a dialog does not take are passed as 0. The still capture and tuner setup dialogs
        // fall to the default and get all four.
        switch (kind) {
            case UiDialogKind::VideoSource:
                hooks->onCommandCompleted(command, 0, 0, 0);
                break;
            case UiDialogKind::VideoSettings:
                hooks->onCommandCompleted(command, parameter, 0, 0);
                break;
            case UiDialogKind::SoftDecoder:
                hooks->onCommandCompleted(command, parameter, result, 0);
                break;
            default:
                hooks->onCommandCompleted(command, parameter, result, output);
                break;
        }
    }
}

// ---- the wait for the user ----

int UiFormsManager::runScheduleForm(int mode, int* answer, ScheduleEndRecord* record) {
    // The form is given the address of the answer, so the caller's variable must live until the
    // modal loop ends. Its starting value is the answer if the form writes nothing.
    auto* form = new TscheduleMsg_Form(Application->MainForm(), mode, answer, reservationOf(record));
    openScheduleMsgForm = form;
    form->ShowModal();
    // Still the same form means that the destructor has not freed it, so it is deleted here.
    if (openScheduleMsgForm == form) {
        openScheduleMsgForm = nullptr;
        delete form;
    }
    return *answer;
}

void UiFormsManager::showScheduleMessage(ScheduleEndRecord* record) {
    switch (record->subCode) {
        case SCHEDULE_END_STOP_TIME:
        case SCHEDULE_END_STOPPED_EARLY: {
            // A second message is dropped while one is open.
            if (openScheduleMsgForm) return;
            int answer = 0;
            runScheduleForm(SCHEDULE_MSG_COMPLETE, &answer, record);
            break;
        }
        case SCHEDULE_END_DEVICE_ERROR:
            askConfirmation(UI_TEXT_ABNORMAL_STOP);
            break;
        case SCHEDULE_END_PAUSE_BUFFER_LOW:
            askConfirmation(UI_TEXT_PAUSE_BUFFER_LOW);
            break;
        case SCHEDULE_END_SPACE_LOW:
            askConfirmation(UI_TEXT_SYSTEM_SPACE_LOW);
            break;
        default:
            break;
    }
}

// The decision is returned through followKey and followParam in the record; the return value is 1
// in every case.
int UiFormsManager::showScheduleStartPrompt(ScheduleEndRecord* record) {
    switch (record->subCode) {
        case SCHEDULE_END_DUE_IN_SCHEDULE:
            // A message left from the previous schedule must not hold up the next one, so it is
            // told to close and the recording follows without a question.
            if (openScheduleMsgForm) openScheduleMsgForm->closeSoon();
            record->followKey = KEY_SCHEDULE_RECORD;
            record->followParam = 9;
            break;
        case SCHEDULE_END_DUE_IN_RECORD: {
            // With a form already open no question is asked, and the follow-up pair stays as it
            // came.
            if (openScheduleMsgForm) break;
            // Starts as yes: the recording goes ahead unless the form changes the answer.
            int answer = 1;
            if (runScheduleForm(SCHEDULE_MSG_START_PROMPT, &answer, record) == 1) {
                record->followKey = KEY_SCHEDULE_RECORD;
                record->followParam = 9;
            }
            break;
        }
        // Playback gives way to the scheduled recording without asking.
        case SCHEDULE_END_DUE_IN_PLAY:
            record->followKey = KEY_SCHEDULE_RECORD;
            record->followParam = 9;
            break;
        default:
            break;
    }
    return 1;
}

// ---- the display tick ----

void UiFormsManager::onTimerTick() {
    // Stops at the limit, so the count cannot overflow however long the program runs.
    if (sliderHoldCount < SLIDER_FREE) ++sliderHoldCount;
    TickMemory& shown = tickMemory();

    SYSTEMTIME now{};
    GetLocalTime(&now);
    const int clockHours = twelveHour(now.wHour);
    if (shown.clock.update(clockHours, now.wMinute, now.wSecond))
        showClock(clockHours, now.wMinute, now.wSecond);

    const int state = uiState->getStateCode();
    int h = 0, m = 0, s = 0;
    getRecordTime(&h, &m, &s);
    // update() comes first in the condition, so the time is remembered in every state but
    // displayed only in the recording ones.
    if (shown.record.update(h, m, s) &&
        isState(state, {STATUS_HW_PLAY_RECORD, STATUS_HW_RECORD_ONLY, STATUS_HW_SCHEDULE_RECORD}))
        showRecordTime(h, m, s);

    // While paused the position is neither read nor remembered, and the display keeps its last
    // value.
    if (isState(state, {STATUS_NO_HW_PLAY_FILE, STATUS_HW_PLAY_FILE, STATUS_HW_PLAY_ONLY,
                        STATUS_HW_PLAY_RECORD, STATUS_HW_SCHEDULE_RECORD}) &&
        !uiState->isPaused()) {
        getPlayPositionTime(&h, &m, &s, state == STATUS_NO_HW_PLAY_FILE || state == STATUS_HW_PLAY_FILE);
        if (shown.play.update(h, m, s)) showPlayPosition(h, m, s);
    }

    int command = 0;
    intptr_t parameter = 0;
    // The running command is asked for on every tick, so its progress keeps moving without any
    // notice from the engine.
    if (cmdQueueDll_getCurrentCmd(&command, &parameter)) showCommandProgress(command);
}

bool UiFormsManager::getRecordTime(int* hours, int* minutes, int* seconds) {
    int start = 0, write = 0, read = 0;
    if (IKivoProp* prop = tunerCom_getKivoProp()) prop->getTimeShiftPosition(&start, &write, &read);
    // Positions are in milliseconds. The unsigned subtraction stays right when the counter wraps:
    // start 4294967000 and write 704 give 1000, which is one second. Without the property object
    // all are 0 and the time is 0:00:00.
    splitSeconds((static_cast<uint32_t>(write) - static_cast<uint32_t>(start)) / 1000, hours, minutes,
                 seconds);
    return true;
}

// File playback yields the time since the start of the file. Otherwise the result is the time of
// day at which the picture being watched was recorded.
bool UiFormsManager::getPlayPositionTime(int* hours, int* minutes, int* seconds, bool filePlay) {
    *hours = *minutes = *seconds = 0;
    IGlobalStatus* status = tunerCom_getGlobalStatus();
    // Without an active time shift the time stays 0:00:00.
    if (!status || !status->isTimeShiftActive()) return true;
    int start = 0, write = 0, read = 0;
    if (IKivoProp* prop = tunerCom_getKivoProp()) prop->getTimeShiftPosition(&start, &write, &read);
    const auto ustart = static_cast<uint32_t>(start), uread = static_cast<uint32_t>(read);
    if (filePlay) {
        // A position in the file is a duration: no 12-hour step.
        splitSeconds(uread / 1000, hours, minutes, seconds);
        return true;
    }
    // A position that is still 0, or a read position not past the start, counts as no time
    // elapsed. Otherwise the unsigned difference could become huge.
    const uint32_t elapsed = ustart != 0 && uread != 0 && uread > ustart ? (uread - ustart) / 1000 : 0;
    // Date values count in days, so seconds are divided by 86400. A start at 20:30 plus 5400
    // seconds adds 0.0625 and gives 22:00, which is shown as 10:00.
    const double at = uiState->getCmdManager()->getRecordStartTime() + elapsed / 86400.0;
    unsigned short hh = 0, mm = 0, ss = 0, ms = 0;
    kivo::vcl::DecodeTime(at, hh, mm, ss, ms);
    *hours = twelveHour(hh % 24);
    *minutes = mm;
    *seconds = ss;
    return true;
}

// Called with false while the user drags, which restarts the full 100-tick hold, and with true on
// release, which leaves 10 ticks for the engine to reach the new position.
void UiFormsManager::holdPositionSlider(bool released) {
    sliderHoldCount = released ? SLIDER_RELEASED : 0;
}

// ---- keys ----

bool UiFormsManager::onFormKeyDown(kivo::vcl::TForm* sender, unsigned char shift, int key) {
    using namespace kivo::vcl;
    // The combinations with Ctrl are tested before the plain keys. In any state but
    // STATUS_HW_NORMAL, Ctrl+Shift+S goes on to the checks below.
    if ((shift & ssShift) && (shift & ssCtrl) && key == VK_KEY_S &&
        uiState->getStateCode() == STATUS_HW_NORMAL) {
        showAdvancedSettings();
        return true;
    }
    if ((shift & ssCtrl) && key == VK_KEY_Z) {
        showSoftDecoderDialog();
        return true;
    }
    // These keys work from whichever form sent them, and the modifiers are not looked at. The
    // dialogs are modal, so the call returns after they close.
    switch (key) {
        case VK_KEY_X:
            showTunerSetup(1);
            return true;
        case VK_KEY_V:
            showVideoSettings();
            return true;
        case VK_KEY_F2:
            showAbout();
            return true;
        case VK_KEY_O:
            showVideoSourceSettings();
            return true;
        default:
            break;
    }
    // The test program's result form takes every key while it is shown.
    if (host->offerResultFormKey(shift, key)) return true;
    if (!sender) return false;
    // A key from the video window counts as handled whatever the window does with it.
    if (sender == videoWinForm.get()) {
        videoWinForm->onKeyDown(shift, key);
        return true;
    }
    for (UiDialogKind kind : {UiDialogKind::StillCapture, UiDialogKind::VideoSettings, UiDialogKind::About})
        if (sender == dialog(kind)) {
            IUiDialog* hooks = dialogHooks(sender);
            // Dialogs answer with an int, and just 1 counts as handled. A form without the
            // IUiDialog interface handles nothing.
            return hooks && hooks->handleKey(shift, key) == 1;
        }
    if (sender == mainForm) return host->translateAndHandleKey(mainForm, shift, key) == 1;
    return false;
}

// Delivers a UI key to a given form, or to one chosen here if form is null. The result tells the
// caller whether the key was taken.
bool UiFormsManager::handleWindowKey(kivo::vcl::TForm* form, int key, intptr_t parameter) {
    if (!form) {
        // The first form that exists is chosen: the video window, then the dialogs in this order,
        // and the main form last.
        form = videoWinForm.get();
        for (UiDialogKind kind :
             {UiDialogKind::CaptureSettings, UiDialogKind::VideoSource, UiDialogKind::VideoSettings,
              UiDialogKind::TunerSetup, UiDialogKind::StillCapture})
            if (!form) form = dialog(kind);
        // The main form is held as a TCustomForm; if it is not a TForm the cast gives null and the
        // key is refused below.
        if (!form) form = dynamic_cast<kivo::vcl::TForm*>(mainForm);
    }
    if (!form) return false;
    if (form == videoWinForm.get()) return videoWinForm->handleWindowKey(form, key, parameter) == 1;
    if (form == dialog(UiDialogKind::StillCapture)) {
        IUiDialog* hooks = dialogHooks(form);
        return hooks && hooks->sendUiKey(key, parameter) == 1;
    }
    // The video settings and about forms swallow UI keys.
    if (form == dialog(UiDialogKind::VideoSettings) || form == dialog(UiDialogKind::About)) return true;
    if (form == mainForm) return host->sendUiKey(mainForm, key, parameter) == 1;
    // The capture settings, video source and tuner setup dialogs end here: the key is reported as
    // not handled.
    return false;
}

// ---- the record file ----

bool UiFormsManager::chooseRecordFile() {
    // Held until the function returns, so it covers everything confirmRecordFile() shows, as in
    // runDialog().
    VideoWindowTopmost guard(this);
    return confirmRecordFile();
}

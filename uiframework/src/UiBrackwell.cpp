// The UI controller: the object tree below a main window, engine notices, command results, remote
// buttons, media keys, error boxes and the record-folder recovery.
#include "UiBrackwell.h"

#include "CmdBatch.h"
#include "CmdQueueDll.h"
#include "EngineCodes.h"
#include "IHwControlBase.h"
#include "IKivoProp.h"
#include "ProductTable.h"
#include "TunerCom.h"
#include "UiFormsManager.h"
#include "UiKeys.h"
#include "UiMessages.h"
#include "UiRegData.h"
#include "UiShutdown.h"
#include "UiStateImpl.h"
#include "UiStrings.h"
#include "vcl.h"
#include "win/process.h"

namespace {

// Stays 0 until setUiExitCode() runs; the device-gone path below sets it before the main window is
// asked to close.
int exitCode = 0;

// Ticks to wait for the engine to finish the stop before the main window closes anyway.
constexpr int DEVICE_GONE_CLOSE_TICKS = 50;

constexpr const char* DEFAULT_RECORD_FOLDER = "c:\\KivoRecord";
constexpr const char* PLAY_FILE_FILTER =
    "Mpeg Files (*.mpg)|*.mpg|Mpeg-2 Video Files (*.m2v)|*.m2v|"
    "Mpeg-1 Audio Layer-2 Files (*.mp2, *.mpa)|*.mp2;*.mpa|Vcd Files (*.dat)|*.dat|AVI Files (*.avi)|*.avi|"
    "All Files (*.*)|*.*";

// Pairs a remote button number with the UI key it stands for. Close and the digits are handled
// before the table is searched, so they have no row in it.
struct RemoteButton {
    unsigned button;
    int key;
    bool window;  // offered to the open windows first
};
// The search stops at the first matching row, so a button number must appear once. Several buttons
// may share a key: 35 and 36 both start a recording with KEY_PLAY_RECORD.
constexpr RemoteButton REMOTE_BUTTONS[] = {
    {1, KEY_CH_DOWN, false},
    {2, KEY_CH_UP, false},
    {8, KEY_MENU_DOWN, true},
    {9, KEY_SET_STREAM_POSITION_RIGHT, true},
    {12, KEY_RECALL_CH, false},
    {13, KEY_MENU_LEFT, true},
    {15, KEY_MENU, true},
    {28, KEY_VIDEO_INFO, false},
    {29, KEY_PLAY_FILE, false},
    {30, KEY_PAUSE_TOGGLE, false},
    {31, KEY_PLAY, false},
    {33, KEY_CH_ENTER, false},
    {35, KEY_PLAY_RECORD, false},
    {36, KEY_PLAY_RECORD, false},
    {38, KEY_SET_STREAM_POSITION_LEFT, true},
    {39, KEY_MENU_RIGHT, true},
    {42, KEY_GET_STILL_IMAGE, false},
    {43, KEY_SOURCE_TOGGLE_DOWN, true},
    {44, KEY_STOP, false},
    {50, KEY_TIME_SHIFT_ON_OFF, false},
    {51, KEY_MENU_UP, true},
    {54, KEY_FULL_SCREEN_TOGGLE, false},
};
constexpr unsigned REMOTE_BUTTON_CLOSE = 32;
// The ten digit buttons are consecutive, and the key is found by offset: button 23 becomes KEY_0 +
// 5. This needs the digit key codes to be consecutive as well.
constexpr unsigned REMOTE_BUTTON_DIGIT_0 = 18;
constexpr unsigned REMOTE_BUTTON_DIGIT_9 = 27;

// A row needs either a non-zero stringId or a non-null text. With stringId 0 the text pointer is
// turned into a std::string, which must not be done with a null pointer.
struct ErrorText {
    int result;
    int stringId;  // 0: the fixed text
    const char* text;
};
// A result without a row shows no box. RESULT_NO_SPACE has none because showErrorMessage() builds
// its text with the drive in front.
constexpr ErrorText ERROR_TEXTS[] = {
    {RESULT_GRAPH_FAIL, UI_STR_GRAPH_FAIL, nullptr},
    {RESULT_SRC_FILTER_NOT_FOUND, UI_STR_SRC_FILTER_NOT_FOUND, nullptr},
    {RESULT_PLAY_FAIL, UI_STR_PLAY_FAIL, nullptr},
    {RESULT_RECORD_FAIL, UI_STR_RECORD_FAIL, nullptr},
    {RESULT_PLAY_RECORD_FAIL, UI_STR_PLAY_RECORD_FAIL, nullptr},
    {RESULT_NO_SIGNAL, UI_STR_NO_SIGNAL, nullptr},
    {RESULT_FIRMWARE_FILE_MISSING, UI_STR_FIRMWARE_FILE_MISSING, nullptr},
    {RESULT_HARDWARE_ERROR, UI_STR_HARDWARE_ERROR, nullptr},
    {RESULT_SRC_ACTIVATE_ERROR, UI_STR_SRC_ACTIVATE_ERROR, nullptr},
    {RESULT_SRC_FILTER_ERROR, UI_STR_SRC_FILTER_ERROR, nullptr},
    {RESULT_TD_PREROLL_FAIL, 0, "Can't preroll timeDelay Filter"},
    {RESULT_TD_FILE_MISSING, 0, "No timeDelay File Exit"},
    {RESULT_TD_FILE_ERROR, 0, "timeDelay File Error"},
    {RESULT_RECORD_PATH_ERROR, 0, "Record Path Error"},
};

// Closing the main window once the device is gone: pending until the engine has finished the
// stop, so that the recording is complete before the engine is closed.
int deviceGoneCloseTicks = -1;

// A device-error stop that came while the engine was still busy (its own device-change command, for
// one): taken once the engine is idle, so the recording's stop is never lost.
bool deviceErrorStopPending = false;

// Makes a folder ready for a file name to be appended: "e:\tv" gains a backslash, while "e:\" and
// "e:/" come back unchanged.
std::string withTrailingBackslash(const std::string& folder) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder;
    return folder + "\\";
}

}  // namespace

int uiExitCode() {
    return exitCode;
}

void setUiExitCode(int code) {
    exitCode = code;
}

// Builds the parts in order of dependence: the state takes the callback's address, and the forms
// manager takes the state's address and registers itself there. Destruction must run the other way
// round.
UiBrackwell::UiBrackwell(int timerIntervalMs, kivo::vcl::TCustomForm* mainWindow, IUiFormsHost* host)
    : mainWindow_(mainWindow) {
    debug_ = std::make_unique<MyDebug>("uiBrackwell", "UiBrackwell");
    callback_ = std::make_unique<CmdCallBack>();
    stateImpl_ = std::make_unique<UiStateImpl>(timerIntervalMs, callback_.get());
    formsManager_ = std::make_unique<UiFormsManager>(stateImpl_.get(), mainWindow, host);
    UiRegData::applyOemRecordPaths();
    // Both values live at file level and outlast a controller, so a close or stop left pending by
    // an earlier one would otherwise fire on the first ticks of this one.
    deviceGoneCloseTicks = -1;
    deviceErrorStopPending = false;
}

UiBrackwell::~UiBrackwell() {
    // The tray program is told only when a shutdown was requested. The message is posted, so the
    // destructor does not wait for the tray to act on it, and without a tray window nothing is
    // sent.
    if (isShutdownRequested())
        if (HWND tray = FindWindowA(TRAY_WINDOW_CLASS, TRAY_WINDOW_CAPTION))
            PostMessageA(tray, WM_SCHEDULE_TRAY_CMD, 0, 0);
    if (stateImpl_) {
        // The forms manager's destructor still calls into the state to unregister itself, so it
        // has to go first.
        formsManager_.reset();
        stateImpl_.reset();
    }
    // The state was given this pointer, so the callback is released after it.
    callback_.reset();
    debug_.reset();
}

IUiFormsManager* UiBrackwell::getFormsManager() {
    return formsManager_.get();
}

// Runs the state's own tick, then a postponed stop, then the pending close. If the postponed stop
// makes the engine busy again, the close check sees that and goes on waiting.
void UiBrackwell::onTimerTick() {
    stateImpl_->onTimerTick();
    if (deviceErrorStopPending && !cmdQueueDll_isDsProcessing()) {
        deviceErrorStopPending = false;
        stateImpl_->handleKey(KEY_STOP, STOP_REASON_DEVICE_ERROR);
    }
    // A negative count means that no close is pending.
    if (deviceGoneCloseTicks < 0) return;
    // The count rises only on ticks that find the engine busy. It starts at 0 and must exceed 50,
    // so an engine that never becomes idle is given up on at the 51st busy tick.
    if (!cmdQueueDll_isDsProcessing() || ++deviceGoneCloseTicks > DEVICE_GONE_CLOSE_TICKS) {
        // Disarmed before posting, so one lost device gives one WM_CLOSE.
        deviceGoneCloseTicks = -1;
        if (mainWindow_) PostMessageA(mainWindow_->Handle(), WM_CLOSE, 0, 0);
    }
}

// Turns engine notices into UI keys, display updates or state changes. The conditions that end
// playing or recording go through KEY_STOP, with a reason as the parameter to tell them apart.
void UiBrackwell::onEngineEvent(int notification, intptr_t value) {
    switch (notification) {
        case NOTIFY_GRAPH_COMPLETE:
        case NOTIFY_GRAPH_ABORTED:
            stateImpl_->handleKey(KEY_STOP, STOP_REASON_GRAPH_END);
            break;
        case NOTIFY_DEVICE_ERROR:
            // A refused stop is kept for onTimerTick() only if the engine is busy. A refusal while
            // it is idle is not retried.
            if (!stateImpl_->handleKey(KEY_STOP, STOP_REASON_DEVICE_ERROR) && cmdQueueDll_isDsProcessing())
                deviceErrorStopPending = true;
            // The box holds this call until the user closes it, so the exit code and the close
            // countdown are set after the user has read the reason.
            if (value == NOTIFY_DEVICE_GONE_VALUE) {
                MessageBoxA(mainWindow_ ? mainWindow_->Handle() : nullptr, UI_TEXT_DEVICE_GONE,
                            UI_CAPTION_DEVICE_GONE, MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND);
                // The program ends the normal way, engine closed and settings saved, and says why.
                setUiExitCode(UI_EXIT_DEVICE_GONE);
                // Zero arms the countdown; the next tick makes the first check.
                deviceGoneCloseTicks = 0;
            }
            break;
        case NOTIFY_PAUSE_BUFFER_LOW:
            stateImpl_->handleKey(KEY_STOP, STOP_REASON_PAUSE_BUFFER_LOW);
            break;
        case NOTIFY_SYSTEM_SPACE_LOW:
            stateImpl_->handleKey(KEY_STOP, STOP_REASON_SYSTEM_SPACE_LOW);
            break;
        case NOTIFY_TIME_SHIFT_STATUS:
            formsManager_->showStreamPosition(static_cast<int>(value));
            break;
        case NOTIFY_STATE_CHANGED:
            onUiStateCode(static_cast<int>(value));
            break;
        case NOTIFY_REMOTE_KEY:
            stateImpl_->handleRemoteCode(static_cast<int>(value));
            break;
        case NOTIFY_SOUND_CARD_LEVEL:
            // The value carries the address of two ints, the volume level and then the mute flag.
            // They are read before this call returns, and a null address is ignored.
            if (const auto* level = reinterpret_cast<const int*>(value); level && formsManager_) {
                formsManager_->showVolume(level[0]);
                formsManager_->showMute(level[1]);
            }
            break;
        case NOTIFY_BOARD_BUTTON:
            stateImpl_->handleKey(KEY_GET_STILL_IMAGE, 0);
            break;
        default:
            break;
    }
}

// Passes a known state on, and on the first move away from STATUS_NONE also does the start-up
// work: the missing-hardware message, the first tuner setup or automatic play.
void UiBrackwell::onUiStateCode(int state) {
    switch (state) {
        case STATUS_NONE:
        case STATUS_NO_HW_NORMAL:
        case STATUS_NO_HW_PLAY_FILE:
        case STATUS_HW_PLAY_FILE:
        case STATUS_HW_PLAY_ONLY:
        case STATUS_HW_PLAY_RECORD:
        case STATUS_HW_RECORD_ONLY:
        case STATUS_HW_NORMAL:
        case STATUS_HW_SCHEDULE_RECORD:
            break;
        default:
            // An unknown code leaves the current state as it is.
            return;
    }
    // Taken before the change, because the start-up work depends on the state being left.
    const int old = stateImpl_->getStateCode();
    stateImpl_->setUiState(old, state);
    // Coming back to STATUS_HW_NORMAL later, after a recording for example, must not open the
    // setup or start playing again.
    if (old != STATUS_NONE) return;
    if (state == STATUS_NO_HW_NORMAL) {
        showErrorMessage(RESULT_SRC_FILTER_NOT_FOUND);
        return;
    }
    if (state != STATUS_HW_NORMAL) return;
    IKivoProp* prop = tunerCom_getKivoProp();
    if (!prop) return;
    const bool testProgram = tunerCom_getGlobalParameter(GLOBAL_PARAM_HOST_APP) == HOST_APP_FACTORY_TEST;
    if (prop->getParam(KIVOPARAM_SCAN_CH_OK) == 0) {
        // Set before the modal setup opens, so the setup is offered once even if the user closes
        // it without scanning. The factory test program sets the mark too, but sees no dialog.
        prop->setParam(KIVOPARAM_SCAN_CH_OK, 1);
        if (!testProgram) formsManager_->showTunerSetup(1);
    } else if (prop->getAutoPlaySetting()->getValue() == 1 && startedWithoutArguments() && !testProgram) {
        stateImpl_->getCmdManager()->autoPlay();
    }
}

// The split command line includes the program itself, so a count of 1 means no arguments. The
// returned array is a single block, released with one LocalFree.
bool UiBrackwell::startedWithoutArguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments) LocalFree(arguments);
    return count <= 1;
}

void UiBrackwell::showErrorMessage(int result) {
    std::string text;
    if (result == RESULT_NO_SPACE) {
        IKivoProp* prop = tunerCom_getKivoProp();
        const std::string record = prop ? prop->getRecordFileNameSetting()->getValue() : "";
        // The drive comes from the record file setting: "d:\tv\a.mpg" puts "d: " in front of the
        // message.
        text = ExtractFileDrive(record) + " " + loadResourceString(UI_STR_NO_SPACE);
    } else {
        for (const ErrorText& e : ERROR_TEXTS)
            if (e.result == result) text = e.stringId ? loadResourceString(e.stringId) : e.text;
        // Results without a text, including those that are no error, end here without a box.
        if (text.empty()) return;
    }
    MessageBoxA(mainWindow_ ? mainWindow_->Handle() : nullptr, text.c_str(), UI_BOX_CAPTION,
                MB_OK | MB_ICONQUESTION | MB_TOPMOST | MB_SETFOREGROUND);
    if (result == RESULT_RECORD_PATH_ERROR) recoverRecordFolder();
}

// Lets the user pick a new folder and moves both the record and the pause file settings there,
// keeping their file names. No file is moved.
void UiBrackwell::recoverRecordFolder() {
    IKivoProp* prop = tunerCom_getKivoProp();
    if (!prop) return;
    IStringSetting* record = prop->getRecordFileNameSetting();
    IStringSetting* pause = prop->getPauseFileNameSetting();
    std::string folder = ExtractFileDir(record->getValue());
    if (!DirectoryExists(folder)) folder = DEFAULT_RECORD_FOLDER;
    // SelectDirectory takes the folder as its starting point and writes the choice back into it.
    // Cancelling leaves both settings untouched.
    if (!SelectDirectory(folder, sdAllowCreate | sdPerformCreate | sdPrompt, 0)) return;
    const std::string recordName = ExtractFileName(record->getValue());
    const std::string pauseName = ExtractFileName(pause->getValue());
    // With "e:\tv" chosen and "d:\old\a.mpg" set, the new value is "e:\tv\a.mpg".
    record->setValue((withTrailingBackslash(folder) + recordName).c_str());
    pause->setValue((withTrailingBackslash(folder) + pauseName).c_str());
}

void UiBrackwell::onUiCmdNotify(int phase, ICommand* command) {
    if (!command) return;
    // The state hears the news first, because the error box below can hold this call until the
    // user answers.
    stateImpl_->onCommandNotify(phase, command);
    // The record keeps the last result until the next command ends: only a completion reports it.
    if (phase == 0) showErrorMessage(command->getResult());
}

// Tries the close button, then the digits, then the table; a number found in none of them is
// ignored.
void UiBrackwell::onRemoteButton(unsigned button) {
    if (button == REMOTE_BUTTON_CLOSE) {
        if (mainWindow_) PostMessageA(mainWindow_->Handle(), WM_CLOSE, 0, 0);
        return;
    }
    if (button >= REMOTE_BUTTON_DIGIT_0 && button <= REMOTE_BUTTON_DIGIT_9) {
        stateImpl_->handleKey(KEY_0 + static_cast<int>(button - REMOTE_BUTTON_DIGIT_0), 0);
        return;
    }
    for (const RemoteButton& b : REMOTE_BUTTONS) {
        if (b.button != button) continue;
        if (b.window)
            stateImpl_->handleWindowKey(nullptr, b.key, 0);
        else
            stateImpl_->handleKey(b.key, 0);
        return;
    }
}

// Media keys become the same UI keys that the remote sends. Both the pause and the play/pause
// command toggle, and other commands are dropped.
void UiBrackwell::onAppCommand(WPARAM, LPARAM lParam) {
    int key = -1;
    switch (GET_APPCOMMAND_LPARAM(lParam)) {
        case APPCOMMAND_MEDIA_STOP:
            key = KEY_STOP;
            break;
        case APPCOMMAND_MEDIA_PLAY_PAUSE:
        case APPCOMMAND_MEDIA_PAUSE:
            key = KEY_PAUSE_TOGGLE;
            break;
        case APPCOMMAND_MEDIA_PLAY:
            key = KEY_PLAY;
            break;
        case APPCOMMAND_MEDIA_RECORD:
            key = KEY_PLAY_RECORD;
            break;
        case APPCOMMAND_MEDIA_CHANNEL_UP:
            key = KEY_CH_UP;
            break;
        case APPCOMMAND_MEDIA_CHANNEL_DOWN:
            key = KEY_CH_DOWN;
            break;
        default:
            return;
    }
    stateImpl_->handleKey(key, 0);
}

void UiBrackwell::openPlayFileDialog(kivo::vcl::TOpenDialog* dialog) {
    IKivoProp* prop = tunerCom_getKivoProp();
    if (!prop) return;
    IStringSetting* play = prop->getPlayFileNameSetting();
    // Without a dialog the last record file is played: its name is copied into the play setting
    // before the key is sent.
    if (!dialog) {
        play->setValue(prop->getRecordFileNameSetting()->getValue());
        stateImpl_->handleKey(KEY_PLAY_FILE, 0);
        return;
    }
    const std::string current = play->getValue();
    dialog->setFileName(current);
    dialog->setInitialDir(ExtractFilePath(current));
    dialog->setFilter(PLAY_FILE_FILTER);
    // Filter indexes count from 1, so 6 selects the last entry, "All Files". Adding a filter
    // before it means changing this number.
    dialog->setFilterIndex(6);
    if (!dialog->Execute()) return;
    play->setValue(dialog->FileName().c_str());
    stateImpl_->handleKey(KEY_PLAY_FILE, 0);
}

// A negative value leaves that display alone: (-1, 1) changes only the mute display.
void UiBrackwell::setVolumeAndMuteDisplay(int volume, int mute) {
    if (!formsManager_) return;
    if (volume >= 0) formsManager_->showVolume(volume);
    if (mute >= 0) formsManager_->showMute(mute);
}

void UiBrackwell::bringDialogToFront() {
    formsManager_->bringDialogToFront();
}

// True for every state but the two without hardware, so also for STATUS_NONE, before the engine
// has reported anything.
bool UiBrackwell::hasHardwareState() {
    const int state = stateImpl_->getStateCode();
    return state != STATUS_NO_HW_NORMAL && state != STATUS_NO_HW_PLAY_FILE;
}

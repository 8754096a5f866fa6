// The player window: buttons from the skin, the command table, tuning and station search, direct
// entry and presets, listening, playback and recording, graph events and the display timer.
#include "PlayerDlg.h"

#include <cstdio>

#include <com/bstr.h>

#include "Movie.h"
#include "SettingSheet.h"
#include "TunelyTrace.h"

using kivo::com::utf8ToWide;
using kivo::com::wideToUtf8;

namespace {
// Runs the radio's main window. Skin items become buttons whose commands change the play state,
// the visible panel or the frequency, and TuneTo brings display and application to the same
// frequency. A worker thread does the station search: the window sets m_nSearchMode and signals
// m_hSearchEvent, and the thread answers with messages, so that tuning is done by the window's own
// thread. Listen, Record and playFile each close the current graph, set m_nPlayState and build the
// next one. Two timers finish a half-typed frequency and refresh signal level, stereo sign and
// times. OnDestroy must end the thread before controls and images go.
constexpr UINT_PTR kEntryTimer = 256, kDisplayTimer = 257;
enum : UINT {
    IDS_OUT_OF_RANGE = 132, IDS_STEREO = 133, IDS_PRESET_TIP = 138, IDS_NEW = 139, IDS_FONT_A = 140,
    IDS_FONT_B = 141, IDS_NO_FILE = 147, IDS_FORMAT_UNSUPPORTED = 148,
};
DWORD g_displayLevel = 0;  // lives for the process: the bar follows a new station with smoothing


std::wstring presetTip(const TUNELY_PRESET& p) {
    WCHAR t[160];
    // 95500000 Hz gives 95 and 500000 / 10000 = 50, so "95.50 MHz"; anything below 10 kHz is cut
    // off.
    swprintf(t, 160, L"%d.%02d MHz - %ls", static_cast<int>(p.dwFrequency / 1000000),
             static_cast<int>(p.dwFrequency % 1000000 / 10000), PresetName(p).c_str());
    return t;
}
}  // namespace

// Has to run before the dialog is created, because the constructor names the template registered
// here under IDD_PLAYER.
void RegisterPlayerResources() {
    using kivo::gui::registerStringResource;
    registerStringResource(IDS_OK, "OK");
    registerStringResource(IDS_OUT_OF_RANGE, "Out of range");
    registerStringResource(IDS_STEREO, "STEREO");
    registerStringResource(IDS_PROGRAM_NAME, "Program Name");
    registerStringResource(IDS_PRESET, "Preset ");
    registerStringResource(IDS_FREQUENCY, "Frequency");
    registerStringResource(IDS_EXIT, "EXIT");
    // UpdatePresetTips uses this text as a printf format with one int, so it must keep exactly one
    // %d.
    registerStringResource(IDS_PRESET_TIP, "Preset %d");
    registerStringResource(IDS_NEW, "New");
    // NumEdit.cpp reads the same id, 140, as IDS_EDIT_FONT; the two numbers have to stay equal.
    registerStringResource(IDS_FONT_A, "Courier New");
    registerStringResource(IDS_FONT_B, "Courier New");
    registerStringResource(IDS_NO_FILE, "No file is selected.");
    registerStringResource(IDS_FORMAT_UNSUPPORTED, "This audio format is not support on your system.");
    DialogTemplate t;
    t.caption = "";
    t.x = t.y = 0;
    t.cx = 205;
    t.cy = 138;
    t.style = WS_POPUP;
    RegisterDialogTemplate(IDD_PLAYER, t);
}

// The tuning code divides by the step to round to its grid, so a step of 0 must be replaced before
// it gets there.
DWORD EffectiveStep(DWORD step) {
    if (step != 0) return step;
    TracePrint(J_ERROR, L"Step Freq 0 counts as %d", 50000);
    return 50000;
}

CPlayerDlg::CPlayerDlg(CSkinLayout* layout, CWnd* parent) : CSkinDialog(IDD_PLAYER, layout, parent) {
    // Manual reset: the event stays signalled while a search runs, so the thread passes its wait
    // on every lap until clearSearch or a found station resets it.
    m_hSearchEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Auto reset is enough here, since the thread returns from whichever wait sees this event
    // first.
    m_hExitEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CPlayerDlg::~CPlayerDlg() {
    CloseHandle(m_hSearchEvent);
    CloseHandle(m_hExitEvent);
    if (m_hEditBrush) DeleteObject(m_hEditBrush);
}

// The order matters: images before the buttons made from them, buttons before their tips, and the
// thread last, because its first act is to send WM_PLAYER_LISTEN to this window.
BOOL CPlayerDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    LoadSkinImages();
    m_pMainApp = GetTunelyApp();
    m_pMovie = m_pMainApp->m_pMovie;
    Createbuttons();
    UpdatePresetTips();
    TuneTo(m_pMainApp->m_dwFrequency);
    m_dwEntered = 0;
    m_bEntryIdle = true;
    if (!m_hEditBrush) m_hEditBrush = CreateSolidBrush(RGB(200, 100, 200));
    SetTimer(kDisplayTimer, 100);
    if (m_Led.m_hWnd) m_Led.ShowWindow(SW_SHOW);
    m_hThread = CreateThread(nullptr, 0, SearchFMSingalThread, this, 0, nullptr);
    return TRUE;
}

void CPlayerDlg::LoadSkinImages() {
    if (!m_pLayout) return;
    for (const SKIN_ITEM& item : m_pLayout->m_Items) {
        // Items may share an image, which is loaded once and owned by m_Images. One that fails is
        // not stored, so Createbuttons finds nothing for it and passes over the item.
        if (m_Images.count(item.img)) continue;
        auto image = std::make_unique<CSkinImage>();
        if (!image->LoadSkin(item.img)) {
            MessageBox("Can't load image file :[" + wideToUtf8(item.img) + "]");
            continue;
        }
        m_Images[item.img] = std::move(image);
    }
}

// Fills the table from skin names to command ids, then builds a control for each skin item whose
// image was loaded. Without a layout the table is still filled, but no control is made.
void CPlayerDlg::Createbuttons() {
    static const struct {
        const WCHAR* name;
        UINT id;
    } kTable[] = {{L"NUMBER_DEL", ID_NUMBER_DEL}, {L"NUMBER_SAVE", ID_NUMBER_SAVE}, {L"TUNE_UP", ID_TUNE_UP},
                  {L"TUNE_DW", ID_TUNE_DW}, {L"VOLUME_UP", ID_VOLUME_UP}, {L"VOLUME_DW", ID_VOLUME_DW},
                  {L"PLAY", ID_PLAY}, {L"STOP", ID_STOP}, {L"RECORD", ID_RECORD}, {L"PAUSE", ID_PAUSE},
                  {L"OPEN", ID_OPEN}, {L"SETTING", ID_SETTING}, {L"VOLUME", ID_VOLUME}, {L"REPEAT", ID_REPEAT},
                  {L"MINIMIZE", ID_MINIMIZE}, {L"CLOSE", ID_CLOSE}, {L"MONITOR", ID_MONITOR}, {L"TUNE", ID_TUNE}};
    for (const auto& e : kTable) m_Commands[e.name] = e.id;
    // The ids of the ten digits, and of the ten presets below, must be consecutive: the handlers
    // get the digit or slot back by subtracting the first id.
    for (int i = 0; i < 10; ++i) m_Commands[L"NUMBER_" + std::to_wstring(i)] = ID_NUMBER_0 + i;
    for (int i = 0; i < 10; ++i) m_Commands[L"PRESET_" + std::to_wstring(i + 1)] = ID_PRESET_1 + i;
    if (!m_pLayout) return;
    CSkinImage *increase = nullptr, *decrease = nullptr, *picture = nullptr;
    CRect display;
    for (const SKIN_ITEM& item : m_pLayout->m_Items) {
        auto img = m_Images.find(item.img);
        if (img == m_Images.end()) {
            TracePrint(J_ERROR, L"Createbuttons() failed :can find the image");
            continue;
        }
        CSkinImage* image = img->second.get();
        // A button takes a quarter of its image's width, so an image 160 pixels wide makes a
        // button 40 wide. The region is cut from the first quarter.
        const int w = image->GetWidth() / 4, h = image->GetHeight();
        HRGN region = item.transparent ? image->CreateRegion(item.transparent, 0, w) : nullptr;
        UINT id = 0;
        auto cmd = m_Commands.find(item.name);
        // An item with an unknown name is reported but not dropped; it goes on with id 0.
        if (cmd == m_Commands.end()) {
            TracePrint(J_ERROR, L"Createbuttons() failed :can find the image");
            MessageBox("Can't map to the button (" + wideToUtf8(item.name) + ")", "", MB_ICONSTOP);
        } else {
            id = cmd->second;
        }
        // These two items make no button. Their images are kept for the volume panel, which is
        // created after the loop because the picture item may come before or after them.
        if (id == ID_VOLUME_UP || id == ID_VOLUME_DW) {
            (id == ID_VOLUME_UP ? increase : decrease) = image;
            if (region) DeleteObject(region);
            continue;
        }
        const CRect at(static_cast<int>(item.x), static_cast<int>(item.y), static_cast<int>(item.x) + w,
                       static_cast<int>(item.y) + h);
        if (item.type == SKIN_BUTTON || item.type == SKIN_BUTTON_L) {
            auto b = item.type == SKIN_BUTTON ? std::make_unique<CSButton>() : std::make_unique<CSAPButton>();
            if (b->Create(image, item.txt, item.tip, WS_CHILD | WS_VISIBLE, at, this, id, region))
                m_Buttons.push_back(std::move(b));
        } else if (item.type == SKIN_PICTURE) {
            // A picture uses the full image width, not a quarter. The panels share this one
            // rectangle and are created without WS_VISIBLE, as SetView shows one of them at a
            // time.
            const CRect r(static_cast<int>(item.x), static_cast<int>(item.y),
                          static_cast<int>(item.x) + image->GetWidth(), static_cast<int>(item.y) + h);
            m_Display2.Create(image, WS_CHILD, r, nullptr, this, ID_DISPLAY2);
            m_PresetEditor.Create(image, WS_CHILD, r, this, ID_PRESET_EDITOR);
            m_Led.Create(image, WS_CHILD, r, nullptr, this, ID_LED_PANEL);
            picture = image;
            display = r;
        }
        if (region) DeleteObject(region);
    }
    // A skin without a usable picture item gets no panels, which is why other methods test m_hWnd
    // before they use one.
    if (picture) m_Volume.Create(picture, increase, decrease, WS_CHILD, display, this, ID_VOLUME_PANEL);
}

// Null when the skin has no button for the id, so callers must check.
CSButton* CPlayerDlg::buttonOf(UINT id) {
    for (auto& b : m_Buttons)
        if (static_cast<UINT>(b->GetDlgCtrlID()) == id) return b.get();
    return nullptr;
}

void CPlayerDlg::UpdatePresetTips() {
    const std::string format = LoadTunelyString(IDS_PRESET_TIP);
    for (int i = 0; i < 10; ++i) {
        CSButton* b = buttonOf(ID_PRESET_1 + i);
        if (!b) continue;
        const TUNELY_PRESET& p = m_pMainApp->m_Presets[i];
        std::wstring tip;
        if (IsPresetEmpty(p)) {
            char t[64];
            std::snprintf(t, sizeof t, format.c_str(), i + 1);
            tip = utf8ToWide(t);
        } else {
            tip = presetTip(p);
        }
        // SendMessage returns after the button has handled the message, so the pointer into the
        // local string stays valid for that long.
        b->SendMessage(WM_SBUTTON_SETTIP, reinterpret_cast<WPARAM>(tip.c_str()));
    }
}

void CPlayerDlg::SetView(int view) {
    // 1 is accepted as a second value for the radio view.
    if (view == 1) view = VIEW_RADIO;
    if (view == m_nView) return;
    auto panel = [this](int v) -> CWnd* {
        if (v == VIEW_RADIO) return &m_Led;
        if (v == VIEW_DISPLAY2) return &m_Display2;
        if (v == VIEW_VOLUME) return &m_Volume;
        if (v == VIEW_PRESET_EDIT) return &m_PresetEditor;
        return nullptr;
    };
    // The old panel is hidden first because the panels lie on top of each other. A view without a
    // panel just leaves the place empty.
    if (CWnd* p = panel(m_nView); p && p->m_hWnd) p->ShowWindow(SW_HIDE);
    if (CWnd* p = panel(view); p && p->m_hWnd) p->ShowWindow(SW_SHOW);
    m_nView = view;
}

// Stops a search without waiting for the thread, which blocks again when it next reaches the wait
// at the top of its loop.
void CPlayerDlg::clearSearch() {
    ResetEvent(m_hSearchEvent);
    m_pMainApp->m_nSearchMode = SEARCH_IDLE;
}

// ---- tuning ----

void CPlayerDlg::TuneTo(DWORD hz) {
    const int index = m_pMainApp->FindPreset(hz);
    if (m_Led.m_hWnd) {
        m_Led.SetTextLine(index >= 0 && m_pMainApp->m_nPlayState == PLAY_RADIO ? PresetName(m_pMainApp->m_Presets[index])
                                                                               : std::wstring());
        m_Led.SetPresetNumber(index < 0 ? 0xFFFFFFFF : static_cast<DWORD>(index));
        m_Led.SetFrequency(hz, true);
    }
    m_pMainApp->SetFrequency(hz);
}

// Moves one step along the grid and wraps at the band's ends. In the preset editor this changes
// the editor's field and leaves the tuner alone.
void CPlayerDlg::OnTuneClick(bool up) {
    TracePrint(J_ERROR, up ? L"OnBnClickedTUNE_UP" : L"OnBnClickedTUNE_DW");
    if (m_pMainApp->m_nPlayState == PLAY_FILE) Listen();
    const DWORD lo = m_pMovie ? m_pMovie->m_dwFmBandMin : 76000000, hi = m_pMovie ? m_pMovie->m_dwFmBandMax : 108000000;
    const DWORD step = EffectiveStep(m_pMainApp->m_dwStepFreq);
    if (m_nView == VIEW_PRESET_EDIT && m_PresetEditor.m_hWnd) {
        const DWORD field = m_PresetEditor.GetFieldFrequency();
        DWORD n;
        if (up) {
            // With a step of 50000, 95530000 is rounded down to 95500000 and becomes 95550000.
            n = field / step * step + step;
            if (n > hi) n = lo;
        } else {
            n = field / step * step;
            // Compared with step + lo before subtracting, because the unsigned value would wrap
            // below zero.
            n = n >= step + lo ? n - step : hi;
        }
        m_PresetEditor.SetFrequency(n);
        return;
    }
    if (m_nView != VIEW_RADIO) return;
    // During a search a click just stops it; the frequency moves again with the next click.
    if (m_pMainApp->m_nSearchMode != SEARCH_IDLE) {
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        clearSearch();
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return;
    }
    const DWORD f = m_pMainApp->m_dwFrequency;
    DWORD n;
    if (up) {
        n = step * (f / step + 1);
        if (n > hi) n = lo;
    } else {
        n = f / step * step - step;
        // The second test catches a grid value smaller than one step, where the unsigned
        // subtraction above has wrapped to a huge number.
        if (n < lo || f / step * step < step) n = hi;
    }
    TuneTo(n);
}

// Holding a button makes the thread step through the band. If a seek is already running (bit
// 0x1000), it is turned into stepping in the direction of the held button.
void CPlayerDlg::OnTuneLongPress(bool up) {
    TracePrint(J_ERROR, up ? L"OnBnLongPressTUNE_UP" : L"OnBnLongPressTUNE_DW");
    if (m_nView != VIEW_RADIO) return;
    int& mode = m_pMainApp->m_nSearchMode;
    if (mode == SEARCH_IDLE) {
        // The mode has to be set before the event is signalled, since the thread reads it as soon
        // as it wakes.
        mode = up ? SEARCH_STEP_UP : SEARCH_STEP_DOWN;
        SetEvent(m_hSearchEvent);
    } else if (mode & 0x1000) {
        mode = up ? SEARCH_STEP_UP : SEARCH_STEP_DOWN;
    }
}

void CPlayerDlg::OnTuneLongPressUp(bool up) {
    TracePrint(J_ERROR, up ? L"OnBnLongPressUpTUNE_UP" : L"OnBnLongPressUpTUNE_DW");
    if (m_nView != VIEW_RADIO) return;
    // No SetEvent is needed: the event is still signalled from the long press, so the thread
    // changes from stepping to seeking on its next lap.
    m_pMainApp->m_nSearchMode = up ? SEARCH_SEEK_UP : SEARCH_SEEK_DOWN;
}

DWORD WINAPI CPlayerDlg::SearchFMSingalThread(LPVOID self) { return static_cast<CPlayerDlg*>(self)->searchLoop(); }

// Body of the search thread. One lap moves the frequency by one step and has the window tune to
// it. Stepping then waits 100 ms and goes round again; seeking measures the signal and stops once
// it falls behind the highest value seen. Waits inside a lap are made on the exit event, so that
// closing the window cuts them short.
DWORD CPlayerDlg::searchLoop() {
    TracePrint(J_SCAN, L"SearchFMSingalThread entry");
    ::SendMessageA(m_hWnd, WM_PLAYER_LISTEN, 0, 0);
    DWORD lastStation = 0, peak = 0, peakFreq = 0, pause = 10;
    CTunelyApp* app = m_pMainApp;
    for (;;) {
        // The exit event comes first because the wait reports the lowest signalled index; a search
        // event that stays set can't hide a close.
        HANDLE events[2] = {m_hExitEvent, m_hSearchEvent};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
            TracePrint(J_SCAN, L"SearchFMSingalThread Exit");
            return 0;
        }
        DWORD lo = m_pMovie ? m_pMovie->m_dwFmBandMin : 76000000, hi = m_pMovie ? m_pMovie->m_dwFmBandMax : 108000000;
        DWORD settle = 0;
        if (m_pMovie) {
            // The search keeps to the part of the band that the tuner also covers.
            lo = std::max<DWORD>(lo, m_pMovie->m_TunerModeCaps.MinFrequency);
            hi = std::min<DWORD>(hi, m_pMovie->m_TunerModeCaps.MaxFrequency);
            settle = m_pMovie->m_TunerModeCaps.SettlingTime;
        }
        // This device type gets its own fixed band, a settling time of 350 ms and 2 ms between
        // readings instead of 10.
        if (app->GetDeviceInfo().eDeviceType == DEVICE_TYPE_EM2820) {
            lo = 87500000;
            hi = 108000000;
            settle = 350;
            pause = 2;
        }
        const DWORD step = EffectiveStep(app->m_dwStepFreq);
        DWORD f = app->m_dwFrequency / step * step;
        const int mode = app->m_nSearchMode;
        // True within 200 kHz of the station found last; 0 means that none has been found yet.
        auto near = [&](DWORD g) { return lastStation && (g > lastStation ? g - lastStation : lastStation - g) < 200000; };
        if (mode == SEARCH_STEP_DOWN || mode == SEARCH_SEEK_DOWN) {
            f = f >= step ? f - step : 0;
            // A new seek must first get clear of the station it starts from. With the last one at
            // 95500000, a step down to 95450000 is near it, so the seek goes on at 95300000.
            if (mode == SEARCH_SEEK_DOWN && near(f)) f = lastStation >= 200000 ? lastStation - 200000 : 0;
            if (f < lo) f = hi;
        } else if (mode == SEARCH_STEP_UP || mode == SEARCH_SEEK_UP) {
            f += step;
            if (mode == SEARCH_SEEK_UP && near(f)) f = lastStation + 200000;
            if (f > hi) f = lo;
        }
        ::SendMessageA(m_hWnd, WM_PLAYER_TUNE, f, 0);
        // Modes without bit 0x1000 are not measured. The 100 ms wait sets the pace of the
        // stepping.
        if (!(mode & 0x1000)) {
            TracePrint(J_SCAN_V, L"Skip Freq %d.%02d KHz", f / 1000000, f % 1000000 / 10000);
            if (WaitForSingleObject(m_hExitEvent, 100) == WAIT_OBJECT_0) {
                TracePrint(J_SCAN, L"SearchFMSingalThread Exit 2");
                return 0;
            }
            continue;
        }
        // The tuner needs this time before a reading says anything about the new frequency.
        if (WaitForSingleObject(m_hExitEvent, settle) == WAIT_OBJECT_0) {
            TracePrint(J_SCAN, L"SearchFMSingalThread Exit ");
            return 0;
        }
        DWORD s = 0;
        for (int left = 5; left > 0; --left) {
            // A close in the middle of the readings ends the search here too.
            if (WaitForSingleObject(m_hExitEvent, pause) == WAIT_OBJECT_0) {
                TracePrint(J_SCAN, L"SearchFMSingalThread Exit ");
                return 0;
            }
            DWORD reading = 0;
            // A failed or zero reading ends the series early, and s keeps what was gathered so
            // far.
            if (!m_pMovie || !m_pMovie->GetSignalStrength(&reading) || reading == 0) break;
            TracePrint(J_SCAN, L"GetSignal%d.%02d KHz   (%2d) - %3d", f / 1000000, f % 1000000 / 10000, left, reading);
            // Smooths the readings, with the latest weighing one third. Five readings of 90 give
            // 30, 50, 63, 72 and 78.
            s = 2 * s / 3 + reading / 3;
        }
        TracePrint(J_ERROR, L"GetSignal%d.%02d KHz    %3d", f / 1000000, f % 1000000 / 10000, s);
        // A rising signal moves the peak along, an equal one changes nothing, and a falling one
        // means that the station has been passed.
        if (s > peak) {
            TracePrint(J_ERROR, L"Strength goes up %d", f);
            peak = s;
            peakFreq = f;
        } else if (s < peak) {
            TracePrint(J_ERROR, L"Strength goes down  %d", f);
            const DWORD dist = f > peakFreq ? f - peakFreq : peakFreq - f;
            // With steps of 50000, a peak at 95500000 and a weaker signal at 95550000 are one step
            // apart, so the peak itself is taken and tuned back to.
            const DWORD station = dist <= step ? peakFreq : (f + step + peakFreq) / 2;
            if (station != f) ::SendMessageA(m_hWnd, WM_PLAYER_TUNE, station, 0);
            app->m_nSearchMode = SEARCH_IDLE;
            lastStation = station;
            // The next seek has to find its own maximum; an old high peak would make its first
            // weaker reading look like a station passed.
            peak = 0;
            TracePrint(J_SCAN, L"Found a station at %d.%02d KHz", station / 1000000, station % 1000000 / 10000);
            ResetEvent(m_hSearchEvent);
        }
    }
}

// ---- direct entry and presets ----

void CPlayerDlg::OnNumberKey(UINT id) {
    if (m_pMainApp->m_nPlayState == PLAY_FILE) Listen();
    // The search must be stopped before a digit is taken, or the thread would go on retuning
    // during the entry.
    clearSearch();
    SetView(VIEW_RADIO);
    EnterDigit(static_cast<int>(id - ID_NUMBER_0));
}

// Collects a frequency digit by digit in units of 10 kHz, so 9550 stands for 95.50 MHz. After each
// digit the missing ones count as zeros and the result is checked against the band, which ends an
// impossible entry early. m_bEntryIdle tells whether the next digit starts a new entry.
void CPlayerDlg::EnterDigit(int d) {
    m_dwLastKey = GetTickCount();
    const DWORD lo = m_pMainApp->m_dwBandMin, hi = m_pMainApp->m_dwBandMax;
    if (m_bEntryIdle) {
        m_Led.SetOutOfRange(false);
        // Kept so that a refused or abandoned entry can go back to this frequency.
        m_dwBeforeEntry = m_pMainApp->m_dwFrequency;
        int expected;
        // A first digit of 0 or 1 announces five digits, as in 10800 for 108.00 MHz. With a lower
        // limit of 76000000, 7 to 9 announce four, and 2 to 6 are refused with the entry still
        // idle.
        if (d <= 1) {
            expected = 5;
        } else if (d >= static_cast<int>(lo / 10000000) && d <= 9) {
            expected = 4;
        } else {
            m_Led.SetOutOfRange(true);
            return;
        }
        m_nDigitsLeft = expected - 1;
        m_dwEntered = static_cast<DWORD>(d);
        m_Led.SetEntryDigits(m_dwEntered, m_nDigitsLeft);
        m_Led.SetEntryBlink(true);
        SetTimer(kEntryTimer, 1000);
        m_bEntryIdle = false;
        return;
    }
    m_dwEntered = m_dwEntered * 10 + static_cast<DWORD>(d);
    --m_nDigitsLeft;
    DWORD scale = 10000;
    // After 9 and 5 two digits are missing, so the scale is 1000000 and the value checked is
    // 95000000.
    for (int i = 0; i < m_nDigitsLeft; ++i) scale *= 10;
    const unsigned long long f = static_cast<unsigned long long>(m_dwEntered) * scale;
    if (f >= lo && f <= hi) {
        m_Led.SetEntryDigits(m_dwEntered, m_nDigitsLeft);
        if (m_nDigitsLeft == 0) {
            TuneTo(static_cast<DWORD>(f));
            KillTimer(kEntryTimer);
            m_Led.SetEntryBlink(false);
            m_bEntryIdle = true;
        }
    } else {
        // Ends the entry at the first digit that leaves the band: with an upper limit of
        // 108000000, 1 followed by 1 means 110000000 and is refused at once.
        KillTimer(kEntryTimer);
        m_Led.SetEntryBlink(false);
        TuneTo(m_dwBeforeEntry);
        m_Led.SetOutOfRange(true);
        m_bEntryIdle = true;
    }
}

void CPlayerDlg::OnPreset(UINT id) {
    clearSearch();
    if (m_pMainApp->m_nPlayState == PLAY_FILE) {
        m_pMovie->Pause();
        m_pMovie->Stop();
        // Listen also switches to the radio view, so a preset pressed during playback goes on to
        // the tuning branch below.
        Listen();
    }
    const int index = static_cast<int>(id - ID_PRESET_1);
    const TUNELY_PRESET& p = m_pMainApp->m_Presets[index];
    // With the editor open the key picks the slot to edit and does not tune. In the radio view an
    // empty preset is ignored.
    if (m_nView == VIEW_PRESET_EDIT && m_PresetEditor.m_hWnd)
        m_PresetEditor.SetPresetIndex(index);
    else if (m_nView == VIEW_RADIO && !IsPresetEmpty(p))
        TuneTo(p.dwFrequency);
}

// Opens the editor for the current frequency. A preset that already holds it is edited under its
// own name; otherwise the first empty slot is offered, or slot 0 when all ten are taken.
void CPlayerDlg::OnNumberSave() {
    CTunelyApp* app = m_pMainApp;
    if (app->m_nPlayState == PLAY_FILE || m_nView != VIEW_RADIO) return;
    clearSearch();
    int slot = app->FindPreset(app->m_dwFrequency);
    std::wstring name;
    if (slot >= 0) {
        name = PresetName(app->m_Presets[slot]);
    } else {
        slot = 0;
        for (int i = 0; i < 10; ++i)
            if (IsPresetEmpty(app->m_Presets[i])) {
                slot = i;
                break;
            }
    }
    if (m_PresetEditor.m_hWnd) {
        m_PresetEditor.SetAutoHide(10);
        m_PresetEditor.SetPreset(slot, app->m_dwFrequency, name);
    }
    SetView(VIEW_PRESET_EDIT);
}

LRESULT CPlayerDlg::OnPresetSaved(WPARAM w, LPARAM) {
    // The slot number arrives as a message parameter, so it is checked before it is used as an
    // index.
    if (w >= 10) return 0;
    const TUNELY_PRESET& p = m_pMainApp->m_Presets[w];
    if (CSButton* b = buttonOf(ID_PRESET_1 + static_cast<UINT>(w))) {
        std::wstring tip = presetTip(p);
        b->SendMessage(WM_SBUTTON_SETTIP, reinterpret_cast<WPARAM>(tip.c_str()));
        b->SendMessage(WM_SBUTTON_FLASH, 5);
    }
    TuneTo(p.dwFrequency);
    return 0;
}

// ---- listening, playback and recording ----

void CPlayerDlg::openDevice() {
    DEVICE_INFO& dev = m_pMainApp->GetDeviceInfo();
    IMoniker* sibling = nullptr;
    if (dev.eDeviceType == DEVICE_TYPE_EM2820) m_pMainApp->FindSiblingAudioDevice(&sibling);
    m_pMovie->CloseMovie();
    if (m_pMainApp->m_bHasAudioDevice)
        m_pMovie->OpenCaptureDevice(dev.pIMoniker, m_pMainApp->GetDeviceInfoAud().pIMoniker, false);
    else
        m_pMovie->OpenCaptureDevice(dev.pIMoniker, sibling, dev.eDeviceType == DEVICE_TYPE_EM2820);
    // This reference belongs to us and is released even when the sibling was not used.
    if (sibling) sibling->Release();
}

// Reads m_nPlayState, so the state has to be set first. Play is disabled during file playback,
// stop while listening and pause while recording.
void CPlayerDlg::UpdateTransportButtons() {
    const int state = m_pMainApp->m_nPlayState;
    const struct {
        UINT id;
        bool enabled;
    } buttons[] = {{ID_PLAY, state != PLAY_FILE}, {ID_STOP, state != PLAY_RADIO}, {ID_PAUSE, state != PLAY_RECORDING}};
    for (const auto& b : buttons)
        if (CSButton* button = buttonOf(b.id)) {
            button->EnableWindow(b.enabled ? TRUE : FALSE);
            button->Invalidate(FALSE);
        }
}

// Returns to live radio from any state. Input type, volume and frequency are sent again before Run
// because the graph has just been rebuilt. Without a graph object, only the display, state and
// buttons change.
void CPlayerDlg::Listen() {
    SetView(VIEW_RADIO);
    m_Led.m_nMode = 2;
    m_Led.Invalidate(FALSE);
    m_pMainApp->m_nPlayState = PLAY_RADIO;
    UpdateTransportButtons();
    if (!m_pMovie) return;
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    openDevice();
    m_pMovie->BuildPreviewGraph(m_hWnd);
    m_pMovie->SetInputType(static_cast<int>(m_pMainApp->m_dwInputType));
    m_pMovie->SetVolume(static_cast<int>(m_pMainApp->m_dwVolume));
    TuneTo(m_pMainApp->m_dwFrequency);
    m_pMovie->Run();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

void CPlayerDlg::Record() {
    CTunelyApp* app = m_pMainApp;
    if (app->m_nPlayState == PLAY_RECORDING || !m_pMovie) return;
    const DWORD format = app->m_dwRecordAudioFormat, attr = app->m_dwRecordAudioAttribue;
    RECORDER_ENTRY* rec = format < app->m_Recorders.size() ? app->m_Recorders[format].get() : nullptr;
    // The chosen format is an index into one of two lists, depending on the recorder's kind. An
    // index past the end is refused here, before the state or the running graph is touched.
    if (!rec || (!rec->bWma && attr >= rec->OutputFormats.GetCount()) ||
        (rec->bWma && attr >= rec->WmaProfiles.size())) {
        AfxMessageBox(IDS_FORMAT_UNSUPPORTED);
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    AM_MEDIA_TYPE* type = rec->bWma ? nullptr : rec->OutputFormats.GetAt(attr);
    const int profile = rec->bWma ? static_cast<int>(rec->WmaProfiles[attr].dwIndex) : 0;
    const std::wstring name = MakeRecordFileName(app->m_dwFrequency, now, rec->szExtension);
    const std::wstring path = JoinRecordPath(app->m_strRecordFolder, name);
    app->m_nPlayState = PLAY_RECORDING;
    UpdateTransportButtons();
    m_Led.m_nMode = 1;
    m_Led.Invalidate(FALSE);
    SetView(VIEW_RADIO);
    m_Led.SetTextLine(name);
    openDevice();
    // An empty format list passes no device format rather than reading past it.
    AM_MEDIA_TYPE* mtDev = app->m_DeviceAudioFormats.GetAt(0);
    bool ok = m_pMovie->BuildCaptureGraph(m_hWnd, path, rec->szFilterName, type, mtDev, rec->bWma != 0, profile);
    if (ok) {
        m_pMovie->SetInputType(static_cast<int>(app->m_dwInputType));
        m_pMovie->SetFrequency(app->m_dwFrequency);
        m_pMovie->SetFrequency(app->m_dwFrequency);
        m_pMovie->SetVolume(static_cast<int>(app->m_dwVolume));
        ok = m_pMovie->Run();
    }
    if (!ok) {
        // Nothing is being written: say so and keep the last real recording.
        AfxMessageBox(IDS_FORMAT_UNSUPPORTED);
        // Listen puts state, buttons and display back, which were already set to recording above.
        Listen();
        return;
    }
    // Set after the graph runs, so OnPlay offers the last recording that really started.
    app->m_strLastFile = path;
}

// Both callers have checked m_pMovie, which is used here without a test. The tune flag decides
// whether input type and frequency are also sent to the new graph: a file chosen by the user gets
// them, the last recording does not.
void CPlayerDlg::playFile(const std::wstring& path, const std::wstring& title, bool tune) {
    SetView(VIEW_RADIO);
    m_Led.m_nMode = 0;
    m_Led.Invalidate(FALSE);
    // OnTimer does not refresh the level during file playback, so the old reading has to be
    // cleared here.
    m_Led.SetSignalLevel(0);
    m_pMovie->CloseMovie();
    m_pMainApp->m_nPlayState = PLAY_FILE;
    UpdateTransportButtons();
    m_pMovie->OpenFile(path.c_str());
    m_Led.SetTextLine(title);
    m_Led.SetRepeat(m_pMainApp->m_bRepeat);
    m_pMovie->SetVolume(static_cast<int>(m_pMainApp->m_dwVolume));
    if (tune) {
        m_pMovie->SetInputType(static_cast<int>(m_pMainApp->m_dwInputType));
        m_pMovie->SetFrequency(m_pMainApp->m_dwFrequency);
    }
    m_pMovie->Run();
}

bool CPlayerDlg::ChooseSoundFile(std::wstring& path, std::wstring& title, bool save) {
    char file[260] = {}, name[260] = {};
    const std::string folder = wideToUtf8(m_pMainApp->m_strRecordFolder);
    static const char kFilter[] =
        "All Files (*.*)\0*.*\0MP3 Files (*.mp3)\0*.mp3\0Wav Files (*.wav)\0*.wav\0WMA Files (*.wma)\0*.wma\0";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = name;
    ofn.nMaxFileTitle = sizeof name;
    ofn.lpstrTitle = "Save Sound File...";
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrDefExt = "*";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_SHAREAWARE;
    // On cancel or an error path and title are left unchanged.
    if (!(save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn))) return false;
    path = utf8ToWide(file);
    title = utf8ToWide(name);
    return true;
}

void CPlayerDlg::OnOpen() {
    clearSearch();
    // Posted rather than called, so that the button's click is finished before the modal file
    // dialog starts.
    PostMessage(WM_PLAYER_OPEN_FILE);
}

void CPlayerDlg::OpenAndPlayFile() {
    UpdateTransportButtons();
    std::wstring path, title;
    if (!m_pMovie || !ChooseSoundFile(path, title, false)) return;
    playFile(path, title, true);
}

void CPlayerDlg::OnPlay() {
    clearSearch();
    if (!m_pMovie) return;
    // A paused graph is resumed, whatever it was playing, before the last recording is considered.
    if (m_pMovie->GetState() == State_Paused) {
        m_pMovie->Run();
        return;
    }
    const std::wstring& file = m_pMainApp->m_strLastFile;
    const DWORD attrs = file.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(file.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        AfxMessageBox(IDS_NO_FILE);
        return;
    }
    // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole string becomes
    // the title.
    playFile(file, file.substr(file.find_last_of(L"\\/") + 1), false);
}

void CPlayerDlg::OnStop() {
    clearSearch();
    if (!m_pMovie) return;
    m_pMovie->Pause();
    m_pMovie->Stop();
    if (m_pMainApp->m_nPlayState != PLAY_RADIO) Listen();
}

void CPlayerDlg::OnPause() {
    clearSearch();
    if (!m_pMovie) return;
    if (m_pMovie->GetState() == State_Paused)
        m_pMovie->Run();
    else
        m_pMovie->Pause();
}

void CPlayerDlg::OnRecord() {
    clearSearch();
    Record();
}

void CPlayerDlg::OnRepeat() {
    m_pMainApp->m_bRepeat = !m_pMainApp->m_bRepeat;
    m_Led.SetRepeat(m_pMainApp->m_bRepeat);
}

void CPlayerDlg::OnVolume() {
    if (m_nView == VIEW_VOLUME) {
        SetView(VIEW_RADIO);
    } else if (m_nView == VIEW_RADIO) {
        // The panel hides again by itself, so the time is set before it is shown. In views other
        // than radio and volume the button does nothing.
        m_Volume.SetAutoHide(10);
        SetView(VIEW_VOLUME);
    }
}

// The sheet only hands its Recording values over; the next recording takes them from the application.
void CPlayerDlg::OnSetting() {
    if (m_pMainApp) RunSettingSheet(*m_pMainApp, this);
}

void CPlayerDlg::OnSoundEffect() { RunSoundEffectSheet(this); }

// The preset editor's edits draw over the skin picture.
HBRUSH CPlayerDlg::OnCtlColor(CDC* dc, CWnd*, UINT kind) {
    if (kind != CTLCOLOR_EDIT) return nullptr;
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(200, 100, 100));
    // The brush stays ours: it is made in OnInitDialog and deleted in the destructor.
    return m_hEditBrush;
}

LRESULT CPlayerDlg::OnMovieNotify(WPARAM, LPARAM) {
    if (!m_pMovie) return 0;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    std::vector<long> codes;
    // The queue is emptied before anything is acted on, because Listen closes the graph these
    // events come from. The timeout of 0 makes the loop end as soon as none is left.
    while (m_pMovie->GetEvent(&code, &p1, &p2, 0)) {
        m_pMovie->FreeEventParams(code, p1, p2);
        codes.push_back(code);
    }
    for (long c : codes) {
        if (c == EC_COMPLETE) {
            if (m_pMainApp->m_bRepeat) {
                REFERENCE_TIME zero = 0;
                // DirectShow leaves a graph running after EC_COMPLETE, so going back to 0 is
                // enough to repeat the file.
                m_pMovie->SetPosition(&zero);
            } else {
                Listen();
            }
        } else if (c == EC_USERABORT || c == EC_ERRORABORT || c == EC_ERRORABORTEX) {
            clearSearch();
            m_pMovie->Pause();
            m_pMovie->Stop();
            if (m_pMainApp->m_nPlayState != PLAY_RADIO) Listen();
        }
    }
    return 0;
}

void CPlayerDlg::OnTimer(UINT_PTR id) {
    CTunelyApp* app = m_pMainApp;
    if (id == kEntryTimer) {
        // The timer ticks once a second and acts when 4 seconds have passed since the last digit.
        // The unsigned difference stays right when the tick count wraps.
        if (GetTickCount() - m_dwLastKey < 4000) return;
        DWORD scale = 10000;
        for (int i = 0; i < m_nDigitsLeft; ++i) scale *= 10;
        const unsigned long long f = static_cast<unsigned long long>(m_dwEntered) * scale;
        // Missing digits count as zeros: a lone 9 has three missing and becomes 90000000. A result
        // outside the band restores the earlier frequency.
        TuneTo(f >= app->m_dwBandMin && f <= app->m_dwBandMax ? static_cast<DWORD>(f) : m_dwBeforeEntry);
        m_bEntryIdle = true;
        m_Led.SetEntryBlink(false);
        KillTimer(kEntryTimer);
        return;
    }
    if (id != kDisplayTimer || !m_pMovie) return;
    REFERENCE_TIME cur = 0, stop = 0;
    if (app->m_nPlayState == PLAY_FILE) {
        // Times come in units of 100 ns, so 30000000 becomes 3000 ms.
        if (m_pMovie->GetPositions(&cur, &stop)) m_Led.SetPlayTime(static_cast<DWORD>(cur / 10000));
        return;
    }
    DWORD v = 0;
    if (m_pMovie->GetSignalStrength(&v)) {
        // A new reading weighs one quarter. From 0, readings of 100 give 25, 43 and 57, which
        // keeps the bar from jumping.
        g_displayLevel = (v + 3 * g_displayLevel) / 4;
        TracePrint(J_TUNER_VERB, L"SignalStrength = 0x%08x", g_displayLevel);
        // The limited value is stored, so the next average starts inside the limits as well.
        g_displayLevel = std::max(std::min(g_displayLevel, app->m_dwMaxSignalStrength), app->m_dwMinSignalStrength);
        m_Led.SetSignalLevel(g_displayLevel);
    }
    if (g_displayLevel != 0) {
        long modes = 0, mode = 0;
        m_pMovie->GetAvailableTVAudioModes(&modes);
        m_pMovie->GetTVAudioMode(&mode);
        // Bit 2 is DirectShow's stereo mode and 1 its mono mode. The mode is set when it differs
        // from the wanted one, not on every tick. If the query fails, modes stays 0 and counts as
        // mono.
        if (modes & 2) {
            m_Led.SetStereo(true);
            if (!(mode & 2)) m_pMovie->SetTVAudioMode(2);
        } else {
            m_Led.SetStereo(false);
            if (mode & 2) m_pMovie->SetTVAudioMode(1);
        }
    } else {
        m_Led.SetStereo(false);
    }
    if (app->m_nPlayState == PLAY_RECORDING && m_pMovie->GetPositions(&cur, &stop))
        m_Led.SetRecordTime(static_cast<DWORD>(cur / 10000));
}

// Takes the window down in a fixed order: signal the thread, wait for its end, then stop the
// timers, destroy the controls and release the images.
void CPlayerDlg::OnDestroy() {
    SetEvent(m_hExitEvent);
    // The search thread may be sending to this window: answer it until it has ended, so it never
    // touches the window, its events or the graph afterwards.
    if (m_hThread) {
        // PeekMessage delivers messages sent from other threads even with PM_NOREMOVE. A plain
        // wait would lock up while the search thread sits in SendMessage.
        MSG msg;
        while (WaitForSingleObject(m_hThread, 5) == WAIT_TIMEOUT) PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    KillTimer(kDisplayTimer);
    KillTimer(kEntryTimer);
    for (auto& b : m_Buttons) b->DestroyWindow();
    m_Buttons.clear();
    if (m_Led.m_hWnd) m_Led.DestroyWindow();
    if (m_Display2.m_hWnd) m_Display2.DestroyWindow();
    if (m_Volume.m_hWnd) m_Volume.DestroyWindow();
    if (m_PresetEditor.m_hWnd) m_PresetEditor.DestroyWindow();
    // Buttons and panels were given plain pointers to these images, so the images go after them.
    m_Images.clear();
    Default();
}

// The tune buttons report three notifications: a click steps once, a hold starts stepping and the
// release turns it into a seek. The range entries rely on consecutive ids. ID_NUMBER_DEL leads to
// the sound effect sheet, not to the digit entry.
BEGIN_MESSAGE_MAP(CPlayerDlg, CSkinDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_MESSAGE(WM_PLAYER_TUNE, OnPlayerTune)
ON_MESSAGE(WM_PLAYER_VIEW, OnPlayerView)
ON_MESSAGE(WM_PLAYER_PRESET_SAVED, OnPresetSaved)
ON_MESSAGE(WM_PLAYER_OPEN_FILE, OnPlayerOpenFile)
ON_MESSAGE(WM_PLAYER_RECORD, OnPlayerRecord)
ON_MESSAGE(WM_PLAYER_LISTEN, OnPlayerListen)
ON_MESSAGE(WM_APP + 0x200, OnNothing)
ON_MESSAGE(WM_MOVIE_NOTIFY, OnMovieNotify)
ON_COMMAND(1001, OnRestart)
ON_COMMAND_RANGE(ID_NUMBER_0, ID_NUMBER_9, OnNumberKey)
ON_COMMAND_RANGE(ID_PRESET_1, ID_PRESET_10, OnPreset)
KIVO_MFC_ENTRY(WM_COMMAND, SBN_CLICKED, ID_TUNE_UP, ID_TUNE_UP, self->OnTuneClick(true))
KIVO_MFC_ENTRY(WM_COMMAND, SBN_CLICKED, ID_TUNE_DW, ID_TUNE_DW, self->OnTuneClick(false))
KIVO_MFC_ENTRY(WM_COMMAND, SBN_HELD, ID_TUNE_UP, ID_TUNE_UP, self->OnTuneLongPress(true))
KIVO_MFC_ENTRY(WM_COMMAND, SBN_HELD, ID_TUNE_DW, ID_TUNE_DW, self->OnTuneLongPress(false))
KIVO_MFC_ENTRY(WM_COMMAND, SBN_RELEASED, ID_TUNE_UP, ID_TUNE_UP, self->OnTuneLongPressUp(true))
KIVO_MFC_ENTRY(WM_COMMAND, SBN_RELEASED, ID_TUNE_DW, ID_TUNE_DW, self->OnTuneLongPressUp(false))
ON_COMMAND(ID_PLAY, OnPlay)
ON_COMMAND(ID_STOP, OnStop)
ON_COMMAND(ID_RECORD, OnRecord)
ON_COMMAND(ID_PAUSE, OnPause)
ON_COMMAND(ID_OPEN, OnOpen)
ON_COMMAND(ID_NUMBER_SAVE, OnNumberSave)
ON_COMMAND(ID_REPEAT, OnRepeat)
ON_COMMAND(ID_VOLUME, OnVolume)
ON_COMMAND(ID_SETTING, OnSetting)
ON_COMMAND(ID_NUMBER_DEL, OnSoundEffect)
ON_COMMAND(ID_MINIMIZE, OnMinimize)
ON_COMMAND(ID_CLOSE, OnClose)
END_MESSAGE_MAP()

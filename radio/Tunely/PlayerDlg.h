// The player window: skin buttons and panels, its command table, tuning, station search, listening,
// playback and recording, and the display timer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PresetPanel.h"
#include "Skin.h"
#include "TunelyApp.h"

// Declares a skinned dialog that other windows drive by message instead of by direct call. The
// WM_PLAYER_ handlers unpack their WPARAM and pass it on to public methods such as TuneTo and
// SetView, so a child like the preset editor needs just its parent window. The dialog holds its
// buttons, panels and skin images as members, and the search thread's entry point is declared here
// beside the thread and event handles.
class CMovie;

// Passed as the WPARAM of WM_PLAYER_VIEW, which OnPlayerView casts back to int for SetView.
enum : int { VIEW_RADIO = 2, VIEW_DISPLAY2 = 4, VIEW_VOLUME = 5, VIEW_PRESET_EDIT = 6 };
constexpr UINT WM_PLAYER_TUNE = WM_APP + 0x101, WM_PLAYER_VIEW = WM_APP + 0x102,
               WM_PLAYER_PRESET_SAVED = WM_APP + 0x103, WM_PLAYER_OPEN_FILE = WM_APP + 0x104,
               WM_PLAYER_RECORD = WM_APP + 0x105, WM_PLAYER_LISTEN = WM_APP + 0x106;
constexpr UINT IDD_PLAYER = 102;
// The digit and preset groups name just their ends: 4096 to 4105 and 4113 to 4122 each span ten
// ids, so no other command may take a number inside them. OnNumberKey and OnPreset receive the id
// to tell which one was pressed.
enum : UINT {
    ID_NUMBER_0 = 4096, ID_NUMBER_9 = 4105, ID_NUMBER_DEL = 4107, ID_NUMBER_SAVE = 4108, ID_PRESET_1 = 4113,
    ID_PRESET_10 = 4122, ID_TUNE_UP = 4145, ID_TUNE_DW = 4146, ID_PLAY = 4161, ID_STOP = 4162, ID_RECORD = 4163,
    ID_PAUSE = 4164, ID_OPEN = 4165, ID_SETTING = 4177, ID_VOLUME = 4178, ID_REPEAT = 4179, ID_MINIMIZE = 4180,
    ID_CLOSE = 4181, ID_VOLUME_UP = 4193, ID_VOLUME_DW = 4194, ID_MONITOR = 4195, ID_TUNE = 4196,
    ID_LED_PANEL = 5000, ID_DISPLAY2 = 5001, ID_VOLUME_PANEL = 5002, ID_PRESET_EDITOR = 5003,
};

// The player's string table and dialog 102.
void RegisterPlayerResources();
// A step of 0 would divide by zero: it counts as 50 kHz.
DWORD EffectiveStep(DWORD step);

class CPlayerDlg : public CSkinDialog {
  public:
    CPlayerDlg(CSkinLayout* layout, CWnd* parent);
    ~CPlayerDlg() override;
    BOOL OnInitDialog() override;
    // Empty, so that Enter and Esc, which Windows turns into IDOK and IDCANCEL, do not end the
    // dialog.
    void OnOK() override {}
    void OnCancel() override {}

    void TuneTo(DWORD hz);
    void Listen();
    void Record();
    void SetView(int view);
    void EnterDigit(int d);
    CBmpLedPanel& led() { return m_Led; }
    CVolumePanel& volumePanel() { return m_Volume; }
    CPresetPanel& presetEditor() { return m_PresetEditor; }
    CSButton* buttonOf(UINT id);

  protected:
    void LoadSkinImages();
    void Createbuttons();
    void UpdatePresetTips();
    void UpdateTransportButtons();
    void clearSearch();
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    // The comma runs the void call first and then yields 0 as the LRESULT. WPARAM carries hertz,
    // so 98.5 MHz arrives as 98500000.
    LRESULT OnPlayerTune(WPARAM w, LPARAM) { return TuneTo(static_cast<DWORD>(w)), 0; }
    LRESULT OnPlayerView(WPARAM w, LPARAM) { return SetView(static_cast<int>(w)), 0; }
    LRESULT OnPlayerListen(WPARAM, LPARAM) { return Listen(), 0; }
    LRESULT OnPlayerRecord(WPARAM, LPARAM) { return Record(), 0; }
    LRESULT OnPlayerOpenFile(WPARAM, LPARAM) { return OpenAndPlayFile(), 0; }
    // WPARAM is the zero-based preset index sent by CPresetPanel::OnSave.
    LRESULT OnPresetSaved(WPARAM w, LPARAM);
    LRESULT OnMovieNotify(WPARAM, LPARAM);
    LRESULT OnNothing(WPARAM, LPARAM) { return 0; }
    void OnNumberKey(UINT id);
    void OnPreset(UINT id);
    void OnNumberSave();
    void OnTuneClick(bool up);
    void OnTuneLongPress(bool up);
    void OnTuneLongPressUp(bool up);
    void OnOpen();
    void OnRecord();
    void OnPlay();
    void OnStop();
    void OnPause();
    void OnRepeat();
    void OnVolume();
    void OnSetting();
    void OnSoundEffect();
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
    void OnMinimize() { ShowWindow(SW_MINIMIZE); }
    void OnClose() { EndDialog(IDCANCEL); }
    // Ends with IDOK where OnClose ends with IDCANCEL, so the code that ran the dialog can tell
    // the two apart.
    void OnRestart() { EndDialog(IDOK); }
    void OpenAndPlayFile();
    void playFile(const std::wstring& path, const std::wstring& title, bool tune);
    bool ChooseSoundFile(std::wstring& path, std::wstring& title, bool save);
    void openDevice();
    // Static because a Win32 thread entry has no this pointer; the object has to come in through
    // the LPVOID.
    static DWORD WINAPI SearchFMSingalThread(LPVOID self);
    DWORD searchLoop();

    HANDLE m_hThread = nullptr;
    HBRUSH m_hEditBrush = nullptr;
    // Owns the buttons. Growth of the vector moves just the owning pointers, so a raw CSButton
    // pointer stays good until its entry is removed.
    std::vector<std::unique_ptr<CSButton>> m_Buttons;
    CBmpLedPanel m_Led, m_Display2;
    CVolumePanel m_Volume;
    CPresetPanel m_PresetEditor;
    CSStatic m_Static;  // held, its window never made
    // Owns the images. CPresetPanel::Create keeps a raw pointer to the image it is given, so such
    // an image must outlive the panel's painting.
    std::map<std::wstring, std::unique_ptr<CSkinImage>> m_Images;
    std::map<std::wstring, UINT> m_Commands;

  public:
    CMovie* m_pMovie = nullptr;
    int m_nView = VIEW_RADIO;
    CTunelyApp* m_pMainApp = nullptr;
    HANDLE m_hSearchEvent = nullptr, m_hExitEvent = nullptr;

  protected:
    DWORD m_dwLastKey = 0, m_dwEntered = 0, m_dwBeforeEntry = 0;
    int m_nDigitsLeft = 0;
    bool m_bEntryIdle = true;
    DECLARE_MESSAGE_MAP()
};

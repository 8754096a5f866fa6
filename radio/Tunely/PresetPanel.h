// The preset editor: program name, frequency and preset number fields over the skin picture, with
// the hot areas OK (store the preset) and EXIT.
#pragma once

#include <string>

#include "NumEdit.h"
#include "Skin.h"

// Declares a child panel that edits one preset: its number, its frequency in Hz and its name.
// SetPreset takes all three together, while SetPresetIndex and SetFrequency take one each. The
// texts are typed into edit controls, two of them paired with spin controls. OK and EXIT are plain
// rectangles instead of child windows, so the panel declares its own mouse, hover and paint
// handling for them.
enum : UINT {
    ID_PRESET_SPIN = 1000, ID_PRESET_FIELD = 1001, ID_FREQUENCY_SPIN = 1002, ID_FREQUENCY_FIELD = 1003,
    ID_NAME_FIELD = 1004, ID_PRESET_PANEL_SAVE = 2006,
};
// The editor's texts in the player's string table.
enum : UINT { IDS_OK = 131, IDS_PROGRAM_NAME = 134, IDS_PRESET = 135, IDS_FREQUENCY = 136, IDS_EXIT = 137 };

class CPresetPanel : public CSkinPanel {
  public:
    void Create(CSkinImage* image, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int SetPreset(int index, DWORD hz, const std::wstring& name);
    int SetPresetIndex(int index);
    int SetFrequency(DWORD hz);
    // The frequency field's value, in Hz.
    DWORD GetFieldFrequency();
    void OnSave();

    const CRect& okArea() const { return m_rcOk; }
    const CRect& exitArea() const { return m_rcExit; }
    CNumEdit& presetField() { return m_PresetNumber; }
    CCustomEdit& nameField() { return m_Name; }
    CNumSpinCtrl& frequencySpin() { return m_FrequencySpin; }

  protected:
    void DoDataExchange(CDataExchange* dx);
    void exchange(bool save);
    void OnPaint() override;
    void OnMouseMove(UINT flags, CPoint p);
    void OnLButtonDown(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);
    // Hands back a brush that Windows uses after the call returns, so it has to be a brush that
    // lives as long as the panel, such as the CBrush members below.
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
    void OnExit();
    void trackHover(CPoint p);
    void redraw(const CRect& r);

    COLORREF m_crPanel = 0;
    CBrush m_brPanel, m_brNone, m_brHover, m_brEdit;
    CFont m_LabelFont, m_HotFont;
    COLORREF m_crHotText = RGB(200, 200, 200);
    std::string m_strName, m_strFrequency, m_strPreset, m_strOk, m_strExit;
    CCustomEdit m_Name;
    CNumEdit m_PresetNumber;
    CNumSpinCtrl m_PresetSpin;
    CNumEdit m_Frequency;
    CNumSpinCtrl m_FrequencySpin;
    CRect m_rcNameLabel, m_rcName, m_rcFrequencyLabel, m_rcFrequency, m_rcPresetLabel, m_rcPreset, m_rcOk,
        m_rcExit;
    int m_bPressed = 0, m_bHoverActive = 0, m_bCapture = 0, m_bOkHover = 0, m_bExitHover = 0, m_bOkChanged = 0,
        m_bExitChanged = 0;
    int m_nIndex = 0;
    // In Hz, the same unit that SetPreset, SetFrequency and GetFieldFrequency use.
    DWORD m_dwFrequency = 0;
    std::wstring m_strPresetName;
    // A raw pointer in a class that declares no destructor: whoever passes the image to Create
    // keeps it alive for as long as the panel can paint.
    CSkinImage* m_pImage = nullptr;
    DECLARE_MESSAGE_MAP()
};

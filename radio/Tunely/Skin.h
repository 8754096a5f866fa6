// The player's skin: the layout file, skin images and their regions, the skinned dialog base, the
// skinned buttons and the display panels (panel base and LED panel).
#pragma once

#include <string>
#include <vector>

#include <mfc.h>
#include <msxml.h>

enum : int { SKIN_BUTTON = 0, SKIN_BUTTON_L = 1, SKIN_TEXT = 2, SKIN_PROGRESS = 3, SKIN_PICTURE = 4 };

struct SKIN_ITEM {
    int type;
    WCHAR name[20];
    WCHAR img[260];
    WCHAR tip[60];
    WCHAR txt[20];
    DWORD x, y;
    DWORD transparent;  // 0xRRGGBB, 0 for none
};

class CSkinLayout {
  public:
    CSkinLayout();
    ~CSkinLayout();
    CSkinLayout(const CSkinLayout&) = delete;
    CSkinLayout& operator=(const CSkinLayout&) = delete;
    void Load(const std::wstring& folder, const std::wstring& fileName);
    bool LoadFile(const std::wstring& path);
    bool Parse(IXMLDOMDocument* doc);
    void ParseItems(IXMLDOMNode* panel);
    static bool FindNextSibling(IXMLDOMNode** out, IXMLDOMNode* node, const WCHAR* name);
    static bool GetNextAttrib(WCHAR* name, WCHAR* value, IXMLDOMNamedNodeMap* attrs);

    WCHAR m_szPanelName[20]{};
    WCHAR m_szPanelImage[260]{};
    WCHAR m_szPanelTip[68]{};
    std::vector<SKIN_ITEM> m_Items;
    IXMLDOMDocument* m_pDomDoc = nullptr;
    std::wstring m_strFolder;
};

// Bitmap of a skin file; a region from it leaves out the pixels of one colour.
class CSkinImage : public CImage {
  public:
    // Loads an image file, converting pictures under 24 bits per pixel to 32 so the region reads
    // whole pixels; false when nothing was loaded.
    bool LoadSkin(const std::wstring& path);
    // A region of every pixel whose colour (0xRRGGBB) is not key, in the frame's own coordinates;
    // null when the frame holds only the key colour.
    HRGN CreateRegion(DWORD key, int frameX = 0, int frameWidth = -1);
    DWORD PixelRgb(int x, int y);
};

// The key colour of every skinned window.
constexpr DWORD SKIN_KEY_COLOUR = 0x00FF00;

class CSkinDialog : public CDialog {
  public:
    CSkinDialog(UINT idTemplate, CSkinLayout* layout, CWnd* parent);
    ~CSkinDialog() override;
    BOOL OnInitDialog() override;

  protected:
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);
    void OnMouseMove(UINT flags, CPoint p);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return 1; }
    CRect m_rcWindow;
    CSkinImage* m_pBackground = nullptr;
    CSkinLayout* m_pLayout;
    bool m_bDragging = false;
    POINT m_ptDrag{};
    DECLARE_MESSAGE_MAP()
};

constexpr UINT WM_SBUTTON_FLASH = 0x1400;
constexpr UINT WM_SBUTTON_SETTIP = 0x1401;
constexpr UINT SBN_HELD = 63, SBN_RELEASED = 12, SBN_CLICKED = 21;

// A button drawn from a strip of four frames (idle, hover, pressed, disabled).
class CSButton : public CWnd {
  public:
    ~CSButton() override;
    virtual BOOL Create(CSkinImage* image, const WCHAR* text, const WCHAR* tip, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, HRGN region);
    int frame() const;
    std::string tipText() const;

  protected:
    void OnPaint();
    virtual void OnLButtonDown(UINT flags, CPoint p);
    virtual void OnLButtonUp(UINT flags, CPoint p);
    void OnMouseMove(UINT flags, CPoint p);
    virtual void OnTimer(UINT_PTR id);
    LRESULT OnFlash(WPARAM seconds, LPARAM);
    LRESULT OnSetTip(WPARAM text, LPARAM);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return 1; }
    void notify(UINT code);
    CSkinImage* m_pImage = nullptr;
    std::string m_strText;
    CToolTipCtrl m_Tip;
    bool m_bHover = false, m_bPressed = false;
    int m_nFlashTicks = 0;
    DECLARE_MESSAGE_MAP()
};

// A button that reports a long press (63 after a second held, 12 at release) apart from a click (21).
class CSAPButton : public CSButton {
  protected:
    void OnLButtonDown(UINT flags, CPoint p) override;
    void OnLButtonUp(UINT flags, CPoint p) override;
    void OnTimer(UINT_PTR id) override;
    bool m_bHeld = false;
};

class CSkinPanel : public CStatic {
  public:
    ~CSkinPanel() override;
    bool SetAutoHide(int seconds);
    void RestartAutoHide();
    virtual bool OnTimeout() { return true; }

  protected:
    void PreSubclassWindow() override;
    virtual void OnPaint();
    virtual void OnTimer(UINT_PTR id);
    LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return 1; }
    LRESULT OnSize(WPARAM, LPARAM);
    CRect m_rcClient;
    DWORD m_dwTimeoutStart = 0, m_dwTimeoutLength = 0;
    DECLARE_MESSAGE_MAP()
};

class CBmpLedPanel : public CSkinPanel {
  public:
    ~CBmpLedPanel() override;
    BOOL Create(CSkinImage* picture, DWORD style, const RECT& rect, HRGN region, CWnd* parent, UINT id);
    void SetTextLine(const std::wstring& text);
    bool SetFrequency(DWORD hz, bool repaint);
    bool SetPresetNumber(DWORD index);
    void SetStereo(bool on);
    void SetEntryBlink(bool on);
    bool SetOutOfRange(bool on);
    void SetEntryDigits(DWORD value, int digitsLeft);
    void SetPlayTime(DWORD ms);
    void SetRecordTime(DWORD ms);
    bool SetRepeat(bool on);
    void SetSignalLevel(DWORD level);
    static std::string FormatTime(DWORD ms);
    static std::string FormatFrequency(DWORD hz);
    static std::string FormatEntry(DWORD value, int digitsLeft, const std::string& old);

    int m_nMode = 2;
    // What the panel shows, for its painting and for the tests.
    const std::string& frequencyText() const { return m_strFrequency; }
    const std::string& textLine() const { return m_strTextLine; }
    bool outOfRange() const { return m_bOutOfRange; }
    bool entryBlinking() const { return m_bEntryBlink; }

  protected:
    void OnPaint() override;
    void OnTimer(UINT_PTR id) override;
    void repaint(const RECT& r);
    CSkinImage* m_pPicture = nullptr;
    COLORREF m_crBack = 0;
    std::string m_strTextLine, m_strFrequency, m_strPreset, m_strRecordTime = "00:00:00",
                                                            m_strPlayTime = "00:00:00";
    bool m_bStereo = false, m_bRepeat = false, m_bFreqVisible = true, m_bEntryBlink = false,
         m_bOutOfRange = false, m_bScrolling = false;
    DWORD m_dwLevel = 18;
    int m_nScrollPos = 0, m_nScrollEnd = 0, m_nTextWidth = 0;
    HFONT m_Fonts[9]{};
    CRect m_rcText, m_rcPreset, m_rcSep, m_rcFreq, m_rcMhz, m_rcWarn, m_rcStereo, m_rcRecTime, m_rcBar;
};

// The volume view: ten bar columns, the label and the Increase and Decrease buttons.
class CVolumePanel : public CSkinPanel {
  public:
    BOOL Create(CSkinImage* background, CSkinImage* increase, CSkinImage* decrease, DWORD style, const RECT& rect,
                CWnd* parent, UINT id);
    // The panel stays until the view changes.
    bool OnTimeout() override { return true; }
    void OnIncrease() { change(10); }
    void OnDecrease() { change(-10); }

  protected:
    void OnPaint() override;
    void change(int by);
    CSkinImage* m_pBackground = nullptr;
    CSButton m_Increase, m_Decrease;
    DECLARE_MESSAGE_MAP()
};
constexpr UINT ID_VOLUME_INCREASE = 20482, ID_VOLUME_DECREASE = 20481;

// A static text in "MS Gothic" bold, drawn in one of two colours over what lies behind it.
class CSStatic : public CStatic {
  public:
    virtual BOOL Create(const std::string& text, DWORD style, const RECT& rect, CWnd* parent, int fontHeight,
                        COLORREF first, COLORREF second, UINT id);

  protected:
    void OnPaint();
    LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return 1; }
    int m_nFontHeight = 0;
    bool m_bFirst = true;
    COLORREF m_crFirst = 0xFF00FF, m_crSecond = 0x222222;
    DECLARE_MESSAGE_MAP()
};

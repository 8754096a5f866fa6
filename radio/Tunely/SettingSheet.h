// The player's settings sheet and its pages: Recording (folder, format, attributes), Sound Effect (the
// sound-effect control) and Device (the selected capture device).
#pragma once

#include <mfc.h>

#include <map>
#include <string>

enum : UINT {
    IDD_RECORD_PAGE = 131,
    IDD_FXPANEL_PAGE = 132,
    IDD_DEVICE_PAGE = 134,
    IDS_SETTING = 146,
    IDC_FXPANEL = 1018,
    IDC_RECORD_PATH = 1019,
    IDC_BROWSE = 1020,
    IDC_RECORD_FORMAT = 1023,
    IDC_RECORD_ATTRIBUTE = 1024,
    IDC_SOURCE_FORMAT = 1025,
    IDC_DEVICE = 1025,
    IDC_INPUT_PORT = 1026,
    IDC_INPUT_PORT2 = 1027,
};

// Registers the pages' dialog templates and the sheet's caption text (repeating is harmless).
void RegisterSettingSheetResources();

class CSettingSheet : public CPropertySheet {
  public:
    explicit CSettingSheet(CWnd* parent = nullptr) : CPropertySheet("", parent) {}
    // Titled "SETTING", with OK alone at the right where Cancel and Apply were.
    BOOL OnInitDialog() override;
};

class CRecordPage : public CPropertyPage {
  public:
    CRecordPage();
    bool GetFolder(std::wstring& folder) const {
        folder = m_strFolder;
        return true;
    }
    int GetFormatIndex() const { return m_nFormatIndex; }
    int GetAttributeIndex() const { return m_nAttributeIndex; }
    int GetSourceFormatIndex() const { return m_nSourceFormatIndex; }

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnBrowse();
    void OnFormatSelect();
    void OnAttributeSelect();
    void OnSourceFormatSelect();
    DECLARE_MESSAGE_MAP()

  private:
    void fillAttributes(int format);
    CEdit m_Path;
    CComboBox m_Format;
    CComboBox m_Attribute;
    std::map<std::wstring, std::wstring> m_ProfileTexts;
    CFont m_Font;
    int m_nFormatIndex = 0;
    int m_nAttributeIndex = 0;
    int m_nSourceFormatIndex = 0;
    std::wstring m_strFolder;
    CComboBox m_SourceFormat;
};

class CFxpanelPage : public CPropertyPage {
  public:
    CFxpanelPage() : CPropertyPage(IDD_FXPANEL_PAGE) {}
};

class CDevicePage : public CPropertyPage {
  public:
    explicit CDevicePage(const WCHAR* deviceName);

  protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_DEVICE, m_Device); }

  private:
    CComboBox m_Device;
    WCHAR m_szDeviceName[261]{};
};

class CTunelyApp;
// The player's "SETTING": Recording, Sound Effect and Device pages (the Device page names the current
// device); on OK the Recording page's folder, format, attribute and source format go into the
// application. Answers what the sheet answered.
INT_PTR RunSettingSheet(CTunelyApp& app, CWnd* parent);
// The same sheet holding only the Sound Effect page.
INT_PTR RunSoundEffectSheet(CWnd* parent);

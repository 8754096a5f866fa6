// The option sheet and its pages (Options, Mapping, Diagnosis, About), the Save As box, the Mapping
// list, the About box and the file-version reader.
#pragma once

#include <mfc.h>

#include <list>
#include <memory>
#include <string>

#include "HotkeyEdit.h"
#include "KbmResource.h"
#include "KeyMaps.h"

// Declares the sheet, pages and boxes through which the user sets up the key mapper, together with
// the reader that supplies plug-in versions. The pages share one engine pointer, which they use
// but do not delete, so the engine must outlive them. Settings are loaded when a page opens and
// committed by its OnApply. The Mapping page and its Save As box work together: the box asks the
// page for the selected and protected names, and the page saves under the name it hands back.
class CKeyBeam;
class CXMLAdapter;

// Ends with 1137 on its Shutdown button or on WM_KBM_SHUTDOWN; passes remote keys on to its page.
class CSheetTools : public CPropertySheet {
  public:
    CSheetTools(UINT captionId, CKeyBeam* engine);
    BOOL OnInitDialog() override;

  protected:
    LRESULT OnRCClicked(WPARAM w, LPARAM l);
    LRESULT OnShutdownMessage(WPARAM w, LPARAM l);
    void OnShutdown();
    DECLARE_MESSAGE_MAP()

  private:
    UINT captionId;
    CKeyBeam* engine;
    CButton shutdown;
};

class CBasePage : public CPropertyPage {
  public:
    CBasePage(UINT id, CKeyBeam* engine) : CPropertyPage(id), engine(engine) {}

  protected:
    CKeyBeam* engine;
};

class CPageOptions : public CBasePage {
  public:
    explicit CPageOptions(CKeyBeam* engine) : CBasePage(IDD_PAGE_OPTIONS, engine) {}
    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    void OnCancel() override;

  protected:
    void OnHScroll(UINT code, UINT pos, CWnd* bar);
    void OnStartupClicked();
    void OnClear();
    LRESULT OnRCClicked(WPARAM w, LPARAM l);
    DECLARE_MESSAGE_MAP()

  private:
    CSliderCtrl delaySlider, rateSlider;
    // The number shows in the check box; the engine's flag follows only on Apply.
    int startup = 0, startupAtStart = 0;
    // For the rate, Max is the smaller number and Min the larger. All four are replaced by the
    // engine's limits when the page opens.
    int delayMax = 5, delayMin = 1, rateMax = 250, rateMin = 1500;
    int delayAtStart = 0, delay = 0, rateAtStart = 0, rate = 0;
    // One slider position equals this much rate, so rates set with the slider move in steps of 50.
    static constexpr int kRateStep = 50;
    std::string testText;
};

// The Mapping page's list: select-and-reveal, and the selection colour when drawn by its owner.
class CKbmListCtrl : public CListCtrl {
  public:
    BOOL SelectAndReveal(int index);
};

class CPageMapping;
class CSchemeSaveAs : public CDialog {
  public:
    explicit CSchemeSaveAs(CPageMapping* page, CWnd* parent) : CDialog(IDD_SCHEME_SAVEAS, parent), page(page) {}
    BOOL OnInitDialog() override;
    void OnOK() override;
    // Holds the trimmed and checked name, meaningful only after DoModal returned IDOK.
    std::string name;

  private:
    CPageMapping* page;
};

class CPageMapping : public CBasePage {
  public:
    explicit CPageMapping(CKeyBeam* engine);
    ~CPageMapping() override;
    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    // Compares exactly; the callers pass the name in upper case.
    bool IsProtected(const std::wstring& name) const;
    std::string SelectedSchemeText() const;
    void SaveAsName(const std::string& name);

  protected:
    void OnSchemeChanged();
    void OnListItemChanged(NMHDR* n, LRESULT* r);
    void OnKeyMode();
    void OnCommandMode();
    LRESULT OnKeyCaptured(WPARAM w, LPARAM l);
    void OnAssign();
    void OnRemove();
    void OnSaveAs();
    void OnDelete();
    LRESULT OnRCClicked(WPARAM w, LPARAM l);
    DECLARE_MESSAGE_MAP()

  private:
    void FillSchemes();
    void SelectScheme();
    void RefillList();
    void MarkModified();
    void SaveScheme(const std::string& name);
    bool SetMapData(const std::wstring& display, const std::wstring& instruction);
    int SelectedRow() const;

    std::unique_ptr<CXMLAdapter> xmlAdapter;
    // Key name to JOB name, and JOB name to instruction. These are the page's working copies,
    // separate from the engine's.
    KbmStringMap pageSKeys, pageJobs;
    std::list<std::wstring> schemeNames, protectedNames;
    std::wstring currentScheme;
    // While set, combo entry 0 stands for the unsaved edits and not for a listed scheme.
    BYTE hasModifiedEntry = 0;
    // Set for the opening selection only, so that it does not enable Apply.
    BYTE firstSelection = 0;
    // The text of that extra entry; OnApply saves the tables when the selected text equals it.
    std::string modifiedName;
    CComboBox combo;
    CKbmListCtrl list;
    CHotkeyEdit hotkey;
    CButton keyMode, commandMode;
};

class CPageDiagnosis : public CBasePage {
  public:
    explicit CPageDiagnosis(CKeyBeam* engine) : CBasePage(IDD_PAGE_DIAGNOSIS, engine) {}
    BOOL OnInitDialog() override;

  protected:
    LRESULT OnRCClicked(WPARAM w, LPARAM l);
    void OnDumpSKey();
    DECLARE_MESSAGE_MAP()

  private:
    void ShowTexts();
    std::wstring rcCode, rcKey, job, instruction, keyboard;
};

class CPageAbout : public CBasePage {
  public:
    explicit CPageAbout(CKeyBeam* engine) : CBasePage(IDD_PAGE_ABOUT, engine) {}
    BOOL OnInitDialog() override;

  private:
    CListCtrl plugins;
};

// The About box: the About page's resource as a plain dialog, with its Exit button shown.
class CAbout : public CDialog {
  public:
    explicit CAbout(bool showExit, CWnd* parent = nullptr) : CDialog(IDD_PAGE_ABOUT, parent), showExit(showExit) {}
    BOOL OnInitDialog() override;

  protected:
    void OnExit() { EndDialog(IDOK); }
    DECLARE_MESSAGE_MAP()

  private:
    bool showExit;
};

// A file's version resource: the fixed version's four parts and the first translation's texts.
class CVersionReader {
  public:
    BOOL Read(const std::string& path);
    std::string FileVersion() const;
    // Most significant part first; stays zero when the file has no fixed version data.
    WORD parts[4] = {};
    std::string productName, companyName, legalCopyright, productVersion, fileDescription;
};

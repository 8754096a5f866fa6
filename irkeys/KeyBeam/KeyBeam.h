// CKeyBeam: the keystroke engine: settings, key maps, the code queue, the receive and dispatch threads.
#pragma once

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <msxml.h>
#include <objbase.h>

#include "DevMgmt.h"
#include "ExecutiveBase.h"
#include "KbmResults.h"
#include "KbmStrings.h"
#include "KeyMaps.h"
#include "win/sync.h"

using KbmNameList = std::list<std::wstring>;

class CKeyBeam {
  public:
    CKeyBeam();
    virtual ~CKeyBeam();
    CKeyBeam(const CKeyBeam&) = delete;
    CKeyBeam& operator=(const CKeyBeam&) = delete;

    virtual KBM_RESULT Start();
    virtual KBM_RESULT Stop();
    virtual KBM_RESULT Restart();
    virtual KBM_RESULT LoadXMLData();
    virtual KBM_RESULT Init();
    virtual KBM_RESULT Uninit();
    virtual KBM_RESULT Reserved1() { return KBM_E_GENERIC; }
    virtual KBM_RESULT Reserved2() { return KBM_E_GENERIC; }
    virtual KBM_RESULT Reserved3() { return KBM_E_GENERIC; }
    virtual KBM_RESULT Reserved4() { return KBM_E_GENERIC; }
    // Builds new index tables from the maps; on success they replace the current maps and tables
    // together, on failure the current ones stay.
    virtual KBM_RESULT IntegrateMXLData(const KbmStringMap& mapRC, const KbmStringMap& mapSKey,
                                        const KbmStringMap& mapJob);

    // Conversions (the tables are read under the lock a data reload swaps them under).
    KBM_RESULT Convert(DWORD code, std::wstring& instruction);
    KBM_RESULT ConvertRC2SKEYIndex(DWORD code, int* skeyIndex);
    KBM_RESULT Convert1(const std::wstring& skeyName, std::wstring& job, std::wstring& instruction,
                        const KbmStringMap& mapSKey, const KbmStringMap& mapJob);
    KBM_RESULT Convert2(DWORD code, std::wstring& skey, std::wstring& job, std::wstring& instruction,
                        const KbmStringMap& mapRC, const KbmStringMap& mapSKey, const KbmStringMap& mapJob);

    // Settings file and start-up integration.
    KBM_RESULT LoadSetting();
    KBM_RESULT SaveSetting();
    KBM_RESULT LoadDisabledDevices(IXMLDOMDocument* document);
    int GetAllSchemeFile(KbmNameList& names, KbmNameList& other);
    KBM_RESULT AddShortcut(const std::wstring& name);
    KBM_RESULT DeleteShortcut(const std::wstring& name);
    KBM_RESULT StopIrPump();

    // To the main window, synchronously: 1133 for every accepted code, 1134 for one without a job.
    void NotifyRCClicked(DWORD code);
    void NotifyUnknownKey(DWORD code);

    CExecutiveBase* GetExecutive() { return m_pExecutive.get(); }
    // Copies, taken under the tables' lock.
    KbmStringMap GetMapRC() const;
    KbmStringMap GetMapSKey() const;
    KbmStringMap GetMapJob() const;
    const CKeyCodeTable& GetKeyCodes() const { return m_mapKeyCode; }
    const KbmNameList& GetDisabledDevices() const { return m_listDisabledDevices; }
    CDevMgmt& GetDevMgmt() { return m_devMgmt; }
    CBoxRelay& GetBoxRelay() { return m_boxRelay; }

    // The application's main window (1133, 1134, RUNDLL32); null for none.
    void SetMainWindow(HWND mainWnd);
    // From the main window on a device arrival or removal, and from the Mapping page after a change.
    void SignalDeviceChanged();
    void SignalDataReload();

    std::wstring m_strXMLKeyCodePath;
    std::wstring m_strRCCodePath;

    // Settings: written by the pages on the user-interface thread, read by the receive thread.
    std::atomic<BYTE> m_bRunWhenStartup{1};
    std::atomic<BYTE> m_bBeepWhenClick{0};
    std::atomic<int> m_nRepeatDelay{3};
    std::atomic<int> m_nRepeatRate{250};
    std::atomic<int> m_nRepeatDelayMax{5};
    std::atomic<int> m_nRepeatDelayMin{1};
    std::atomic<int> m_nRepeatRateMax{250};
    std::atomic<int> m_nRepeatRateMin{1500};
    // The current scheme's name, also changed by a data reload on the receive thread.
    std::wstring GetCurrentScheme() const;
    void SetCurrentScheme(const std::wstring& name);

    std::atomic<BYTE> m_bDispatchEnabled{1};
    std::wstring m_strShortcutName = L"KeyBeam";
    std::atomic<BYTE> m_bTargetRegistered{0};
    std::atomic<HWND> m_hTargetWnd{nullptr};

  private:
    static DWORD WINAPI ReceiveThreadEntry(LPVOID self);
    static DWORD WINAPI DispatchThreadEntry(LPVOID self);
    DWORD ReceiveThread();
    DWORD DispatchThread();
    DWORD ReceiveWait4Cmd();
    DWORD DispatchWait4Cmd();
    void Poll(DWORD& pollCount, DWORD codes[], DWORD lastFresh[]);
    bool TakeCode(DWORD& code);
    // Waits for a worker while answering the messages it sends to this thread.
    static bool WaitForWorker(HANDLE thread);
    void ShowStartResult(KBM_RESULT result);

    CDevMgmt m_devMgmt;

    // The conversion tables and the name maps they come from, swapped together under m_tablesLock.
    mutable std::mutex m_tablesLock;
    std::vector<std::wstring> m_listInstruction;
    std::vector<int> m_pSKey2JobIndex;
    int m_nSKeyCount = 0;
    std::map<DWORD, int> m_mapRC2SKeyIndex;
    CKeyCodeTable m_mapKeyCode;
    KbmNameList m_listDisabledDevices;

    std::unique_ptr<CExecutiveBase> m_pExecutive;
    HANDLE m_hReceiveThread = nullptr;
    DWORD m_dwReceiveThreadId = 0;
    HANDLE m_hDispatchThread = nullptr;
    DWORD m_dwDispatchThreadId = 0;
    HANDLE m_hDispatchEvent = nullptr;
    HANDLE m_hDeviceChangedEvent = nullptr;
    HANDLE m_hDataReloadEvent = nullptr;
    HANDLE m_hReceiveExitEvent = nullptr;
    HANDLE m_hDispatchExitEvent = nullptr;
    std::atomic<bool> m_bStopping{false};

    CRITICAL_SECTION m_csQueue;
    std::deque<DWORD> m_codeQueue;

    KbmStringMap m_mapRC;
    KbmStringMap m_mapSKey;
    KbmStringMap m_mapJob;

    mutable std::mutex m_schemeLock;
    std::wstring m_strCurrentScheme = L"DEFAULT";

    std::atomic<HWND> m_hMainWnd{nullptr};
    CBoxRelay m_boxRelay;
};

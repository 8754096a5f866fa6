// CExecutiveBase: performs a job's instruction string (keys, delays, program and DLL calls) and checks one.
#pragma once

#include <string>
#include <vector>

#include "KbmResults.h"
#include "KeyMaps.h"
#include "win/types.h"

class CExecutiveBase {
  public:
    // keyCodes: the engine's key names. abortEvent (optional): an auto-reset event whose signal ends
    // a running DELAY and the rest of the job; it is signalled again for the caller's own wait.
    // mainWnd: the window a RUNDLL32 function is given.
    explicit CExecutiveBase(const CKeyCodeTable* keyCodes, HANDLE abortEvent = nullptr,
                            HWND mainWnd = nullptr);

    virtual KBM_RESULT Perform(const std::wstring& command);
    virtual KBM_RESULT ConventStr2VKey(const std::wstring& keyName, BYTE& vk);
    virtual KBM_RESULT ParseInstruction(std::wstring& displayText, const std::wstring& command);
    virtual ~CExecutiveBase();
    virtual KBM_RESULT Init() { return KBM_E_GENERIC; }
    virtual KBM_RESULT Uninit() { return KBM_E_GENERIC; }
    virtual KBM_RESULT PerformKey(const std::wstring& instruction);
    virtual KBM_RESULT PerformDelay(const std::wstring& instruction);
    virtual KBM_RESULT PerformRun(const std::wstring& instruction);
    virtual KBM_RESULT CheckKeyName(const std::wstring& instruction, std::wstring& errorText, bool& isKeyUp,
                                    std::wstring& keyName, bool& isModifier, bool& isLock);

    void SetMainWindow(HWND mainWnd) { m_hMainWnd = mainWnd; }
    void SetAbortEvent(HANDLE abortEvent) { m_hAbort = abortEvent; }

  private:
    // True once the abort event is signalled (it stays signalled for the caller).
    bool AbortRequested() const;
    // Releases, last first, the keys a stopped job left pressed.
    void ReleasePressed();
    KBM_RESULT RunProgram(const std::wstring& program, const std::wstring& commandLine);
    void RunDll(const std::wstring& dll, const std::wstring& function, const std::wstring& arguments);

    const CKeyCodeTable* m_pKeyCodes;
    HANDLE m_hAbort;
    HWND m_hMainWnd;
    std::vector<BYTE> m_pressed;  // keys the running job holds down
};

// KeyBeam: one copy per user, the engine and the hidden main window run modally until it ends.
#include <mfc.h>
#include <objbase.h>

#include "KbmResource.h"
#include "KbmTrace.h"
#include "KeyBeam.h"
#include "KeyBeamDlg.h"
#include "win/error.h"
#include "win/sync.h"

class CKeyBeamApp : public CWinApp {
  public:
    BOOL InitInstance() override;

  private:
    HANDLE mutex = nullptr;
};

BOOL CKeyBeamApp::InitInstance() {
    mutex = CreateMutexA(nullptr, TRUE, "KeyBeam");
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        // The first copy keeps running; this one ends without a word.
        if (mutex) CloseHandle(mutex);
        return FALSE;
    }
    m_pszAppName = "KeyBeam";
    TraceInit(nullptr, g_kbmTraceTable, KBM_TRACE_COUNT);
    const HRESULT com = CoInitialize(nullptr);
    RegisterKeyBeamResources();
    {
        CKeyBeam engine;
        CKeyBeamDlg dlg(&engine);
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    if (SUCCEEDED(com)) CoUninitialize();
    TraceUninit();
    CloseHandle(mutex);
    mutex = nullptr;
    return FALSE;
}

CKeyBeamApp theApp;

int main() {
    return AfxWinMain();
}

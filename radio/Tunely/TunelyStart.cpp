// The player application's start (checks, single instance, line-in mute, device and
// settings), the player window loop and the clean-up.
#include <win/osinfo.h>
#include <win/sync.h>

#include "BoxSignalReader.h"
#include "Movie.h"
#include "PlayerDlg.h"
#include "Skin.h"
#include "TunelyApp.h"
#include "TunelyTrace.h"

namespace {

// Runs the whole life of the player inside InitInstance. The version, DirectX and single-instance
// checks come first, and each can end the start early. After that the line-in is muted, devices
// and settings are loaded, and a modal player window is shown repeatedly until it is cancelled.
// The clean-up then restores the earlier mute state.
bool IsWindows2000OrLater() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v)) return false;
    TracePrint(J_WINDOW, L"Win%s  Major (%d) Min (%d)", v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? L"9x" : L"2k",
               v.dwMajorVersion, v.dwMinorVersion);
    // Windows 2000 (NT platform, 5.0) passes; NT 4.0 fails on the major version and Windows 98 on
    // the platform.
    return v.dwPlatformId >= VER_PLATFORM_WIN32_NT && v.dwMajorVersion >= 5;
}

}  // namespace

BOOL CTunelyApp::InitInstance() {
    TunelyTraceInit(nullptr);
    RegisterPlayerResources();
    if (!IsWindows2000OrLater()) {
        AfxMessageBox(IDS_NEED_WINDOWS_2000, MB_OK, 0);
        return FALSE;
    }
    DWORD dx = 0;
    if (!kivo::win::GetDirectXVersion(&dx) || dx < 0x00090002) {
        AfxMessageBox(IDS_NEED_DIRECTX, MB_OK, 0);
        return FALSE;
    }
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Tunely");
    // The error code must be read straight after CreateMutexA, since another call could overwrite
    // it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (HWND other = FindWindowA(nullptr, "Tunely")) SetForegroundWindow(other);
        TraceUninit();
        if (mutex) CloseHandle(mutex);
        return FALSE;
    }
    CWinApp::InitInstance();
    // The settings sheet's Sound Effect page hosts an ActiveX control.
    AfxEnableControlContainer();
    SetFmSignalReaderMaker([]() -> FmSignalReader* { return new CBoxSignalReader; });
    CoInitialize(nullptr);
    bool muteFound = false, wasMuted = false;
    if (m_LineInMixer.Open()) {
        m_LineInMixer.FindLineInMute();
        if (m_LineInMixer.HasLineInMute()) {
            muteFound = true;
            m_LineInMixer.FindSpeakerVolume();
            // The old state has to be read before muting, or the clean-up could not restore it.
            m_LineInMixer.GetMute(&wasMuted);
            m_LineInMixer.SetMute(1);
        }
    }
    SetRegistryKey("KIVO Screenly FM Player");
    if (EnumVideoDevices() == 0) {
        AfxMessageBox(IDS_DEVICE_NOT_FOUND, MB_OK, 0);
    } else {
        EnumAudioDevices();
        // Must precede SelectDevice, because it fills m_szDeviceName.
        LoadSettings();
        std::wstring path = m_szDeviceName;
        SelectDevice(path);
        // Only IDCANCEL saves and leaves; any other result loads the layout again and builds a new
        // window.
        for (;;) {
            CSkinLayout layout;
            layout.Load(L"Skins\\default", L"layout.xml");
            INT_PTR result;
            {
                CPlayerDlg dlg(&layout, nullptr);
                m_pMainWnd = &dlg;
                result = dlg.DoModal();
                m_pMainWnd = nullptr;
            }
            if (result == IDOK) {
                MSG msg;
                // Discards left-over messages undispatched, WM_QUIT included, so that they can't
                // end the next window's modal loop.
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                }
            } else if (result == IDCANCEL) {
                SaveSettings();
                break;
            }
        }
    }
    DeleteMovie();
    if (muteFound) m_LineInMixer.SetMute(wasMuted ? 1 : 0);
    ClearVideoDevices();
    CoUninitialize();
    TraceUninit();
    if (mutex) CloseHandle(mutex);
    // FALSE keeps MFC from starting its own message loop, as the player has already finished.
    return FALSE;
}


// The engine's life: Start and Stop, the receive thread's polls and the dispatch thread's jobs.
#include "KeyBeam.h"

#include <objbase.h>

#include <algorithm>
#include <new>

#include "KbmTrace.h"
#include "win/exception.h"
#include "win/message.h"

// Runs the engine on two worker threads joined by a queue. The receive thread polls the devices,
// filters repeats and queues key codes; the dispatch thread converts each code to an instruction
// and has m_pExecutive perform it. Start loads settings and tables before Init creates the events
// and threads, and Stop ends the threads before it saves the settings. m_csQueue guards the queue
// and m_schemeLock the scheme name. The workers report to the main window with blocking sends, so
// a thread that waits for them must go on answering messages.
CKeyBeam::CKeyBeam() {
    InitializeCriticalSection(&m_csQueue);
}

CKeyBeam::~CKeyBeam() {
    DeleteCriticalSection(&m_csQueue);
}

// Returns a copy made under the lock, so the caller's text stays valid when another thread changes
// the scheme.
std::wstring CKeyBeam::GetCurrentScheme() const {
    std::lock_guard<std::mutex> guard(m_schemeLock);
    return m_strCurrentScheme;
}

void CKeyBeam::SetCurrentScheme(const std::wstring& name) {
    std::lock_guard<std::mutex> guard(m_schemeLock);
    m_strCurrentScheme = name;
}

// Works before or after Start: Init passes the stored window to a new executive, and an existing
// one is told here.
void CKeyBeam::SetMainWindow(HWND mainWnd) {
    m_hMainWnd = mainWnd;
    if (m_pExecutive) m_pExecutive->SetMainWindow(mainWnd);
}

// Without an event, as after Uninit, the signal is dropped; nothing is lost, because Init raises
// this event itself.
void CKeyBeam::SignalDeviceChanged() {
    if (m_hDeviceChangedEvent) SetEvent(m_hDeviceChangedEvent);
}

void CKeyBeam::SignalDataReload() {
    if (m_hDataReloadEvent) SetEvent(m_hDataReloadEvent);
}

void CKeyBeam::NotifyRCClicked(DWORD code) {
    // SendMessageW holds the calling thread until the main window has handled the message. Without
    // a window the notice is skipped.
    if (HWND wnd = m_hMainWnd) SendMessageW(wnd, WM_KBM_RC_CLICKED, code, reinterpret_cast<LPARAM>(this));
}

void CKeyBeam::NotifyUnknownKey(DWORD code) {
    if (HWND wnd = m_hMainWnd) SendMessageW(wnd, WM_KBM_UNKNOWN_KEY, code, reinterpret_cast<LPARAM>(this));
}

// Each step runs only if the one before it succeeded; the first failure is shown to the user and
// returned.
KBM_RESULT CKeyBeam::Start() {
    m_strXMLKeyCodePath = L"KEYCODE.xml";
    m_strRCCodePath = L"RC.xml";
    KBM_RESULT rc = LoadSetting();
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in LoadSetting()", rc);
    } else if ((rc = LoadXMLData()) != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in LoadXMLData()", rc);
    } else if ((rc = Init()) != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in Init()", rc);
    }
    ShowStartResult(rc);
    return rc;
}

// Texts 129 and 130 contain a "%s" for the file or scheme at fault. Codes without a case of their
// own get the general text 131.
void CKeyBeam::ShowStartResult(KBM_RESULT result) {
    switch (result) {
        case KBM_OK:
            return;
        case KBM_E_NOT_WELL_FORMED:
            KbmMessage(KbmStringf(130, GetCurrentScheme()));
            return;
        case KBM_E_NO_DOM:
            KbmMessage(KbmString(134));
            return;
        case KBM_E_OUT_OF_MEMORY:
            KbmMessage(KbmString(133));
            return;
        case KBM_E_NO_CONFIG:
        case KBM_E_NO_SCHEME:
            KbmMessage(KbmStringf(129, GetCurrentScheme()));
            return;
        case KBM_E_NO_RC_FILE:
            KbmMessage(KbmStringf(129, m_strRCCodePath));
            return;
        case KBM_E_NO_KEYCODE_FILE:
            KbmMessage(KbmStringf(129, m_strXMLKeyCodePath));
            return;
        default:
            KbmMessage(KbmString(131));
    }
}

// The settings are saved only after Uninit has succeeded, when the worker threads are no longer
// running.
KBM_RESULT CKeyBeam::Stop() {
    KBM_RESULT rc = Uninit();
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in Uninit()", rc);
        return rc;
    }
    rc = SaveSetting();
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in SaveSetting()", rc);
        return rc;
    }
    return KBM_OK;
}

// Start must not follow a failed Stop, because Init overwrites the thread and event handles
// without closing earlier ones.
KBM_RESULT CKeyBeam::Restart() {
    KBM_RESULT rc = Stop();
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in Stop()", rc);
        return rc;
    }
    rc = Start();
    if (rc != KBM_OK) {
        TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in Start()", rc);
        return rc;
    }
    return KBM_OK;
}

KBM_RESULT CKeyBeam::Init() {
    HANDLE* events[] = {&m_hDispatchEvent, &m_hDeviceChangedEvent, &m_hDataReloadEvent, &m_hReceiveExitEvent,
                        &m_hDispatchExitEvent};
    m_pExecutive.reset(new (std::nothrow) CExecutiveBase(&m_mapKeyCode, nullptr, m_hMainWnd.load()));
    if (!m_pExecutive) {
        TracePrint(J_ERROR, L"new CExecutiveBase() failed");
        return KBM_E_GENERIC;
    }
    // Applied at each start, so the startup shortcut follows the loaded setting in both
    // directions.
    if (m_bRunWhenStartup) {
        AddShortcut(m_strShortcutName);
    } else {
        DeleteShortcut(m_strShortcutName);
    }
    StopIrPump();
    // The events reset themselves when a wait returns for them, so several signals before a wait
    // count as one. Each thread has its own exit event, since a shared one would wake only one of
    // the two.
    for (HANDLE* event : events) {
        *event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!*event) {
            TracePrint(J_ERROR, L"Init Synchronization object failed");
            return KBM_E_GENERIC;
        }
    }
    // A running DELAY ends when the dispatch thread is asked to exit.
    m_pExecutive->SetAbortEvent(m_hDispatchExitEvent);
    // Still true after an earlier Stop; unless it is cleared before the threads start, the
    // dispatch loop would take no codes.
    m_bStopping = false;
    m_hReceiveThread = CreateThread(nullptr, 0, ReceiveThreadEntry, this, 0, &m_dwReceiveThreadId);
    if (m_hReceiveThread) TracePrint(J_KEYBEAM, L"Receive Thread was created  [0x%04x]", m_dwReceiveThreadId);
    m_hDispatchThread = m_hReceiveThread
                            ? CreateThread(nullptr, 0, DispatchThreadEntry, this, 0, &m_dwDispatchThreadId)
                            : nullptr;
    if (m_hDispatchThread)
        TracePrint(J_KEYBEAM, L"Dispatch Thread was created [0x%04x]", m_dwDispatchThreadId);
    if (!m_hReceiveThread || !m_hDispatchThread) {
        TracePrint(J_ERROR, L"CreateThread Receivethread Fialed");
        return KBM_E_GENERIC;
    }
    // Makes the receive thread build its device list now instead of at the first real device
    // change.
    SetEvent(m_hDeviceChangedEvent);
    return KBM_OK;
}

// A plain wait could deadlock: the worker may be inside SendMessageW to a window of this very
// thread. This wait also wakes for sent messages, answers them and then waits again.
bool CKeyBeam::WaitForWorker(HANDLE thread) {
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) return true;
        if (r != WAIT_OBJECT_0 + 1) return false;
        MSG msg;
        // PeekMessageW delivers the pending sent messages itself; the flags leave posted messages
        // in the queue.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

KBM_RESULT CKeyBeam::Uninit() {
    KBM_RESULT rc = KBM_OK;
    // Set before the events, so a dispatch thread busy with a long queue stops after the current
    // code.
    m_bStopping = true;
    if (m_hDispatchExitEvent) SetEvent(m_hDispatchExitEvent);
    if (m_hReceiveExitEvent) SetEvent(m_hReceiveExitEvent);
    // No thread is killed: each is asked to end and the sends it makes meanwhile are answered.
    for (HANDLE* thread : {&m_hReceiveThread, &m_hDispatchThread}) {
        if (!*thread) continue;
        if (!WaitForWorker(*thread)) rc = KBM_E_GENERIC;
        if (!CloseHandle(*thread)) rc = KBM_E_GENERIC;
        *thread = nullptr;
    }
    // The dispatch thread uses the executive without a lock, so it may be released only after that
    // thread has ended. The events are closed later still, as both threads wait on them.
    m_pExecutive.reset();
    {
        std::lock_guard<std::mutex> guard(m_tablesLock);
        m_pSKey2JobIndex.clear();
        m_nSKeyCount = 0;
    }
    for (HANDLE* event : {&m_hDispatchEvent, &m_hDeviceChangedEvent, &m_hDataReloadEvent,
                          &m_hReceiveExitEvent, &m_hDispatchExitEvent}) {
        if (*event && !CloseHandle(*event)) rc = KBM_E_GENERIC;
        *event = nullptr;
    }
    return rc;
}

DWORD WINAPI CKeyBeam::ReceiveThreadEntry(LPVOID self) {
    return static_cast<CKeyBeam*>(self)->ReceiveThread();
}

DWORD WINAPI CKeyBeam::DispatchThreadEntry(LPVOID self) {
    return static_cast<CKeyBeam*>(self)->DispatchThread();
}

DWORD CKeyBeam::ReceiveWait4Cmd() {
    // When several events are set, the lowest index is reported, so exit comes before a device
    // change and that before a reload.
    HANDLE events[] = {m_hReceiveExitEvent, m_hDeviceChangedEvent, m_hDataReloadEvent};
    int rate = m_nRepeatRate;
    // The timeout is the poll interval in milliseconds; zero or a negative rate gives 250.
    return WaitForMultipleObjects(3, events, FALSE, static_cast<DWORD>(rate > 0 ? rate : 250));
}

DWORD CKeyBeam::ReceiveThread() {
    TracePrint(J_RECEIVE, L"CKeyBeam::ReceiveThread() - Entry");
    HRESULT com = CoInitialize(nullptr);
    KbmRelayBoxesOfThisThread(&m_boxRelay);
    // The poll counter and both arrays belong to this thread alone and need no lock.
    DWORD pollCount = 0;
    DWORD codes[KBM_MAX_POLLED_DEVICES] = {};
    DWORD lastFresh[KBM_MAX_POLLED_DEVICES] = {};
    for (bool running = true; running;) {
        switch (ReceiveWait4Cmd()) {
            case WAIT_OBJECT_0:
                running = false;
                break;
            case WAIT_TIMEOUT:
                Poll(pollCount, codes, lastFresh);
                break;
            case WAIT_OBJECT_0 + 1: {
                // The arrays are indexed by device position, and after a change a position may
                // belong to another device, so old codes and times must not carry over.
                pollCount = 0;
                std::fill(codes, codes + KBM_MAX_POLLED_DEVICES, 0);
                std::fill(lastFresh, lastFresh + KBM_MAX_POLLED_DEVICES, 0);
                TracePrint(J_RECEIVE, L"Device is changed");
                // A failed build is tried again at the next device change; polling goes on.
                HRESULT hr = m_devMgmt.RefreshDeviceList();
                if (FAILED(hr)) TracePrint(J_ERROR, L"FAILED(hr=0x%x) in RefreshDeviceList()", hr);
                break;
            }
            case WAIT_OBJECT_0 + 2:
                TracePrint(J_RECEIVE, L"Data reload.");
                LoadXMLData();
                break;
            default:
                TracePrint(J_ERROR, L"ReceiveWait4Cmd() failed");
                running = false;
        }
    }
    KbmRelayBoxesOfThisThread(nullptr);
    // CoUninitialize may only balance a CoInitialize that succeeded.
    if (SUCCEEDED(com)) CoUninitialize();
    TracePrint(J_RECEIVE, L"CMta::ReceiveThread() - Exit");
    return 0;
}

void CKeyBeam::Poll(DWORD& pollCount, DWORD codes[], DWORD lastFresh[]) {
    ++pollCount;
    // The arrays have KBM_MAX_POLLED_DEVICES places, so devices beyond that are left out of the
    // loops below.
    int count = std::min(m_devMgmt.GetDeviceCount(), KBM_MAX_POLLED_DEVICES);
    try {
        if (m_devMgmt.GetIrCode(codes)) return;
        DWORD repeatDelay = static_cast<DWORD>(static_cast<int>(m_nRepeatDelay));
        for (int i = 0; i < count; ++i) {
            if (codes[i] & 0x80000000u) {
                // The top bit marks a repeat, and the delay is counted in polls, not milliseconds.
                // With a delay of 3 and a fresh code at poll 10, repeats at polls 11 to 13 are
                // dropped; at poll 14 the difference is 4, so the repeat passes with its top bit
                // removed.
                if (pollCount - lastFresh[i] > repeatDelay) {
                    codes[i] &= 0x7fffffffu;
                } else {
                    TracePrint(J_RECEIVE_V, L"Drop SKey [0x%08x] due to repeat Delay Prolicy.", codes[i]);
                    codes[i] = 0;
                }
            } else if (codes[i] != 0) {
                lastFresh[i] = pollCount;
            }
        }
        bool queued = false;
        for (int i = 0; i < count; ++i) {
            if (codes[i] == 0) continue;
            // With a registered target or with dispatching off, the code is not queued, but the
            // main window is still told of it.
            if (!m_bTargetRegistered && m_bDispatchEnabled) {
                EnterCriticalSection(&m_csQueue);
                m_codeQueue.push_back(codes[i]);
                LeaveCriticalSection(&m_csQueue);
                queued = true;
            }
            // Sent after the queue lock is released; the send can block, and the dispatch thread
            // must be able to take codes meanwhile.
            NotifyRCClicked(codes[i]);
        }
        if (queued) SetEvent(m_hDispatchEvent);
    } catch (const kivo::win::SoftwareException& e) {
        // A vanished device is treated as a device change, so the list is rebuilt on the next
        // wait. A nonzero first parameter means that the second holds an error code worth tracing.
        if (e.code() == EXCEPTION_DEVICE_REMOVAL && e.parameters().size() == 2) {
            if (e.parameters()[0] != 0)
                TracePrint(J_ERROR, L"hr = (%x)", static_cast<unsigned>(e.parameters()[1]));
            SetEvent(m_hDeviceChangedEvent);
        } else {
            TracePrint(J_ERROR, L"Exception 0x%x in a poll", e.code());
        }
    } catch (const std::exception& e) {
        TracePrint(J_ERROR, L"Exception in a poll: %hs", e.what());
    }
}

DWORD CKeyBeam::DispatchWait4Cmd() {
    HANDLE events[] = {m_hDispatchExitEvent, m_hDispatchEvent};
    return WaitForMultipleObjects(2, events, FALSE, INFINITE);
}

// Holds the lock only to copy one code out, so the receive thread can add more while an
// instruction runs. On an empty queue, code is left untouched.
bool CKeyBeam::TakeCode(DWORD& code) {
    EnterCriticalSection(&m_csQueue);
    bool any = !m_codeQueue.empty();
    if (any) {
        code = m_codeQueue.front();
        m_codeQueue.pop_front();
    }
    LeaveCriticalSection(&m_csQueue);
    return any;
}

DWORD CKeyBeam::DispatchThread() {
    TracePrint(J_DISPATCH, L"CKeyBeam::DispatchThread() - Entry");
    KbmRelayBoxesOfThisThread(&m_boxRelay);
    for (;;) {
        DWORD r = DispatchWait4Cmd();
        // Both the exit event and a failed wait end the thread.
        if (r != WAIT_OBJECT_0 + 1) break;
        DWORD code = 0;
        // One event may stand for several queued codes, so the queue is emptied before the next
        // wait.
        while (!m_bStopping && TakeCode(code)) {
            std::wstring instruction;
            if (Convert(code, instruction) != KBM_OK) {
                NotifyUnknownKey(code);
            } else {
                m_pExecutive->Perform(instruction);
            }
        }
    }
    // Codes left over at the end are discarded, or the next Start would play old key presses.
    EnterCriticalSection(&m_csQueue);
    m_codeQueue.clear();
    LeaveCriticalSection(&m_csQueue);
    KbmRelayBoxesOfThisThread(nullptr);
    TracePrint(J_DISPATCH, L"CKeyBeam::DispatchThread() - Exit");
    return 0;
}

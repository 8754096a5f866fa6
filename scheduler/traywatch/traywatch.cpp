// The tray scheduler's start: one tray per user, a hidden main form and the message loop.
#include "TFormMain.h"
#include "win/sync.h"

int main() {
    // A second tray would post every start twice and start the launcher twice. The mutex is held
    // for the program's life; one left by a tray that died is abandoned and so taken.
    HANDLE instance = CreateMutexA(nullptr, FALSE, TRAY_INSTANCE_MUTEX);
    if (instance == nullptr) return 0;
    const DWORD owned = WaitForSingleObject(instance, 0);
    if (owned != WAIT_OBJECT_0 && owned != WAIT_ABANDONED) {
        CloseHandle(instance);
        return 0;
    }
    registerTrayStrings();
    Application->Initialize();
    Application->setTitle("TV Schedule");
    TFormMain* form = nullptr;
    Application->CreateForm(&form);
    ShowWindow(Application->Handle(), SW_HIDE);
    Application->setShowMainForm(false);
    Application->Run();
    ReleaseMutex(instance);
    CloseHandle(instance);
    return 0;
}

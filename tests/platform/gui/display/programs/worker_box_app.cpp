// A form whose UI thread sends a message to a worker thread's window and waits; the worker asks a
// question with a message box before it answers; then the UI thread asks one itself; last the
// worker shows a notice while the UI thread runs freely. Reports the boxes' answers and WM_USER+7.
#include <thread>

#include "DisplayReport.h"
#include "kivotest/LeakSuppressions.h"
#include "vcl.h"

namespace {

constexpr UINT WM_ASK = WM_USER + 1;
constexpr UINT WM_NOTICE = WM_USER + 2;
constexpr UINT WM_POKE = WM_USER + 7;
HWND gForm = nullptr;

LRESULT CALLBACK workerProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ASK) {
        int a = MessageBoxA(nullptr, "Keep the recording?", "Worker Question",
                            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        report("worker got " + std::to_string(a));
        return a;
    }
    if (msg == WM_NOTICE) {
        // Shown when the test says, by then the UI thread sits idle in its wait.
        HANDLE go = CreateEventA(nullptr, TRUE, FALSE, "WorkerNoticeGo");
        report("notice ready");
        WaitForSingleObject(go, INFINITE);
        CloseHandle(go);
        int a = MessageBoxA(nullptr, "The recording has started.", "Worker Notice", MB_OK);
        report("worker notice " + std::to_string(a));
        PostMessageA(gForm, WM_CLOSE, 0, 0);
        return 0;
    }
    if (msg == WM_CLOSE) {
        DestroyWindow(h);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(h, msg, wParam, lParam);
}

// The worker: a window of its own and its message loop.
HWND startWorker(std::thread* t) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = workerProc;
    wc.lpszClassName = "WorkerSink";
    RegisterClassA(&wc);
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND window = nullptr;
    *t = std::thread([&window, made] {
        HWND h = CreateWindowExA(0, "WorkerSink", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        window = h;
        SetEvent(made);
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    });
    WaitForSingleObject(made, INFINITE);
    CloseHandle(made);
    return window;
}

}  // namespace

class TAskForm : public TForm {
  public:
    explicit TAskForm(TComponent* owner) : TForm(owner) {
        setName("AskForm");
        setCaption("Worker Box Form");
        SetBounds(40, 40, 240, 120);
        auto* timer = new TTimer(this);
        timer->setInterval(100);
        // Once the form is up, the UI thread is busy in a send until the worker has its answer.
        timer->OnTimer = [this, timer](TObject*) {
            timer->setEnabled(false);
            report("asking");
            LRESULT r = SendMessageA(worker, WM_ASK, 0, 0);
            report("answer " + std::to_string(r));
            // And one of the UI thread's own, which Escape answers with Cancel.
            int a =
                Application->MessageBox("Save the changes?", "UI Question", MB_YESNOCANCEL | MB_ICONQUESTION);
            report("ui answer " + std::to_string(a));
            // Last, a box of the worker's own while this thread goes on with its messages.
            PostMessageA(worker, WM_NOTICE, 0, 0);
        };
        OnClose = [this](TObject*, TCloseAction&) { PostMessageA(worker, WM_CLOSE, 0, 0); };
    }
    void WMPoke(TMessage&) { report("poked"); }
    BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_POKE, TMessage, WMPoke)
    END_MESSAGE_MAP(TForm)

    HWND worker = nullptr;
};

int main() {
    Application->Initialize();
    std::thread t;
    HWND worker = startWorker(&t);
    TAskForm* form = nullptr;
    Application->CreateForm(&form);
    form->worker = worker;
    gForm = form->Handle();
    Application->Run();
    t.join();
    report("ended");
    return 0;
}

// Boxes and dialogs: one path for message boxes, file, folder and input dialogs.
#include "gui/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "dialog_internal.h"
#include "modal.h"
#include "gui/sysutils.h"
#include "gui_internal.h"
#include "win/clock.h"
#include "win/debug.h"
#include "win/files.h"
#include "win/msgbox.h"
#include "win/sync.h"

namespace kivo::gui::detail {
namespace {

// Turns message boxes and file, folder and input dialogs into requests with one answer apiece. A
// front end fills a DialogRequest and hands runDialog a function that shows the Qt dialog;
// runDialog moves to the UI thread if needed, tries a queued remote answer, then the responder,
// then Qt, and logs the outcome. The front ends read handled and result, and change their caller's
// values just on success. The responder, the log and the remote answers are shared between threads
// under this mutex, which is not held while a responder or dialog runs.
std::mutex gMutex;
DialogResponder gResponder;
std::vector<std::pair<DialogRequest, DialogAnswer>> gLog;
// First in, first out; a request takes one entry whatever its kind, so answers must be queued in
// the order the boxes will come up.
std::deque<DialogAnswer> gRemote;

// Runs fn on the UI thread and waits, handling messages sent to this thread. Gives up (false)
// when the UI thread has not read its queue for hungMs before the task began.
bool runOnUiFor(const std::function<void()>& fn, uint64_t hungMs) {
    // Both threads try to move state away from 0 with a compare-exchange and one wins: either the
    // body runs (0, 1, 2) or the caller gives up (0, 3), not both.
    struct Task {
        std::atomic<int> state{0};  // 0 queued, 1 running, 2 done, 3 given up
        HANDLE done = nullptr;
    };
    // Shared because the queued lambda can outlive this call after a give-up. It then fails its
    // exchange and returns without touching body or the closed event, both of which are gone by
    // then.
    auto task = std::make_shared<Task>();
    task->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const std::function<void()>* body = &fn;
    runOnUi(
        [task, body] {
            int expected = 0;
            if (!task->state.compare_exchange_strong(expected, 1)) return;
            runModalTurn(*body);
            task->state = 2;
            SetEvent(task->done);
        },
        false);
    bool ok = true;
    const uint64_t start = kivo::win::clockNowMs();
    for (;;) {
        // The 100 ms slices let the hung check run even when nothing arrives.
        DWORD r = MsgWaitForMultipleObjects(1, &task->done, FALSE, 100, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_OBJECT_0 + 1) {
            MSG m;
            // The peek is made for its side effect: it runs the handlers of messages sent from
            // other threads, so a UI thread that is sending to this one can go on. Posted messages
            // stay queued.
            PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        // Counted from the later of the UI thread's last look and the box's start (a look
        // stamped by another clock counts as the start).
        uint64_t now = kivo::win::clockNowMs(), looked = uiLastLookedMs();
        // With start 10000, a last look at 9000 and hungMs 5000, the wait ends at 15000; a look at
        // 12000 moves that to 17000.
        uint64_t base = looked <= now ? std::max(looked, start) : start;
        if (now - base >= hungMs) {
            int expected = 0;
            // If this exchange fails, the body has begun, and the wait goes on without a limit,
            // since a person may take any time to answer.
            if (task->state.compare_exchange_strong(expected, 3)) {
                ok = false;
                break;
            }
        }
    }
    CloseHandle(task->done);
    return ok;
}

int showQtBox(const DialogRequest& r) {
    QMessageBox box;
    box.setWindowTitle(fromUtf8(r.caption));
    box.setText(fromUtf8(r.text));
    // The icon is a number inside the flags, not separate bits: MB_ICONEXCLAMATION (0x30) contains
    // the bits of both MB_ICONHAND (0x10) and MB_ICONQUESTION (0x20), so it is masked and compared
    // whole.
    UINT icon = r.flags & MB_ICONMASK;
    box.setIcon(icon == MB_ICONHAND          ? QMessageBox::Critical
                : icon == MB_ICONQUESTION    ? QMessageBox::Question
                : icon == MB_ICONEXCLAMATION ? QMessageBox::Warning
                : icon == MB_ICONASTERISK    ? QMessageBox::Information
                                             : QMessageBox::NoIcon);
    // Indexed by the Win32 button id, from IDOK (1) to IDCONTINUE (11); names[IDYES], entry 6, is
    // "&Yes".
    static const char* names[] = {"",     "OK",  "Cancel", "&Abort", "&Retry",     "&Ignore",
                                  "&Yes", "&No", "Close",  "Help",   "&Try Again", "&Continue"};
    int def = kivo::win::messageBoxDefaultButton(r.flags);
    // The buttons all get the same role, so the one clicked is recognised by its pointer.
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (int id : kivo::win::messageBoxButtons(r.flags)) {
        QPushButton* b = box.addButton(QString::fromUtf8(names[id]), QMessageBox::AcceptRole);
        buttons.emplace_back(b, id);
        if (id == def) box.setDefaultButton(b);
        // Escape (and the close button) answer Cancel, or OK when it is the only button.
        if (id == IDCANCEL || (id == IDOK && (r.flags & MB_TYPEMASK) == MB_OK)) box.setEscapeButton(b);
    }
    if (r.flags & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint);
    noteModalLoopBegins();
    box.exec();
    for (auto& [b, id] : buttons)
        if (box.clickedButton() == b) return id;
    return def;
}

// Pairs up the parts between bars: "Text|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All
// (*.*)". A last part without a partner is dropped, and an empty filter gives an empty string.
QString qtFilter(const std::string& filter) {
    QStringList parts = fromUtf8(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return out.join(";;");
}

}  // namespace

DialogAnswer runDialog(const DialogRequest& request, const std::function<DialogAnswer()>& show) {
    ensureApp();
    DialogAnswer answer;
    // Captures this frame by reference, which holds because runOnUiFor returns either after it has
    // run or once it can no longer start.
    std::function<void()> decide = [&] {
        DialogResponder responder;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            // A remote answer is final: even one with handled false skips the responder and Qt.
            if (!gRemote.empty()) {
                answer = gRemote.front();
                gRemote.pop_front();
                return;
            }
            // Copied out so that the lock is released before the call; a responder that raises
            // another box would otherwise block on this mutex.
            responder = gResponder;
        }
        if (responder) answer = responder(request);
        if (!answer.handled && show && !headless()) answer = show();
    };
    if (onUiThread()) {
        decide();
    } else if (!runOnUiFor(decide, 5000)) {
        // The UI thread is stuck (perhaps on a lock the caller holds): the default answer, logged.
        OutputDebugStringA(("kivogui: \"" + request.caption +
                            "\" from a worker thread while the UI thread has not read its queue for 5 s; "
                            "default answer\n")
                               .c_str());
        answer = DialogAnswer{};
    }
    std::lock_guard<std::mutex> lock(gMutex);
    // Logged once the answer is known, so a box raised while another is open comes before it in
    // the log.
    gLog.emplace_back(request, answer);
    return answer;
}

void setDialogResponder(DialogResponder r) {
    std::lock_guard<std::mutex> lock(gMutex);
    gResponder = std::move(r);
}
std::vector<std::pair<DialogRequest, DialogAnswer>> dialogLog() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLog;
}
void clearDialogLog() {
    std::lock_guard<std::mutex> lock(gMutex);
    gLog.clear();
    gRemote.clear();
}
void queueRemoteAnswer(const DialogAnswer& a) {
    std::lock_guard<std::mutex> lock(gMutex);
    gRemote.push_back(a);
}

void installMessageBoxHandler() {
    kivo::win::setMessageBoxHandler([](const kivo::win::MessageBoxRequest& r) -> int {
        DialogRequest d;
        d.kind = DialogRequest::Box;
        d.caption = r.caption;
        d.text = r.text;
        d.flags = r.type;
        d.owner = r.owner;
        d.threadId = r.threadId;
        DialogAnswer a = runDialog(d, [&d] { return DialogAnswer{true, showQtBox(d), {}}; });
        // 0 is what MessageBox returns on failure.
        return a.handled ? a.result : 0;
    });
}

}  // namespace kivo::gui::detail

using namespace kivo::gui;
using namespace kivo::gui::detail;

namespace kivo::vcl {

bool TOpenDialog::run(bool save) {
    DialogRequest d;
    d.kind = save ? DialogRequest::SaveFile : DialogRequest::OpenFile;
    d.caption = title_.empty() ? (save ? "Save As" : "Open") : title_;
    d.initialDir = initialDir_;
    d.fileName = fileName_;
    d.filter = filter_;
    d.flags = options_;
    DialogAnswer a = runDialog(d, [&] {
        QString dir = fromUtf8(kivo::win::toHostPath(initialDir_.empty() ? std::string(".") : initialDir_));
        QString f = save ? QFileDialog::getSaveFileName(nullptr, fromUtf8(d.caption), dir, qtFilter(filter_))
                         : QFileDialog::getOpenFileName(nullptr, fromUtf8(d.caption), dir, qtFilter(filter_));
        // A cancelled Qt dialog returns an empty path, which becomes result 0.
        return DialogAnswer{true, f.isEmpty() ? 0 : 1, toUtf8(f)};
    });
    if (!a.handled || a.result == 0) return false;
    fileName_ = a.value;
    // The default extension is kept without its dot: "report" with "txt" becomes "report.txt",
    // while "report.doc" stays.
    if (!defaultExt_.empty() && ExtractFileExt(fileName_).empty()) fileName_ += "." + defaultExt_;
    files_.Clear();
    files_.Add(fileName_);
    return true;
}
bool TOpenDialog::Execute() {
    return run(false);
}
bool TSaveDialog::Execute() {
    return run(true);
}

static bool selectFolder(const std::string& caption, std::string& directory, TSelectDirOpts options) {
    DialogRequest d;
    d.kind = DialogRequest::Folder;
    d.caption = caption.empty() ? "Select Directory" : caption;
    d.initialDir = directory;
    d.flags = static_cast<unsigned>(options);
    DialogAnswer a = runDialog(d, [&] {
        QString f = QFileDialog::getExistingDirectory(nullptr, fromUtf8(d.caption),
                                                      fromUtf8(kivo::win::toHostPath(directory)));
        return DialogAnswer{true, f.isEmpty() ? 0 : 1, toUtf8(f)};
    });
    if (!a.handled || a.result == 0) return false;
    // An answer from a responder or another process may name a folder that does not exist; the
    // options decide what happens then.
    if (!DirectoryExists(a.value)) {
        if (!(options & sdAllowCreate)) return false;
        if (options & sdPrompt) {
            std::string q = "The " + a.value + " directory does not exist. Create it?";
            // This question is a box of its own and needs an answer apart from the folder's.
            if (::MessageBoxA(nullptr, q.c_str(), "Confirm", MB_YESNO | MB_ICONQUESTION) != IDYES)
                return false;
        }
        // Without sdPerformCreate the call succeeds with a folder that does not exist yet, and
        // making it is left to the caller.
        if ((options & sdPerformCreate) && !ForceDirectories(a.value)) return false;
    }
    directory = a.value;
    return true;
}
bool SelectDirectory(const std::string& caption, const std::string&, std::string& directory) {
    return selectFolder(caption, directory, 0);
}
bool SelectDirectory(std::string& directory, TSelectDirOpts options, int) {
    return selectFolder("", directory, options);
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    DialogRequest d;
    d.kind = DialogRequest::Input;
    d.caption = caption;
    d.text = prompt;
    // The starting text travels in fileName, where a responder can read it.
    d.fileName = value;
    DialogAnswer a = runDialog(d, [&] {
        bool ok = false;
        QString t = QInputDialog::getText(nullptr, fromUtf8(caption), fromUtf8(prompt), QLineEdit::Normal,
                                          fromUtf8(value), &ok);
        return DialogAnswer{true, ok ? 1 : 0, toUtf8(t)};
    });
    if (!a.handled || a.result == 0) return false;
    value = a.value;
    return true;
}
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& def) {
    std::string v = def;
    // Works on a copy, so cancelling gives def, while an empty text that was accepted is returned
    // as empty.
    return InputQuery(caption, prompt, v) ? v : def;
}

}  // namespace kivo::vcl

// Message boxes: recorded, then answered by the test responder, the GUI handler or the default button.
#include "win/msgbox.h"

#include <memory>
#include <mutex>

#include "win/error.h"
#include "win/kernel_object.h"
#include "win/strings.h"

namespace kivo::win {

namespace {

// Answers message boxes and keeps logs of boxes and beeps for later inspection. A box with a valid
// type passes through showBox, which takes the first nonzero answer from the responder, the
// handler and the default button, in that order, and then logs it. One process-wide state holds
// the callbacks and logs under a single mutex, which is not held while a callback runs. Beeps are
// only logged.
struct BoxState {
    std::mutex mutex;
    std::shared_ptr<MessageBoxHandler> handler;
    std::shared_ptr<MessageBoxHandler> responder;
    std::vector<testing::MessageBoxRecord> log;
    std::vector<UINT> beeps;
    std::vector<std::pair<DWORD, DWORD>> tones;
};

// Allocated once and never deleted, so boxes raised while static objects are destroyed at exit
// still find it.
BoxState& boxes() {
    static BoxState* s = new BoxState;
    return *s;
}

int showBox(HWND owner, std::string text, const char* caption, UINT type) {
    // A type with no button set fails before any callback is asked, and leaves no record.
    if (messageBoxButtons(type).empty()) {
        SetLastError(ERROR_INVALID_MSGBOX_STYLE);
        return 0;
    }
    MessageBoxRequest request;
    request.owner = owner;
    request.text = std::move(text);
    // Only a null caption becomes "Error"; an empty one stays empty.
    request.caption = caption ? caption : "Error";
    request.type = type;
    request.threadId = currentThreadId();

    BoxState& s = boxes();
    // These copies keep a callback alive for the whole call even if another thread replaces or
    // resets it meanwhile.
    std::shared_ptr<MessageBoxHandler> responder, handler;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        responder = s.responder;
        handler = s.handler;
    }
    // Outside the lock: a responder or a dialog may itself raise boxes.
    int answer = 0;
    // An answer of 0 means "not answered" and passes the box on to the next in line.
    if (responder) answer = (*responder)(request);
    if (!answer && handler) answer = (*handler)(request);
    if (!answer) answer = messageBoxDefaultButton(type);
    std::lock_guard<std::mutex> lock(s.mutex);
    // Logged only once answered, so a box raised from inside a callback comes before the outer one
    // in the log.
    s.log.push_back({std::move(request), answer});
    return answer;
}

}  // namespace

std::vector<int> messageBoxButtons(UINT type) {
    std::vector<int> buttons;
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            buttons = {IDOK};
            break;
        case MB_OKCANCEL:
            buttons = {IDOK, IDCANCEL};
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {IDABORT, IDRETRY, IDIGNORE};
            break;
        case MB_YESNOCANCEL:
            buttons = {IDYES, IDNO, IDCANCEL};
            break;
        case MB_YESNO:
            buttons = {IDYES, IDNO};
            break;
        case MB_RETRYCANCEL:
            buttons = {IDRETRY, IDCANCEL};
            break;
        case MB_CANCELTRYCONTINUE:
            buttons = {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
            break;
        default:
            // Returns before the Help button is added, so an unknown type stays empty, which
            // callers take as invalid.
            return buttons;
    }
    // Added last so that the positions of the other buttons, which the default index counts, do
    // not shift.
    if (type & MB_HELP) buttons.push_back(IDHELP);
    return buttons;
}

int messageBoxDefaultButton(UINT type) {
    std::vector<int> buttons = messageBoxButtons(type);
    if (buttons.empty()) return 0;
    // MB_DEFBUTTON2 is 0x100, so the shift gives index 1: with MB_YESNO that is IDNO, while with
    // MB_OK it is past the end and IDOK is used.
    size_t index = (type & MB_DEFMASK) >> 8;
    // A default past the last button, or the Help button (which closes nothing), falls back to the first.
    if (index >= buttons.size() || buttons[index] == IDHELP) index = 0;
    return buttons[index];
}

void setMessageBoxHandler(MessageBoxHandler handler) {
    BoxState& s = boxes();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An empty handler is stored as a null pointer, so showBox skips it.
    s.handler = handler ? std::make_shared<MessageBoxHandler>(std::move(handler)) : nullptr;
}

namespace testing {

void setMessageBoxResponder(MessageBoxHandler responder) {
    BoxState& s = boxes();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.responder = responder ? std::make_shared<MessageBoxHandler>(std::move(responder)) : nullptr;
}

std::vector<MessageBoxRecord> messageBoxLog() {
    BoxState& s = boxes();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads raise
    // boxes.
    return s.log;
}

std::vector<UINT> messageBeepLog() {
    BoxState& s = boxes();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.beeps;
}

std::vector<std::pair<DWORD, DWORD>> beepLog() {
    BoxState& s = boxes();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.tones;
}

void resetMessageBoxes() {
    BoxState& s = boxes();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.clear();
    s.beeps.clear();
    s.tones.clear();
    // Only the responder is dropped; the handler set by setMessageBoxHandler stays in place.
    s.responder.reset();
}

}  // namespace testing

}  // namespace kivo::win

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    return kivo::win::showBox(hWnd, lpText ? lpText : "", lpCaption, uType);
}

int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    // Kept in a local so that the pointer passed below stays valid during the call. A null caption
    // is still passed as null, so that showBox can tell it from an empty one.
    std::string caption = lpCaption ? kivo::win::toUtf8(lpCaption) : std::string();
    return kivo::win::showBox(hWnd, lpText ? kivo::win::toUtf8(lpText) : std::string(),
                              lpCaption ? caption.c_str() : nullptr, uType);
}

int WINAPI MessageBoxExA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType, WORD) {
    return MessageBoxA(hWnd, lpText, lpCaption, uType);
}

BOOL WINAPI MessageBeep(UINT uType) {
    kivo::win::BoxState& s = kivo::win::boxes();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.beeps.push_back(uType);
    return TRUE;
}

BOOL WINAPI Beep(DWORD dwFreq, DWORD dwDuration) {
    kivo::win::BoxState& s = kivo::win::boxes();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns at once without waiting for dwDuration.
    s.tones.emplace_back(dwFreq, dwDuration);
    return TRUE;
}

// KeyBeam's string table and the relay that shows worker threads' boxes without holding them.
#include "KbmStrings.h"

#include <vector>

#include <cwchar>
#include <utility>

#include "win/msgbox.h"

namespace {

struct KbmStringEntry {
    UINT id;
    const wchar_t* text;
};

// What the program's resource script holds.
const KbmStringEntry kStrings[] = {
    {129, L"The File cannot be found. \n\n File : %s"},
    {130, L"The xml file is not well formated. \n\n File:%s"},
    {131, L"An unknown error occurred while attempting to load xml file."},
    {133, L"Run out of memory."},
    {134,
     L"An error occurred while attempting to create XML DOM object. Please make sure MSXML 3.0 or abouve has "
     L"beed installed."},
    {141, L"Unknow Key[%s]"},
    {142, L"KeyBeam - a Keyboard Simulator"},
    {143, L"KeyBeam"},
    {145, L"No RC Key selected."},
    {146, L"You cannot modify a protected file."},
    {147, L"The SKEY data cannot be found."},
    {148, L"An keyboard simulator. "},
    {149, L"Shutdown"},
    {150, L"KeyBeam (Debug Mode)"},
    {151, L"Version"},
    {152, L"Device Name"},
    {153, L"State"},
    {154, L"Hardware ID"},
    {155, L"Manufacture : %s"},
    {156, L"Location : %s"},
    {157, L"IR State : %s"},
    {158, L"Enable"},
    {159, L"Disable"},
    {160, L"Properties"},
    {161, L"Plugins"},
    {162, L"Name"},
    {163, L"File Path"},
    {32776, L"Quit the application."},
};

// Null until the thread chooses a relay. The pointer does not own it, so the relay must outlive
// its use by the thread.
thread_local CBoxRelay* t_relay = nullptr;

}  // namespace

std::vector<UINT> KbmStringIds() {
    std::vector<UINT> ids;
    for (const KbmStringEntry& e : kStrings) ids.push_back(e.id);
    return ids;
}

// Searches from the top, so the first row would win if a number appeared twice.
std::wstring KbmString(UINT id) {
    for (const KbmStringEntry& e : kStrings)
        if (e.id == id) return e.text;
    return std::wstring();
}

// The text is inserted as it is, not used as a format, so a percent sign in a file name does no
// harm. Number 141 with "A" gives "Unknow Key[A]"; a string without "%s" comes back unchanged.
std::wstring KbmStringf(UINT id, const std::wstring& text) {
    std::wstring pattern = KbmString(id);
    size_t at = pattern.find(L"%s");
    if (at != std::wstring::npos) pattern.replace(at, 2, text);
    return pattern;
}

// thread_ is the last member of the class, so the lock, the queue and the flags exist before run()
// starts to use them.
CBoxRelay::CBoxRelay() : thread_([this] { run(); }) {}

// run() ends only when the queue is empty, so the join lasts until the user has answered the
// remaining boxes.
CBoxRelay::~CBoxRelay() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CBoxRelay::Post(HWND owner, std::wstring text, std::wstring caption, UINT type) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        boxes_.push_back(Box{owner, std::move(text), std::move(caption), type});
    }
    wake_.notify_all();
}

void CBoxRelay::Drain() {
    std::unique_lock<std::mutex> guard(lock_);
    // A box leaves the queue before it is shown, so an empty queue alone would not prove that it
    // was answered; busy_ covers that gap.
    idle_.wait(guard, [this] { return boxes_.empty() && !busy_; });
}

void CBoxRelay::run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stop_ || !boxes_.empty(); });
        if (boxes_.empty()) return;  // stopping, nothing left to show
        Box box = std::move(boxes_.front());
        boxes_.pop_front();
        busy_ = true;
        // The lock is released while the box is open, so Post can add more without waiting for the
        // user.
        guard.unlock();
        MessageBoxW(box.owner, box.text.c_str(), box.caption.c_str(), box.type);
        guard.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

void KbmRelayBoxesOfThisThread(CBoxRelay* relay) {
    t_relay = relay;
}

// A relayed box returns before the user has seen it, so IDOK says nothing about the answer. A
// question with several buttons needs a thread without a relay.
int KbmMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
    if (t_relay) {
        t_relay->Post(owner, text, caption, type);
        return IDOK;
    }
    return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

void KbmMessage(const std::wstring& text) {
    KbmMessageBox(nullptr, text, KbmString(143), MB_OK);
}

// Per-thread message queues: posting, sending between threads, retrieval, dispatch and waits.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "keyboard_internal.h"
#include "message_internal.h"
#include "win/error.h"
#include "win/input_keys.h"
#include "win/strings.h"
#include "win/window_observer.h"

namespace kivo::win::detail {

namespace {

// The message being handled on this thread: where it came from and, when it was sent from
// another thread, the item that ReplyMessage completes.
struct MessageContext {
    // Stays 0 for a message from this process; the two query functions at the end of the file rest
    // on that.
    DWORD senderPid = 0;
    // Null for a posted message and for a direct call on the window's own thread, which is why
    // InSendMessage and ReplyMessage return FALSE there.
    std::shared_ptr<SentItem> sent;
    // Contexts nest: a window procedure that sends to another thread handles incoming sent
    // messages while it waits, and the outer context has to come back afterwards.
    MessageContext* previous = nullptr;
};
thread_local MessageContext* t_context = nullptr;

// Makes a context current for as long as the scope lives. t_context points into this object, so it
// has to stay where it was built and scopes must end in reverse order, as locals do.
struct ContextScope {
    MessageContext ctx;
    ContextScope(DWORD senderPid, std::shared_ptr<SentItem> sent) {
        ctx.senderPid = senderPid;
        ctx.sent = std::move(sent);
        ctx.previous = t_context;
        t_context = &ctx;
    }
    ~ContextScope() { t_context = ctx.previous; }
};

// Set by GetMessage and by a successful PeekMessage, also when the peek leaves the message in the
// queue. GetMessageTime reads it.
thread_local LONG t_lastMessageTime = 0;

// Ends the queue with its thread: the thread's windows go, waiting senders get 0.
void threadQueueEnded(const std::shared_ptr<MessageQueue>& q);

// Runs the cleanup from a thread-local destructor, so a thread that never needed a queue ends
// without it.
struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder() {
        if (queue) threadQueueEnded(queue);
    }
};
thread_local QueueHolder t_queue;

// Works in two stages. Under the lock it takes the queue, its windows and its unanswered sends out
// of the shared state; after the lock is released it answers the senders and tells the rest.
// completeSentItem takes the same mutex, so calling it inside the block would deadlock.
void threadQueueEnded(const std::shared_ptr<MessageQueue>& q) {
    std::vector<std::shared_ptr<SentItem>> pending;
    std::vector<HWND> gone;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        WinState& st = state();
        // A sender in waitForSentItem tests this flag on each turn and stops waiting for a thread
        // that can no longer answer.
        q->alive = false;
        auto it = st.queues.find(q->threadId);
        // The entry goes only if it still names this queue, so a queue registered later under the
        // same thread id is left alone.
        if (it != st.queues.end() && it->second == q) st.queues.erase(it);
        for (auto w = st.windows.begin(); w != st.windows.end();) {
            if (w->second->threadId == q->threadId) {
                gone.push_back(w->second->handle);
                // The class keeps a count of its windows; it has to fall with each window dropped
                // here, since no ordinary destruction runs for them.
                if (w->second->cls) --w->second->cls->windows;
                w = st.windows.erase(w);
            } else {
                ++w;
            }
        }
        // Copied out before the list is cleared, so the shared pointers keep the items alive until
        // their senders are answered below.
        pending.assign(q->sent.begin(), q->sent.end());
        q->sent.clear();
        q->posted.clear();
        q->timers.clear();
        // Closed under the lock and set to -1, the value that updateWakeFdLocked and the display
        // wait take to mean that there is no descriptor.
        for (int* fd : {&q->wakeFd, &q->pollFd, &q->kickFd}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
    // The sender finds its item done with an error, so sendMessageInternal sets that error and
    // returns 0 with ok left false.
    for (auto& item : pending) completeSentItem(item, 0, ERROR_INVALID_WINDOW_HANDLE);
    for (HWND h : gone) {
        releaseHotKeysOfWindow(h);
        forgetWindowNotifications(h);
    }
    notifyWaiters();
    if (!gone.empty()) publishWindowList();
}

// A filter of -1 accepts only messages without a window, a window filter only that exact window,
// and null accepts both. A range of 0 to 0 accepts every message number. If the minimum is above
// the maximum the range wraps: 0x200 to 0x100 accepts 0x200 and up or 0x100 and down, and refuses
// 0x150.
bool filterMatches(const MSG& m, HWND filter, UINT minMsg, UINT maxMsg) {
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (m.hwnd) return false;
    } else if (filter && m.hwnd != filter) {
        return false;
    }
    if (minMsg == 0 && maxMsg == 0) return true;
    if (minMsg <= maxMsg) return m.message >= minMsg && m.message <= maxMsg;
    return m.message >= minMsg || m.message <= maxMsg;
}

enum class Fetch { None, Got, Quit };

// Looks for the next message in a fixed order: posted messages, then the quit flag, then due
// timers. So WM_QUIT waits until no posted message matches, and a timer waits for both. The upper
// 16 bits of `flags` limit the kinds of message looked at; 0 there means no limit. Called with the
// wait lock held.
Fetch fetchLocked(MessageQueue& q, MSG* out, HWND filter, UINT minMsg, UINT maxMsg, UINT flags) {
    const bool remove = (flags & PM_REMOVE) != 0;
    const DWORD types = flags >> 16;
    const uint64_t now = clockNowMs();
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!filterMatches(*it, filter, minMsg, maxMsg)) continue;
        if (types && !(types & messageQueueBits(it->message))) continue;
        *out = *it;
        if (remove) {
            q.posted.erase(it);
            // Only removal changes the thread's key view; a peek that leaves the key in the queue
            // must not count it as retrieved.
            noteKeyMessageRetrieved(*out);
        }
        return Fetch::Got;
    }
    // A filter for one window hides the quit flag, but a message range does not: a loop that
    // fetches only key messages still receives WM_QUIT.
    const bool noWindowFilter = !filter || filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
    if (q.quit && noWindowFilter && (!types || (types & QS_POSTMESSAGE))) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(q.quitCode);
        out->time = static_cast<DWORD>(now);
        // The flag is the message, so clearing it makes one PostQuitMessage yield one WM_QUIT. A
        // peek without removal keeps reporting it.
        if (remove) q.quit = false;
        return Fetch::Quit;
    }
    // Timer messages are made here from the timer's record when someone asks. However late the
    // thread is, a timer gives one message and not one for each missed tick.
    if (!types || (types & QS_TIMER)) {
        Timer* best = nullptr;
        for (Timer& t : q.timers) {
            if (t.due > now) continue;
            MSG probe{};
            probe.hwnd = t.hwnd;
            probe.message = WM_TIMER;
            if (!filterMatches(probe, filter, minMsg, maxMsg)) continue;
            // The timer overdue the longest wins, and the first in the list wins a tie. With now =
            // 120 and timers due at 100 and 90, the second is taken; if its interval is 50 it is
            // next due at 170, not 140.
            if (!best || t.due < best->due) best = &t;
        }
        if (best) {
            *out = MSG{};
            out->hwnd = best->hwnd;
            out->message = WM_TIMER;
            out->wParam = best->id;
            // The procedure travels in lParam. dispatchImpl compares it with the live timers
            // before calling it, since the timer may be gone by then.
            out->lParam = reinterpret_cast<LPARAM>(best->proc);
            out->time = static_cast<DWORD>(now);
            // Windows does not catch up on missed ticks: the next one is a full interval away.
            if (remove) best->due = now + best->interval;
            return Fetch::Got;
        }
    }
    return Fetch::None;
}

// UINT64_MAX stands for no timer, which the waits read as no deadline and messageQueueNextTimerMs
// turns into -1.
uint64_t nextTimerDueLocked(const MessageQueue& q) {
    uint64_t next = UINT64_MAX;
    for (const Timer& t : q.timers) next = std::min(next, t.due);
    return next;
}

// Sleeps until something is queued for this thread, a message arrives from another process, or the
// deadline (real time): the message is taken here, with no other thread to wake first. Where it can,
// the wait is the receive itself. False when there is no socket to watch.
bool waitOnSocket(std::unique_lock<std::mutex>& lock, MessageQueue& q, uint64_t deadlineMs) {
    // Called and left with `lock` held, though it is released during the wait. True does not mean
    // that a message came, only that a wait took place, so callers loop and look at the queue
    // again.
    if (!ipcSocketOpen()) return false;
    if (q.kickFd < 0) q.kickFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (q.kickFd < 0) return false;
    // A kick written for an earlier wait may still be in the eventfd. Left there, it would end the
    // coming poll at once.
    if (q.kicked) {
        uint64_t value;
        (void)::read(q.kickFd, &value, sizeof value);
        q.kicked = false;
    }
    q.kickArmed = true;  // before the socket is read: what it brings for this thread kicks the wait
    const int kick = q.kickFd;
    const uint64_t now = clockNowMs();
    // ipcReceive is given no deadline, so a wait that must end soon goes to poll, which has a
    // timeout. A timer due in 300 ms rules the receive out; one due in 5000 ms, or none at all,
    // permits it.
    const bool mayReceive = deadlineMs == UINT64_MAX || (deadlineMs > now && deadlineMs - now >= 1000);
    // Other threads need this lock to queue something and to kick this one, so it cannot be held
    // across the wait.
    lock.unlock();
    const SocketWait w = ipcBeginSocketWait(mayReceive, false);
    if (w.kind == SocketWaitKind::Receive) {
        lock.lock();
        // Something queued since the caller looked took the kick already: no wait then.
        const bool wait = q.kickArmed;
        // Tells wakeSocketWaiterLocked which wake-up works: a thread inside the receive is reached
        // by ipcWakeReceiver, not through the eventfd.
        q.receiving = wait;
        lock.unlock();
        if (wait) ipcReceive();
        lock.lock();
        q.kickArmed = false;
        q.receiving = false;
        lock.unlock();
        // Each wait that began with a kind other than None is closed by one ipcEndSocketWait,
        // called without the lock.
        ipcEndSocketWait();
    } else if (w.kind != SocketWaitKind::None) {
        // In the Poll kind this thread watches the socket itself; in the remaining kind it watches
        // the hand-over descriptor instead.
        const int third = w.kind == SocketWaitKind::Poll ? w.sock : w.handOverFd;
        pollfd fds[3] = {{kick, POLLIN, 0}, {w.stopFd, POLLIN, 0}, {third, POLLIN, 0}};
        // -1 waits without end and 0 only looks. Otherwise one poll lasts at most 1000 ms, which
        // also keeps the cast to int in range: with 3500 ms left it returns after 1000, and the
        // caller's loop starts the next wait.
        const int timeout = deadlineMs == UINT64_MAX ? -1
                            : deadlineMs <= now
                                ? 0
                                : static_cast<int>(std::min<uint64_t>(deadlineMs - now, 1000));
        ::poll(fds, 3, timeout);
        // Awake already: what this thread takes from the socket for itself needs no kick.
        lock.lock();
        q.kickArmed = false;
        lock.unlock();
        ipcEndSocketWait();
    }
    lock.lock();
    // Needed for the None kind, which passes through neither branch above and would otherwise
    // leave the kick armed.
    q.kickArmed = false;
    return true;  // the socket closed meanwhile: the caller looks again
}

// A wait in the queue; on the display's thread the display runs its own events meanwhile.
// `socket`: only the queue ends the wait (no objects), so it may watch the socket itself.
void waitInQueue(std::unique_lock<std::mutex>& lock, uint64_t deadlineMs, DWORD pollRealMs = 0,
                 bool socket = false) {
    // Picks one of three ways to sleep: the display's event loop, the process's socket, or the
    // condition shared by all waiters. Called and left with `lock` held, but it is released in
    // between, so anything read from the queue before the call is stale afterwards.
    WindowObserver* o = windowObserver();
    if (o && o->runsEventsOnThisThread()) {
        // The display's handlers may post or send messages, which takes this lock.
        lock.unlock();
        const SocketWait w = socket ? ipcBeginSocketWait(false, true) : SocketWait{};
        // Runs only when this thread does not watch the socket during the wait; otherwise the
        // socket wait begun above covers it.
        if (w.kind == SocketWaitKind::None) ipcBeforeBlocking();
        if (w.kind != SocketWaitKind::None) {
            // The display's descriptor watches the socket too (a closed one leaves it by itself).
            std::lock_guard<std::mutex> g(waitMutex());
            MessageQueue& q = currentQueueLocked();
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = w.sock;
            if (q.pollFd >= 0) ::epoll_ctl(q.pollFd, EPOLL_CTL_ADD, w.sock, &ev);
        }
        o->waitForEvents(deadlineMs);
        if (w.kind != SocketWaitKind::None) ipcEndSocketWait();
        lock.lock();
        return;
    }
    // The virtual clock wakes waiters through the condition only.
    if (socket && !kivo::win::testing::virtualClockInstalled() &&
        waitOnSocket(lock, currentQueueLocked(), deadlineMs))
        return;
    waitForNotifyUntil(lock, deadlineMs, pollRealMs);
}

// Handles one message sent to this thread, if there is one. Called and returns with `lock` held.
bool handleOneSent(std::unique_lock<std::mutex>& lock, MessageQueue& q) {
    // The item leaves the queue before it is handled, so a handler that waits in turn does not
    // meet it again. True also tells the caller that the lock was released and the queue must be
    // looked at afresh.
    if (q.sent.empty()) return false;
    std::shared_ptr<SentItem> item = q.sent.front();
    q.sent.pop_front();
    updateWakeFdLocked(q);
    lock.unlock();
    handleSentItem(item);
    lock.lock();
    return true;
}

// What the queue holds at this moment, seen before or not. `newBits`, in contrast, records only
// what arrived since the thread last looked.
DWORD currentBitsLocked(const MessageQueue& q) {
    DWORD bits = 0;
    for (const MSG& m : q.posted) bits |= messageQueueBits(m.message) | QS_ALLPOSTMESSAGE;
    if (!q.sent.empty()) bits |= QS_SENDMESSAGE;
    if (q.quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (anyTimerDueLocked(q, clockNowMs())) bits |= QS_TIMER;
    return bits;
}

// Null and -1 are filters in their own right, not handles. Anything else must name a window of
// this process, as findWindowLocked knows no others.
bool isBadWindowFilter(HWND filter) {
    if (!filter || filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return false;
    std::lock_guard<std::mutex> lock(waitMutex());
    return !findWindowLocked(filter);
}

// Returns -1 for a bad argument, FALSE for WM_QUIT and TRUE for any other message. Messages sent
// by other threads are handled inside this call and are never returned to the caller.
BOOL getMessageImpl(LPMSG msg, HWND filter, UINT minMsg, UINT maxMsg) {
    if (!msg) {
        SetLastError(ERROR_NOACCESS);
        return -1;
    }
    if (isBadWindowFilter(filter)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    std::unique_lock<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    for (;;) {
        // Refreshed on each turn, because queueHungLocked measures a thread's silence from this
        // moment.
        q.lastLookMs = clockNowMs();
        // Sent messages go first, and `continue` empties that list before a posted message is
        // considered.
        if (handleOneSent(lock, q)) continue;
        Fetch f = fetchLocked(q, msg, filter, minMsg, maxMsg, PM_REMOVE);
        if (f != Fetch::None) {
            // Everything queued so far now counts as seen, even messages that the filter passed
            // over. WaitMessage and a plain MsgWait sleep until something newer arrives.
            q.newBits = 0;
            updateWakeFdLocked(q);
            t_lastMessageTime = static_cast<LONG>(msg->time);
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        q.newBits = 0;
        // A thread asleep in its queue is idle, not hung, however long it sleeps.
        q.waiting = true;
        waitInQueue(lock, nextTimerDueLocked(q), 0, true);
        q.waiting = false;
    }
}

BOOL peekMessageImpl(LPMSG msg, HWND filter, UINT minMsg, UINT maxMsg, UINT flags) {
    if (!msg) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Brings in what other processes have already sent, so that this look can find it. It comes
    // before the lock is taken.
    ipcTakeArrived();
    std::unique_lock<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    const DWORD types = flags >> 16;
    q.lastLookMs = clockNowMs();
    // A caller that names kinds of message without QS_SENDMESSAGE leaves sent messages queued, and
    // their senders waiting.
    if (!types || (types & QS_SENDMESSAGE)) {
        while (handleOneSent(lock, q)) {
        }
    }
    Fetch f = fetchLocked(q, msg, filter, minMsg, maxMsg, flags);
    q.newBits = 0;
    // The handlers run above may have taken long; without this second mark their time would count
    // as silence.
    q.lastLookMs = clockNowMs();
    updateWakeFdLocked(q);
    if (f == Fetch::None) return FALSE;
    t_lastMessageTime = static_cast<LONG>(msg->time);
    return TRUE;
}

// True for a live timer of this thread with that procedure (DispatchMessage calls only those).
bool isLiveTimerProc(HWND h, UINT_PTR id, LPARAM proc) {
    // WM_TIMER can also be posted by hand with any value in lParam. Window, id and procedure must
    // all match a timer of this thread before that value is called as a function.
    std::lock_guard<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    for (const Timer& t : q.timers)
        if (t.hwnd == h && t.id == id && reinterpret_cast<LPARAM>(t.proc) == proc) return true;
    return false;
}

// A timer message with a live procedure goes to that procedure, and anything else to the window.
// lPrivate holds the sending process's id, so a WM_TIMER from another process never has its lParam
// called here: an address from there means nothing in this process.
LRESULT dispatchImpl(const MSG* msg, bool unicode) {
    if (!msg) {
        SetLastError(ERROR_NOACCESS);
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam && !msg->lPrivate &&
        isLiveTimerProc(msg->hwnd, msg->wParam, msg->lParam)) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam,
                                                 static_cast<DWORD>(clockNowMs()));
        return 0;
    }
    // Thread messages have no procedure to go to. They are dropped here with no error set.
    if (!msg->hwnd) return 0;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        auto w = findWindowLocked(msg->hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window's procedure runs only on the thread that owns the window.
        if (w->threadId != currentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    return deliverToWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam, unicode, msg->lPrivate,
                           nullptr);
}

// Copies UTF-8 text into a caller's buffer of `size` chars, cut at a character boundary.
int copyTextOut(const std::string& text, char* buffer, size_t size) {
    // Returns the number of bytes without the terminator. The cut steps back over UTF-8
    // continuation bytes: for 6E C3 A9 and a size of 3, n starts at 2, the byte there is A9, so n
    // becomes 1 and only 6E is copied. A null or empty buffer gives 0 and is not written.
    if (!buffer || size == 0) return 0;
    size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// The wide form counts wchar_t units, so a size of 10 holds at most 9 of them and the terminator.
int copyTextOut(const std::wstring& text, wchar_t* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    size_t n = std::min(text.size(), size - 1);
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

// The message carries no window, so a null or -1 filter finds it and a window filter does not. A
// thread gets its queue on the first call that needs one; before that the post fails with
// ERROR_INVALID_THREAD_ID.
BOOL postThreadImpl(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (carriesPointer(msg, lParam)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(waitMutex());
    auto q = queueOfThreadLocked(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    MSG m{};
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(clockNowMs());
    q->posted.push_back(m);
    signalQueueLocked(*q, messageQueueBits(msg) | QS_ALLPOSTMESSAGE);
    return TRUE;
}

// Four routes: no window posts to the calling thread, HWND_BROADCAST to all processes, a window of
// this process to its thread's queue, and any other window to its process as a record. Success
// means queued or handed over, not handled.
BOOL postImpl(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (carriesPointer(msg, lParam)) {
        // The pointer would outlive the call, as on Windows.
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    if (!h) return postThreadImpl(currentThreadId(), msg, wParam, lParam);
    if (h == HWND_BROADCAST) {
        // Every top-level window of every process, as on Windows; each process posts to its own.
        std::vector<HWND> targets;
        {
            std::lock_guard<std::mutex> lock(waitMutex());
            for (auto& [value, w] : state().windows)
                if (!w->parent && !w->messageOnly) targets.push_back(w->handle);
            // Collecting and posting share one hold of the lock, so no window in the list can
            // vanish in between.
            for (HWND t : targets) postLocalLocked(t, msg, wParam, lParam, 0);
        }
        // A process that cannot be reached does not make the broadcast fail; the results of these
        // calls are not looked at.
        for (DWORD pid : liveForeignProcesses())
            ipcSendRecord(pid, WireKind::Broadcast, HWND_BROADCAST, msg, wParam, lParam, 1);
        return TRUE;
    }
    DWORD pid = pidOfHandle(h);
    if (pid == selfPid()) {
        std::lock_guard<std::mutex> lock(waitMutex());
        if (!postLocalLocked(h, msg, wParam, lParam, 0)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return TRUE;
    }
    // Checked before anything is sent, so that an unknown handle gives an invalid-handle error and
    // not a transport error.
    WindowInfo info;
    if (isSpecialHandle(h) || !foreignWindowInfo(h, &info, true)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    DWORD err = ipcSendRecord(pid, WireKind::Post, h, msg, wParam, lParam);
    if (err) {
        SetLastError(err);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// True for a message whose lParam is an address that is good only while the sender waits. A zero
// lParam passes: WM_SETTINGCHANGE may be posted with 0 but not with a string. A new message with a
// pointer in lParam has to be added here, or posts would let it through.
bool carriesPointer(UINT msg, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
        case WM_NCCREATE:
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETMINMAXINFO:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_COPYDATA:
        case WM_NOTIFY:
        case WM_NCCALCSIZE:
        case WM_SETTINGCHANGE:
        case WM_DEVICECHANGE:
            return lParam != 0;
        default:
            return false;
    }
}

// The object is never deleted, so thread-local queue holders that end late in the process can
// still use it. The mask on nextLow yields a multiple of 16 below 0x40000000.
WinState& state() {
    static WinState* s = [] {
        auto* st = new WinState;
        st->pid = static_cast<DWORD>(::getpid());
        st->startTime = processStartTime(st->pid);
        // A random start keeps a reused pid from naming an old process's windows.
        st->nextLow = (static_cast<uint32_t>(clockNowNs()) ^ (st->pid * 2654435761u)) & 0x3FFFFFF0u;
        return st;
    }();
    return *s;
}

DWORD selfPid() {
    static const DWORD pid = static_cast<DWORD>(::getpid());
    return pid;
}

uint64_t selfStartTime() {
    static const uint64_t t = processStartTime(selfPid());
    return t;
}

// Null for a handle of another process as well as for a window that is gone. The shared pointer
// keeps the Window object alive after the lock is released, though the window may by then be out
// of the table.
std::shared_ptr<Window> findWindowLocked(HWND h) {
    if (pidOfHandle(h) != selfPid()) return nullptr;
    WinState& st = state();
    auto it = st.windows.find(reinterpret_cast<uintptr_t>(h));
    return it == st.windows.end() ? nullptr : it->second;
}

std::shared_ptr<MessageQueue> queueOfThreadLocked(DWORD threadId) {
    WinState& st = state();
    auto it = st.queues.find(threadId);
    return it == st.queues.end() ? nullptr : it->second;
}

// Creates the queue on first use and puts it both in the shared table, where other threads find
// it, and in the thread's holder, whose destructor ends it. The reference stays good until the
// calling thread exits.
MessageQueue& currentQueueLocked() {
    if (!t_queue.queue) {
        auto q = std::make_shared<MessageQueue>();
        q->threadId = currentThreadId();
        q->lastLookMs = clockNowMs();
        state().queues[q->threadId] = q;
        t_queue.queue = q;
    }
    return *t_queue.queue;
}

// The order of the tests matters. WM_MOUSEMOVE lies inside the mouse range, so it has to be
// recognised before the range turns the rest into QS_MOUSEBUTTON. Whatever no test claims counts
// as an ordinary posted message.
DWORD messageQueueBits(UINT msg) {
    if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) return QS_KEY;
    if (msg == WM_MOUSEMOVE) return QS_MOUSEMOVE;
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) return QS_MOUSEBUTTON;
    if (msg == WM_HOTKEY) return QS_HOTKEY;
    if (msg == WM_TIMER) return QS_TIMER;
    return QS_POSTMESSAGE;
}

bool anyTimerDueLocked(const MessageQueue& q, uint64_t now) {
    for (const Timer& t : q.timers)
        if (t.due <= now) return true;
    return false;
}

// Keeps the eventfd readable exactly while there is work, for a thread that watches it in a loop
// of its own. It compares the queue with wakeSignalled, so repeated calls neither add to the
// counter nor read an empty one. Call it after each change to the queue.
void updateWakeFdLocked(MessageQueue& q) {
    if (q.wakeFd < 0) return;
    bool work = !q.posted.empty() || !q.sent.empty() || q.quit || anyTimerDueLocked(q, clockNowMs());
    if (work && !q.wakeSignalled) {
        uint64_t one = 1;
        // The flag is set only if the write succeeded, so that the next call tries again.
        if (::write(q.wakeFd, &one, sizeof one) == sizeof one) q.wakeSignalled = true;
    } else if (!work && q.wakeSignalled) {
        uint64_t value;
        (void)::read(q.wakeFd, &value, sizeof value);
        q.wakeSignalled = false;
    }
}

// Call this after the item is in the queue: updateWakeFdLocked judges by the queue's contents, and
// a waiter that wakes looks there too.
void signalQueueLocked(MessageQueue& q, DWORD bits) {
    q.newBits |= bits;
    updateWakeFdLocked(q);
    wakeSocketWaiterLocked(q);
    notifyWaiters();
}

// Wakes a thread that is in waitOnSocket or about to enter it. Disarming first makes it one kick
// for each wait, however many messages follow. `kicked` remembers that the eventfd holds a count,
// which the next wait reads off.
void wakeSocketWaiterLocked(MessageQueue& q) {
    if (q.kickArmed) {
        q.kickArmed = false;
        if (q.receiving) {
            ipcWakeReceiver();
        } else {
            uint64_t one = 1;
            if (::write(q.kickFd, &one, sizeof one) == sizeof one) q.kicked = true;
        }
    }
}

// A queue whose thread has ended counts as hung, and a waiting one does not. Otherwise more than
// 5000 ms must have passed since the last look: with a look at 10000, the queue is not hung at
// 15000 but is at 15001.
bool queueHungLocked(const MessageQueue& q) {
    return !q.alive || (!q.waiting && clockNowMs() - q.lastLookMs > 5000);
}

// Returns false without setting an error; that is left to the caller. senderPid goes into
// lPrivate, where dispatchImpl finds it, and is 0 for a post from this process.
bool postLocalLocked(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, DWORD senderPid) {
    auto w = findWindowLocked(h);
    if (!w) return false;
    auto q = queueOfThreadLocked(w->threadId);
    if (!q) return false;
    MSG m{};
    m.hwnd = h;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(clockNowMs());
    m.lPrivate = senderPid;
    q->posted.push_back(m);
    signalQueueLocked(*q, messageQueueBits(msg) | QS_ALLPOSTMESSAGE);
    return true;
}

// The first answer wins. If a handler calls ReplyMessage(5) and later returns 0, the second call
// here finds `done` set and the sender still gets 5. Must be called without the wait lock.
void completeSentItem(const std::shared_ptr<SentItem>& item, LRESULT result, DWORD error) {
    std::function<void(LRESULT, DWORD)> done;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        if (!item->done) {
            item->result = result;
            item->error = error;
            item->done = true;
        }
        // Moving onDone out under the lock lets only one caller have it, and running it after the
        // lock is released lets it take locks of its own.
        if (!item->completed) {
            item->completed = true;
            done = std::move(item->onDone);
        }
        result = item->result;
        error = item->error;
    }
    // The answer to another process goes first: its sender waits for nothing else, and the wake-ups
    // of this process's waiters would only delay it.
    if (done) done(result, error);
    notifyWaiters();
}

// Runs a queued item on the receiving thread, either a task or a message for a window, and
// completes it in every case, since a sender may be blocked until then. Data that came with the
// item is turned back into the pointer the window procedure expects.
void handleSentItem(const std::shared_ptr<SentItem>& item) {
    LRESULT r = 0;
    DWORD error = 0;
    if (item->task) {
        ContextScope scope(item->senderPid, item);
        r = item->task();
    } else {
        bool alive;
        {
            std::lock_guard<std::mutex> lock(waitMutex());
            // The window may have gone while the item was queued. Checked here, the sender gets an
            // error and not a plain 0 that looks like an answer.
            alive = findWindowLocked(item->hwnd) != nullptr;
        }
        if (!alive) {
            error = ERROR_INVALID_WINDOW_HANDLE;
        } else {
            LPARAM lParam = item->lParam;
            COPYDATASTRUCT cds{};
            switch (item->payloadKind) {
                case PayloadKind::CopyData:
                    // The payload is 8 bytes of dwData followed by the data: 13 bytes give cbData
                    // = 5. lpData points into the item, so the receiver may use it only until its
                    // procedure returns.
                    if (item->payload.size() >= sizeof(uint64_t)) {
                        uint64_t data;
                        std::memcpy(&data, item->payload.data(), sizeof data);
                        cds.dwData = static_cast<ULONG_PTR>(data);
                        cds.cbData = static_cast<DWORD>(item->payload.size() - sizeof data);
                        cds.lpData = cds.cbData ? item->payload.data() + sizeof data : nullptr;
                        lParam = reinterpret_cast<LPARAM>(&cds);
                    }
                    break;
                case PayloadKind::Text:
                    // The text has no terminator in the payload, and the window procedure expects
                    // a C string.
                    item->payload.push_back('\0');
                    lParam = reinterpret_cast<LPARAM>(item->payload.data());
                    break;
                case PayloadKind::Record:
                    lParam = reinterpret_cast<LPARAM>(item->payload.data());
                    break;
                case PayloadKind::None:
                    break;
            }
            // Data that came with the message is this process's own copy: only the raw values
            // of a message from another process are foreign.
            DWORD sender = item->payloadKind == PayloadKind::Record ? 0 : item->senderPid;
            r = deliverToWindow(item->hwnd, item->msg, item->wParam, lParam, item->unicode, sender, item);
        }
    }
    completeSentItem(item, r, error);
}

// Waits for an answer and meanwhile handles what others send to this thread. Without that, two
// threads sending to each other would block for good. deadlineMs follows the program's clock and
// realLimitMs the steady clock, with 0 for no limit. False means out of time; true can also mean
// that the target's queue ended, so callers check item->done.
bool waitForSentItem(std::unique_lock<std::mutex>& lock, const std::shared_ptr<SentItem>& item,
                     uint64_t deadlineMs, uint64_t realLimitMs,
                     const std::shared_ptr<MessageQueue>& targetQueue) {
    MessageQueue& mine = currentQueueLocked();
    const auto realStart = std::chrono::steady_clock::now();
    while (!item->done) {
        if (handleOneSent(lock, mine)) continue;
        if (targetQueue && !targetQueue->alive) break;
        if (realLimitMs) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - realStart);
            if (static_cast<uint64_t>(spent.count()) >= realLimitMs) return false;
        }
        mine.waiting = true;
        bool inTime;
        if (WindowObserver* o = windowObserver(); o && o->runsEventsOnThisThread()) {
            // The receiver may need the display (a box it raises is shown by this thread).
            ipcBeforeBlocking();
            // The receiver may need this lock to take the message, and events run here may need it
            // too.
            lock.unlock();
            o->waitForEventsWhileSending(deadlineMs);
            lock.lock();
            inTime = deadlineMs == UINT64_MAX || clockNowMs() < deadlineMs;
        } else if (!targetQueue && !kivo::win::testing::virtualClockInstalled()) {
            // The answer comes on the socket: taken by this thread itself, one wake-up.
            uint64_t until = deadlineMs;
            // The nearer limit counts: of 20000 ms with 1500 spent, 18500 are left to wait, or
            // less if the deadline comes sooner.
            if (realLimitMs) {
                auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - realStart);
                until = std::min(until, clockNowMs() + realLimitMs - static_cast<uint64_t>(spent.count()));
            }
            if (!waitOnSocket(lock, mine, until)) waitForNotifyUntil(lock, until, realLimitMs ? 50 : 0);
            inTime = deadlineMs == UINT64_MAX || clockNowMs() < deadlineMs;
        } else {
            inTime = waitForNotifyUntil(lock, deadlineMs, realLimitMs ? 50 : 0);
        }
        mine.waiting = false;
        // An answer that arrives just as the time runs out still counts.
        if (!inTime && !item->done) return false;
    }
    return true;
}

// Bridges a caller and a window that differ in character set, for WM_SETTEXT and WM_GETTEXT. Other
// messages pass with lParam untouched. A window without a procedure gets the default one of its
// own character set.
LRESULT callProcedure(WNDPROC proc, bool procUnicode, HWND h, UINT msg, WPARAM wParam, LPARAM lParam,
                      bool callerUnicode) {
    if (!proc)
        return procUnicode ? DefWindowProcW(h, msg, wParam, lParam) : DefWindowProcA(h, msg, wParam, lParam);
    if (procUnicode == callerUnicode || !lParam) return proc(h, msg, wParam, lParam);
    switch (msg) {
        case WM_SETTEXT: {
            if (callerUnicode) {
                // The converted text lives only until the procedure returns, so the receiver has
                // to copy what it wants to keep.
                std::string s = toUtf8(reinterpret_cast<const wchar_t*>(lParam));
                return proc(h, msg, wParam, reinterpret_cast<LPARAM>(s.c_str()));
            }
            std::wstring s = toWide(reinterpret_cast<const char*>(lParam));
            return proc(h, msg, wParam, reinterpret_cast<LPARAM>(s.c_str()));
        }
        case WM_GETTEXT: {
            if (wParam == 0) return 0;
            if (callerUnicode) {
                // Four bytes for each requested character, the longest UTF-8 form, and one more: a
                // request for 10 gives the procedure 41 bytes.
                std::vector<char> buf(wParam * 4 + 1, '\0');
                LRESULT n = proc(h, msg, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
                // The returned length is not relied on. In a buffer of 41, -1 puts the terminator
                // at index 0 and 100 puts it at index 40, so the conversion stops inside the
                // buffer.
                buf[std::min<size_t>(static_cast<size_t>(std::max<LRESULT>(n, 0)), buf.size() - 1)] = '\0';
                return copyTextOut(toWide(buf.data()), reinterpret_cast<wchar_t*>(lParam), wParam);
            }
            // Each wide character yields at least one byte of UTF-8, so wParam + 1 of them are
            // enough to fill the caller's buffer. copyTextOut then cuts the result to size.
            std::vector<wchar_t> buf(wParam + 1, L'\0');
            LRESULT n = proc(h, msg, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
            buf[std::min<size_t>(static_cast<size_t>(std::max<LRESULT>(n, 0)), buf.size() - 1)] = L'\0';
            return copyTextOut(toUtf8(buf.data()), reinterpret_cast<char*>(lParam), wParam);
        }
        default:
            return proc(h, msg, wParam, lParam);
    }
}

// The last step for both dispatched and sent messages. Procedure and character set are copied
// under the lock and used after it is released, because the procedure may call any function here
// that takes the lock. For a missing window it sets the error and returns 0.
LRESULT deliverToWindow(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool callerUnicode, DWORD senderPid,
                        const std::shared_ptr<SentItem>& sentItem) {
    WNDPROC proc;
    bool procUnicode;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        auto w = findWindowLocked(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = w->proc;
        procUnicode = w->unicode;
    }
    // Before the procedure runs, so that the focus record is already up to date when the procedure
    // asks for it.
    if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) noteFocusMessage(h, msg, wParam);
    ContextScope scope(senderPid, sentItem);
    return callProcedure(proc, procUnicode, h, msg, wParam, lParam, callerUnicode);
}

// Queues the task like a sent message and returns without waiting. It runs when the window's
// thread next handles sent messages, even if the caller is that thread. On false the task has not
// been queued and will not run.
bool runOnWindowThread(HWND h, std::function<LRESULT()> task) {
    std::lock_guard<std::mutex> lock(waitMutex());
    auto w = findWindowLocked(h);
    if (!w) return false;
    auto q = queueOfThreadLocked(w->threadId);
    if (!q) return false;
    auto item = std::make_shared<SentItem>();
    item->hwnd = h;
    item->task = std::move(task);
    q->sent.push_back(item);
    signalQueueLocked(*q, QS_SENDMESSAGE);
    return true;
}

// Routes a send by its target: broadcast, another process, the caller's own thread, or another
// thread of this process. The result alone cannot show failure, since 0 is a valid answer; `*ok`
// does, and the last error then gives the reason.
LRESULT sendMessageInternal(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode, UINT flags,
                            UINT timeoutMs, bool* ok) {
    *ok = false;
    const uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : clockNowMs() + timeoutMs;
    // timeoutMs plays no part in a broadcast: the call passes UINT64_MAX where a single send
    // passes its deadline. The local windows' result stands unless some process answers
    // BROADCAST_QUERY_DENY.
    if (h == HWND_BROADCAST) {
        *ok = true;
        LRESULT r = broadcastToLocalWindows(msg, wParam, lParam);
        for (DWORD pid : liveForeignProcesses()) {
            LRESULT other = 0;
            if (ipcSendAndWait(pid, WireKind::Broadcast, HWND_BROADCAST, msg, wParam, lParam, 0,
                               std::string(), UINT64_MAX, 20000, &other) &&
                other == BROADCAST_QUERY_DENY)
                r = BROADCAST_QUERY_DENY;
        }
        return r;
    }
    DWORD pid = pidOfHandle(h);
    if (pid != selfPid()) {
        WindowInfo info;
        // As a post does, a send takes the list's word of the last moment: a dead process's socket
        // refuses it, and a window it no longer has is answered for. The caption is looked up anew.
        if (isSpecialHandle(h) || !foreignWindowInfo(h, &info, msg != WM_GETTEXT)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The message is not sent at all, because the caller's buffer address means nothing in the
        // other process.
        if (msg == WM_GETTEXT) {
            // Another process's caption comes from its list, as GetWindowText gives it.
            *ok = true;
            if (!lParam || !wParam) return 0;
            if (unicode) return copyTextOut(toWide(info.text), reinterpret_cast<wchar_t*>(lParam), wParam);
            return copyTextOut(info.text, reinterpret_cast<char*>(lParam), wParam);
        }
        std::string payload;
        uint32_t payloadKind = 0;
        // Packs the structure as 8 bytes of dwData followed by its data, so cbData = 5 makes 13
        // bytes. handleSentItem takes it apart in the same order; change the two together.
        if (msg == WM_COPYDATA && lParam) {
            auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            uint64_t data = cds->dwData;
            payload.assign(reinterpret_cast<const char*>(&data), sizeof data);
            if (cds->cbData && cds->lpData)
                payload.append(static_cast<const char*>(cds->lpData), cds->cbData);
            payloadKind = static_cast<uint32_t>(PayloadKind::CopyData);
        } else if (msg == WM_SETTEXT && lParam) {
            // Text crosses between processes as UTF-8 whichever function sent it; the A form's
            // bytes go as they are.
            payload = unicode ? toUtf8(reinterpret_cast<const wchar_t*>(lParam))
                              : std::string(reinterpret_cast<const char*>(lParam));
            payloadKind = static_cast<uint32_t>(PayloadKind::Text);
        }
        LRESULT result = 0;
        // Bit 0 says to give up on a hung receiver, and the payload kind starts at bit 8: kind 2
        // with the abort flag gives 0x201.
        uint32_t wireFlags = (flags & SMTO_ABORTIFHUNG ? 1u : 0u) | (payloadKind << 8);
        if (!ipcSendAndWait(pid, WireKind::Send, h, msg, wParam, lParam, wireFlags, payload, deadline, 0,
                            &result))
            return 0;
        *ok = true;
        return result;
    }
    std::unique_lock<std::mutex> lock(waitMutex());
    auto w = findWindowLocked(h);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Called directly, since a queued item would leave the thread waiting for itself. The lock is
    // released first because deliverToWindow takes it again.
    if (w->threadId == currentThreadId()) {
        lock.unlock();
        *ok = true;
        return deliverToWindow(h, msg, wParam, lParam, unicode, 0, nullptr);
    }
    auto q = queueOfThreadLocked(w->threadId);
    // Tested before anything is queued, so a send refused for a hung thread leaves nothing behind
    // for that thread to handle later.
    if (!q || ((flags & SMTO_ABORTIFHUNG) && queueHungLocked(*q))) {
        SetLastError(q ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto item = std::make_shared<SentItem>();
    item->hwnd = h;
    item->msg = msg;
    item->wParam = wParam;
    item->lParam = lParam;
    item->unicode = unicode;
    // The lock has been held since the window was looked up, so its thread cannot take the queue
    // down before the item is in it.
    q->sent.push_back(item);
    signalQueueLocked(*q, QS_SENDMESSAGE);
    if (!waitForSentItem(lock, item, deadline, 0, q)) {
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    // An item not done here means that the receiver's queue ended first. That is reported like a
    // window that no longer exists.
    if (!item->done || item->error) {
        SetLastError(item->done ? item->error : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    *ok = true;
    return item->result;
}

}  // namespace kivo::win::detail

using namespace kivo::win;
using namespace kivo::win::detail;

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return postImpl(hWnd, Msg, wParam, lParam);
}
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return postImpl(hWnd, Msg, wParam, lParam);
}
BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return postThreadImpl(idThread, Msg, wParam, lParam);
}
BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return postThreadImpl(idThread, Msg, wParam, lParam);
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    bool ok;
    return sendMessageInternal(hWnd, Msg, wParam, lParam, false, 0, INFINITE, &ok);
}
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    bool ok;
    return sendMessageInternal(hWnd, Msg, wParam, lParam, true, 0, INFINITE, &ok);
}

// The return value says whether the message was answered, and *lpdwResult holds the answer. On
// failure it is set to 0, so the caller does not read an old value.
static LRESULT sendTimeoutImpl(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                               PDWORD_PTR lpdwResult, bool unicode) {
    bool ok;
    LRESULT r = sendMessageInternal(hWnd, Msg, wParam, lParam, unicode, fuFlags, uTimeout, &ok);
    if (lpdwResult) *lpdwResult = ok ? static_cast<DWORD_PTR>(r) : 0;
    if (!ok) return 0;
    return 1;
}
LRESULT WINAPI SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                   UINT uTimeout, PDWORD_PTR lpdwResult) {
    return sendTimeoutImpl(hWnd, Msg, wParam, lParam, fuFlags, uTimeout, lpdwResult, false);
}
LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                   UINT uTimeout, PDWORD_PTR lpdwResult) {
    return sendTimeoutImpl(hWnd, Msg, wParam, lParam, fuFlags, uTimeout, lpdwResult, true);
}

// Like a send that does not wait, except on the window's own thread, where the procedure runs
// before this returns. For another thread the item goes on the sent list, ahead of posted
// messages, and its result is read by no one.
static BOOL sendNotifyImpl(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, bool unicode) {
    DWORD pid = pidOfHandle(hWnd);
    if (pid != selfPid() && carriesPointer(Msg, lParam)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    if (pid != selfPid()) {
        WindowInfo info;
        if (isSpecialHandle(hWnd) || !foreignWindowInfo(hWnd, &info, true)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        DWORD err = ipcSendRecord(pid, WireKind::SendNotify, hWnd, Msg, wParam, lParam);
        if (err) SetLastError(err);
        return err ? FALSE : TRUE;
    }
    std::unique_lock<std::mutex> lock(waitMutex());
    auto w = findWindowLocked(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->threadId == currentThreadId()) {
        lock.unlock();
        deliverToWindow(hWnd, Msg, wParam, lParam, unicode, 0, nullptr);
        return TRUE;
    }
    auto q = queueOfThreadLocked(w->threadId);
    if (!q) return FALSE;
    auto item = std::make_shared<SentItem>();
    item->hwnd = hWnd;
    item->msg = Msg;
    item->wParam = wParam;
    item->lParam = lParam;
    item->unicode = unicode;
    q->sent.push_back(item);
    signalQueueLocked(*q, QS_SENDMESSAGE);
    return TRUE;
}
BOOL WINAPI SendNotifyMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return sendNotifyImpl(hWnd, Msg, wParam, lParam, false);
}
BOOL WINAPI SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return sendNotifyImpl(hWnd, Msg, wParam, lParam, true);
}

// Frees the sender while the handler goes on working; the value the handler returns later is
// ignored. FALSE outside a message sent from another thread, or when the answer has already been
// given.
BOOL WINAPI ReplyMessage(LRESULT lResult) {
    if (!t_context || !t_context->sent) return FALSE;
    std::shared_ptr<SentItem> item = t_context->sent;
    {
        // The block ends the lock before completeSentItem, which takes the same mutex.
        std::lock_guard<std::mutex> lock(waitMutex());
        if (item->done) return FALSE;
    }
    completeSentItem(item, lResult, 0);
    return TRUE;
}

// True also inside a task queued by runOnWindowThread, as that runs with its item in the context.
BOOL WINAPI InSendMessage() {
    return t_context && t_context->sent ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    return getMessageImpl(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    return getMessageImpl(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}
BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    return peekMessageImpl(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}
BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    return peekMessageImpl(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}

// TRUE means that the message was a key message, not that a character came of it. The character
// message is a copy of the key message with a new number and wParam, so window, lParam and time
// stay those of the key.
BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    if (!lpMsg) return FALSE;
    UINT m = lpMsg->message;
    if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
        WPARAM ch = characterOfKey(lpMsg->wParam);
        if (ch) {
            std::lock_guard<std::mutex> lock(waitMutex());
            MessageQueue& q = currentQueueLocked();
            MSG c = *lpMsg;
            c.message = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
            c.wParam = ch;
            // The character comes next, before anything posted after the key.
            q.posted.push_front(c);
            signalQueueLocked(q, QS_KEY);
        }
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    return dispatchImpl(lpMsg, false);
}
LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
    return dispatchImpl(lpMsg, true);
}

// Only input that arrived since the last look ends the wait. A message that PeekMessage saw and
// left in the queue does not, because the peek cleared newBits.
BOOL WINAPI WaitMessage() {
    std::unique_lock<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    for (;;) {
        q.lastLookMs = clockNowMs();
        if ((q.newBits & QS_ALLINPUT) || anyTimerDueLocked(q, q.lastLookMs)) {
            q.newBits = 0;
            return TRUE;
        }
        q.waiting = true;
        waitInQueue(lock, nextTimerDueLocked(q), 0, true);
        q.waiting = false;
    }
}

// The high word tells what is in the queue, the low word what arrived since the last look. If a
// posted message stays in the queue, a first call asking for QS_POSTMESSAGE reports it in both
// words and a second only in the high one, since the bits asked for are cleared.
DWORD WINAPI GetQueueStatus(UINT flags) {
    std::lock_guard<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    DWORD current = currentBitsLocked(q) & flags;
    DWORD changed = q.newBits & flags;
    q.newBits &= ~flags;
    return (current << 16) | changed;
}

// Waits for kernel objects and queue input together. Input is reported as index nCount, one past
// the last handle, which is why nCount must stay below MAXIMUM_WAIT_OBJECTS.
DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                         DWORD dwWakeMask, DWORD dwFlags) {
    if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount && !pHandles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    DWORD poll = 0;
    for (DWORD i = 0; i < nCount; ++i) {
        auto o = lookupHandle(pHandles[i]);
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        DWORD p = o->pollIntervalMs();
        // The shortest interval that any object asks for applies to the whole wait, and 0 means
        // none is needed: 0, 50 and 20 give 20.
        if (p && (!poll || p < poll)) poll = p;
        objects.push_back(std::move(o));
    }
    const bool waitAll = (dwFlags & MWMO_WAITALL) != 0;
    const bool anyInput = (dwFlags & MWMO_INPUTAVAILABLE) != 0;
    const DWORD tid = currentThreadId();
    const uint64_t deadline = dwMilliseconds == INFINITE ? UINT64_MAX : clockNowMs() + dwMilliseconds;
    std::unique_lock<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    for (;;) {
        const uint64_t now = clockNowMs();
        // By default only input that arrived since the last look counts; MWMO_INPUTAVAILABLE also
        // counts what was seen and left. Neither clears newBits, so the thread has to look at its
        // queue before it waits again.
        DWORD bits = anyInput ? currentBitsLocked(q) : q.newBits;
        if (anyTimerDueLocked(q, now)) bits |= QS_TIMER;
        const bool input = (bits & dwWakeMask) != 0;
        // Objects are taken through tryTakeObjects: a mutex shared with another process can be
        // taken there between a check and a take, and wait-all must give back what it took.
        if (waitAll) {
            // Wait-all needs input as well as every object, so the objects are not touched until
            // input is there. With no handles, input alone does not end the wait and WAIT_OBJECT_0
            // comes at once.
            if (input || nCount == 0) {
                DWORD r = nCount ? tryTakeObjects(objects, true, tid) : WAIT_OBJECT_0;
                if (r != WAIT_TIMEOUT) return r;
            }
        } else {
            // Objects go before input: when both are ready, the object's index is returned and the
            // input is found by the next call.
            DWORD r = nCount ? tryTakeObjects(objects, false, tid) : WAIT_TIMEOUT;
            if (r != WAIT_TIMEOUT) return r;
            if (input) return WAIT_OBJECT_0 + nCount;
        }
        // Tested after the attempt, so a timeout of 0 still checks everything once.
        if (now >= deadline) return WAIT_TIMEOUT;
        uint64_t wake = deadline;
        // Without QS_TIMER in the mask a due timer would not end the wait, so there is no point in
        // waking for it.
        if (dwWakeMask & QS_TIMER) wake = std::min(wake, nextTimerDueLocked(q));
        q.waitMask = dwWakeMask;
        q.waiting = true;
        waitInQueue(lock, wake, poll, nCount == 0);
        q.waiting = false;
        q.waitMask = 0;
    }
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                       DWORD dwMilliseconds, DWORD dwWakeMask) {
    return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask,
                                       fWaitAll ? MWMO_WAITALL : 0);
}

// Sets a flag and queues no message, so posted messages are fetched before WM_QUIT even if they
// arrive after this call. A second call before the quit is taken replaces the exit code.
VOID WINAPI PostQuitMessage(int nExitCode) {
    std::lock_guard<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    q.quit = true;
    q.quitCode = nExitCode;
    signalQueueLocked(q, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

LONG WINAPI GetMessageTime() {
    return t_lastMessageTime;
}
DWORD WINAPI GetMessagePos() {
    return 0;
}

namespace kivo::win {

// An epoll descriptor over the queue's eventfd and, once the thread has waited in its queue, the
// process's socket: readable also while a message from another process waits to be taken, which the
// next PeekMessage takes.
int messageQueueWakeFd() {
    // Both descriptors are made once for each thread and belong to its queue, which closes them
    // when the thread ends; the caller must only watch the result. If epoll cannot be set up, the
    // plain eventfd is returned.
    int fd;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        MessageQueue& q = currentQueueLocked();
        if (q.wakeFd < 0) {
            q.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            q.wakeSignalled = false;
            // Messages may have been queued before the descriptor existed; this makes it readable
            // for them at once.
            updateWakeFdLocked(q);
        }
        if (q.pollFd < 0 && q.wakeFd >= 0) {
            q.pollFd = ::epoll_create1(EPOLL_CLOEXEC);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = q.wakeFd;
            if (q.pollFd >= 0) ::epoll_ctl(q.pollFd, EPOLL_CTL_ADD, q.wakeFd, &ev);
        }
        fd = q.pollFd >= 0 ? q.pollFd : q.wakeFd;
    }
    // Outside the wait lock: the watcher's start and stop take their own lock first.
    wakeTimerWatcher();
    return fd;
}

// Made for a poll timeout: -1 without timers, 0 for one already due, else the milliseconds left,
// capped to fit an int. Due at 1500 with the clock at 1200 gives 300.
int messageQueueNextTimerMs() {
    std::lock_guard<std::mutex> lock(waitMutex());
    MessageQueue& q = currentQueueLocked();
    uint64_t next = nextTimerDueLocked(q);
    if (next == UINT64_MAX) return -1;
    uint64_t now = clockNowMs();
    return next <= now ? 0 : static_cast<int>(std::min<uint64_t>(next - now, 0x7FFFFFFF));
}

bool currentMessageFromOtherProcess() {
    return t_context && t_context->senderPid != 0;
}

// Gives this process's own id for local messages and also outside any message, so 0 is not a
// result that callers need to handle.
DWORD currentMessageSenderProcessId() {
    return t_context && t_context->senderPid ? t_context->senderPid : selfPid();
}

}  // namespace kivo::win

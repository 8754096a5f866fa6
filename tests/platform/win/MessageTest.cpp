// Message queues within one process: order, filters, quitting, sending between threads, nested loops.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "win/clock.h"
#include "win/error.h"
#include "win/input_keys.h"
#include "win/sync.h"
#include "win/window.h"

namespace {

// Window procedures append here without a lock, so only handlers that run on the test's own thread
// may use it. SetUp empties it, which lets a test compare the whole vector.
std::vector<UINT> g_log;

LRESULT CALLBACK plainProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Windows' own messages, such as those sent while a window is created, lie below WM_USER and
    // stay out of the log.
    if (msg >= WM_USER) g_log.push_back(msg);
    return DefWindowProcA(h, msg, wParam, lParam);
}

class MessageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_log.clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "QueueForm";
        ASSERT_TRUE(RegisterClassA(&wc));
    }
    void TearDown() override {
        kivo::win::testing::resetWindows();
        // Only some tests install the virtual clock. Left in place, it would keep time-outs in
        // later tests from running on real time.
        if (kivo::win::testing::virtualClockInstalled()) kivo::win::testing::removeVirtualClock();
    }
    // The window belongs to the calling thread, so its posted messages land in that thread's
    // queue. A failed creation comes back as null, unchecked.
    static HWND make(const char* cls = "QueueForm") {
        return CreateWindowExA(0, cls, "Q", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    }
};

// The zero time-out makes poll report the state of this moment. An error condition on the
// descriptor counts as readable too.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST_F(MessageTest, PostedMessagesKeepTheirOrderAndFiltersSelect) {
    HWND a = make();
    HWND b = make();
    // lParam carries i: a gets 1, 3 up to 9999 and b gets 0, 2 up to 9998, so a lost or swapped
    // message breaks the counting below.
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageA(i % 2 ? a : b, WM_USER + 1, 0, i));
    // The values -1 and -2 cannot occur among the numbered posts, so each identifies its message
    // on its own.
    ASSERT_TRUE(PostMessageA(b, WM_APP, 0, -1));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 2, 0, -2));
    MSG m;
    // A range filter skips ahead; PM_NOREMOVE leaves the message where it was.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    EXPECT_EQ(m.lParam, -1);
    ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread messages only
    EXPECT_EQ(m.lParam, -2);
    EXPECT_EQ(m.hwnd, nullptr);
    int nextA = 1, nextB = 0;
    // The window filter takes the odd numbers only. The last one is 9999, which leaves nextA at
    // 10001.
    while (PeekMessageA(&m, a, 0, 0, PM_REMOVE)) {
        ASSERT_EQ(m.lParam, nextA);
        nextA += 2;
    }
    EXPECT_EQ(nextA, 10001);
    // The range leaves the WM_APP message behind. It must still come out afterwards, which shows
    // that the earlier PM_NOREMOVE did not take it.
    while (PeekMessageA(&m, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE)) {
        ASSERT_EQ(m.lParam, nextB);
        nextB += 2;
    }
    EXPECT_EQ(nextB, 10000);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_APP));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(kivo::win::messageFromOtherProcess(m));
}

TEST_F(MessageTest, QuitComesAfterPostedMessagesAndNeverToAWindowFilter) {
    HWND h = make();
    // The quit request is a state of the thread, not an entry in the queue, so a message posted
    // after it still comes out first.
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageA(h, WM_USER + 3, 0, 0));
    MSG m;
    // Passes if the peek takes anything but WM_QUIT; the next check pins down which message it
    // was.
    EXPECT_FALSE(PeekMessageA(&m, h, 0, 0, PM_REMOVE) && m.message == WM_QUIT);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
    EXPECT_FALSE(PeekMessageA(&m, h, 0, 0, PM_REMOVE));
    // A range filter does not hold WM_QUIT back.
    EXPECT_EQ(GetMessageA(&m, nullptr, WM_USER, WM_USER), FALSE);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    // GetMessageA used up the quit request when it returned FALSE, so no second WM_QUIT follows.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // GetMessageA has three outcomes: a filter handle that names no window gives -1. That is why
    // the message loops test for > 0 and not for non-zero.
    EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234)), 0, 0), -1);
}

TEST_F(MessageTest, PostingToMissingTargetsFails) {
    HWND h = make();
    ASSERT_TRUE(DestroyWindow(h));
    // Cleared first, so that the code read below must come from the failing post.
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0u, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    // A result of 0 could also be a handler's answer, so the last error has to tell. It held
    // ERROR_INVALID_THREAD_ID until now, so the change shows that this call set it.
    EXPECT_EQ(SendMessageA(h, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// A window on its own thread that runs a message loop; the loop ends at WM_QUIT.
class WindowThread {
  public:
    // Returns only when the thread has created its window, so hwnd() can be used at once. The
    // promise is a local that the thread reaches by reference.
    explicit WindowThread(WNDPROC proc) {
        std::promise<HWND> made;
        // Started in the body, after all members are initialised. From the initialiser list, the
        // later default of threadId_ could overwrite the value the thread stored.
        thread_ = std::thread([&made, proc, this] {
            // Shared by all instances, so each thread registers a class name of its own and two
            // live objects can have different procedures.
            static std::atomic<int> n{0};
            std::string cls = "ThreadForm" + std::to_string(n++);
            WNDCLASSA wc{};
            wc.lpfnWndProc = proc;
            wc.lpszClassName = cls.c_str();
            RegisterClassA(&wc);
            HWND h = CreateWindowExA(0, cls.c_str(), "T", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            // Must come before set_value: the constructor's wait on the future is what makes this
            // value visible to the destructor.
            threadId_ = GetCurrentThreadId();
            made.set_value(h);
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
        });
        hwnd_ = made.get_future().get();
    }
    ~WindowThread() {
        // WM_QUIT ends the thread's loop, but only once its current handler returns. A test that
        // blocks a handler must release it before this runs, or join waits forever.
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

  private:
    std::thread thread_;
    HWND hwnd_ = nullptr;
    DWORD threadId_ = 0;
};

// The window that pingProcA forwards to, and likewise below for pingProcB. Both are set before the
// first send, because the window threads read them without a lock.
HWND g_peerOfA = nullptr;
HWND g_peerOfB = nullptr;

LRESULT CALLBACK pingProcA(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The first query makes this thread a sender itself while its own caller still waits, which
    // sets up the circular wait between the two threads.
    if (msg == WM_USER + 10) return SendMessageA(g_peerOfA, WM_USER + 11, 0, lParam) + 1;
    // The extra 1000 shows in the answer whether the message came from another thread: 5 gives
    // 1010 then, and 10 on a direct call.
    if (msg == WM_USER + 11) return lParam * 2 + (InSendMessage() ? 1000 : 0);
    return DefWindowProcA(h, msg, wParam, lParam);
}
LRESULT CALLBACK pingProcB(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 10) return SendMessageA(g_peerOfB, WM_USER + 11, 0, lParam) + 1;
    if (msg == WM_USER + 11) return lParam * 2 + (InSendMessage() ? 1000 : 0);
    return DefWindowProcA(h, msg, wParam, lParam);
}

TEST_F(MessageTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    WindowThread a(pingProcA);
    WindowThread b(pingProcB);
    g_peerOfA = b.hwnd();
    g_peerOfB = a.hwnd();
    // Both send at once; each handles the other's message while it waits for its own answer.
    std::vector<std::thread> senders;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        senders.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) {
                // Alternating targets keep both windows busy at once. If a thread did not handle
                // incoming sends while waiting in SendMessageA, a and b would wait for each other
                // forever.
                HWND target = (i + k) % 2 ? a.hwnd() : b.hwnd();
                // For k = 3 the peer answers 3 * 2 + 1000 and the forwarding handler adds 1,
                // giving 1007. All 8 * 50 sends must match to reach 400.
                if (SendMessageA(target, WM_USER + 10, 0, k) == k * 2 + 1000 + 1) ++good;
            }
        });
    }
    for (auto& t : senders) t.join();
    EXPECT_EQ(good.load(), 400);
    // Sent to the calling thread's own window: a direct call, not "in send".
    HWND mine = make();
    g_peerOfA = mine;
    WNDCLASSA wc{};
    wc.lpfnWndProc = pingProcA;
    wc.lpszClassName = "PingHere";
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND here = make("PingHere");
    EXPECT_EQ(SendMessageA(here, WM_USER + 11, 0, 4), 8);
}

// Points to a local of the running test. A promise hands out its future only once, so WM_USER + 20
// may be handled once per promise.
std::promise<void>* g_release = nullptr;
// Counts deliveries, including those whose sender has already given up.
std::atomic<int> g_hungHandled{0};
std::atomic<bool> g_inHung{false};

LRESULT CALLBACK hungProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 20) {
        // Busy: the thread stops reading its queue until the test lets it go.
        g_inHung = true;
        g_release->get_future().wait();
        return 1;
    }
    if (msg == WM_USER + 21) {
        ++g_hungHandled;
        return 5;
    }
    return DefWindowProcA(h, msg, wParam, lParam);
}

TEST_F(MessageTest, SendMessageTimeoutToAHungWindow) {
    // Time-outs then follow advanceVirtualClock, so the hang limit of several seconds needs no
    // real waiting.
    kivo::win::testing::installVirtualClock();
    std::promise<void> release;
    g_release = &release;
    g_hungHandled = 0;
    {
        WindowThread busy(hungProc);
        // Posted, not sent: a send would block the test inside the handler it has to release.
        ASSERT_TRUE(PostMessageA(busy.hwnd(), WM_USER + 20, 0, 0));
        while (!g_inHung) std::this_thread::yield();
        // The time-out runs on the one clock: another thread moves it on.
        std::atomic<bool> sending{true};
        std::thread ticker([&] {
            // Each round moves the clock 20 ms on for about 2 ms of real time, so the limit of 100
            // ms is reached after about five rounds.
            while (sending) {
                kivo::win::testing::advanceVirtualClock(20);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        // Starts at 9, so the 0 expected after the time-out proves that the failed call wrote to
        // it.
        DWORD_PTR result = 9;
        EXPECT_EQ(SendMessageTimeoutA(busy.hwnd(), WM_USER + 21, 0, 0, SMTO_NORMAL, 100, &result), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
        EXPECT_EQ(result, 0u);
        sending = false;
        ticker.join();
        // Not reading its queue for over five seconds makes the thread hung: fail at once.
        kivo::win::testing::advanceVirtualClock(6000);
        // With INFINITE no time limit can end this call, so its return can only come from the
        // hung-thread check.
        EXPECT_EQ(SendMessageTimeoutA(busy.hwnd(), WM_USER + 21, 0, 0, SMTO_ABORTIFHUNG, INFINITE, &result),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
        // Must come before the next send, which has no time limit, and before the end of the
        // block, where the destructor joins the thread.
        release.set_value();
        // The timed-out message is still delivered, later; its answer goes nowhere.
        EXPECT_EQ(SendMessageTimeoutA(busy.hwnd(), WM_USER + 21, 0, 0, SMTO_NORMAL, INFINITE, &result), 1);
        EXPECT_EQ(result, 5u);
        // The timed-out message and the last one. The send refused because the thread was hung was
        // never delivered, otherwise this would be 3.
        EXPECT_EQ(g_hungHandled.load(), 2);
    }
    // Cleared after the block has joined the window thread, which reads it.
    g_release = nullptr;
}

std::promise<void>* g_afterReply = nullptr;

LRESULT CALLBACK replyingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 30) {
        EXPECT_TRUE(InSendMessage());
        // The sender gets 77 here, so the 0 returned below reaches nobody. A message can be
        // answered once, hence the refusal of 78.
        ReplyMessage(77);
        EXPECT_FALSE(ReplyMessage(78));
        // The sender already has its answer while this handler goes on.
        g_afterReply->get_future().wait();
        return 0;
    }
    return DefWindowProcA(h, msg, wParam, lParam);
}

TEST_F(MessageTest, ReplyMessageReleasesTheSenderEarly) {
    std::promise<void> after;
    g_afterReply = &after;
    WindowThread t(replyingProc);
    // The handler waits for a promise that is set only after this call returns, so without the
    // early reply the test would never get past this line.
    EXPECT_EQ(SendMessageA(t.hwnd(), WM_USER + 30, 0, 0), 77);
    after.set_value();
    EXPECT_FALSE(InSendMessage());
}

// Is 1 only while the nested loop runs, so the check in the handler of WM_USER + 41 proves that
// this loop dispatched it and not the outer one.
int g_nestedDepth = 0;

LRESULT CALLBACK modalProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_USER + 40: {
            // A modal loop inside a handler, ended by a message that arrives later.
            ++g_nestedDepth;
            g_log.push_back(msg);
            // WM_USER + 43 is already waiting, so the queue now holds 43, 41. Handling 41 then
            // adds 42 at the end.
            PostMessageA(h, WM_USER + 41, 0, 0);
            MSG m;
            // The test has already asked to quit, but posted messages go first. The loop therefore
            // meets WM_USER + 42 before WM_QUIT and leaves the latter for the outer loop.
            while (GetMessageA(&m, nullptr, 0, 0) > 0) {
                if (m.message == WM_USER + 42) break;
                DispatchMessageA(&m);
            }
            // The loop takes WM_USER + 42 without dispatching it, so no procedure logs it and it
            // is entered by hand.
            g_log.push_back(WM_USER + 42);
            --g_nestedDepth;
            return 0;
        }
        case WM_USER + 41:
            g_log.push_back(msg);
            EXPECT_EQ(g_nestedDepth, 1);
            PostMessageA(h, WM_USER + 42, 0, 0);
            return 0;
        default:
            return plainProc(h, msg, wParam, lParam);
    }
}

TEST_F(MessageTest, NestedModalLoopInsideAHandler) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = modalProc;
    wc.lpszClassName = "ModalForm";
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND h = make("ModalForm");
    ASSERT_TRUE(PostMessageA(h, WM_USER + 40, 0, 0));
    ASSERT_TRUE(PostMessageA(h, WM_USER + 43, 0, 0));
    PostQuitMessage(0);
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    // 43 was queued before the modal loop began, so the nested loop handled it first.
    EXPECT_EQ(g_log, (std::vector<UINT>{WM_USER + 40, WM_USER + 43, WM_USER + 41, WM_USER + 42}));
    EXPECT_EQ(g_nestedDepth, 0);
}

TEST_F(MessageTest, MsgWaitWakesForObjectsAndForNewInputOnly) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);  // auto-reset

    HWND h = make();
    std::thread poster([h] { PostMessageA(h, WM_USER + 50, 0, 0); });
    // With one handle, the result one past the last handle index means that input arrived, not
    // that an object was signalled.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_TIMER), WAIT_TIMEOUT);  // not in the mask
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    // Looked at: no longer new, unless any input is asked for.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
    HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xBAD0));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &bogus, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    CloseHandle(event);
}

TEST_F(MessageTest, WakeDescriptorIsReadableExactlyWhileThereIsWork) {
    kivo::win::testing::installVirtualClock();
    int fd = kivo::win::messageQueueWakeFd();
    ASSERT_GE(fd, 0);
    // The descriptor stays the same for the thread, so an event loop can register it once.
    EXPECT_EQ(kivo::win::messageQueueWakeFd(), fd);
    EXPECT_FALSE(readable(fd));
    HWND h = make();
    std::thread poster([h] { PostMessageA(h, WM_USER + 60, 0, 0); });
    // Joined first, so the post is complete and a single look without waiting is enough.
    poster.join();
    EXPECT_TRUE(readable(fd));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(readable(fd));
    // A timer coming due wakes the descriptor with nobody reading the queue.
    ASSERT_TRUE(SetTimer(h, 1, 100, nullptr));
    EXPECT_EQ(kivo::win::messageQueueNextTimerMs(), 100);
    EXPECT_FALSE(readable(fd));
    kivo::win::testing::advanceVirtualClock(100);
    pollfd p{fd, POLLIN, 0};
    // Waits up to ten real seconds, unlike readable, so a wake that comes slightly late still
    // passes.
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    // The timer repeats, but its next due time is another 100 virtual ms away and the clock stands
    // still.
    EXPECT_FALSE(readable(fd));
}

VOID CALLBACK countingTimerProc(HWND, UINT, UINT_PTR, DWORD) {
    g_log.push_back(WM_TIMER);
}

TEST_F(MessageTest, TranslateAndDispatchKeepToTheirRules) {
    HWND h = make();
    MSG key{};
    key.hwnd = h;
    key.message = WM_KEYDOWN;
    key.wParam = 'A';
    // Queued before the key is translated, yet WM_CHAR must come out first: a translated character
    // goes ahead of posted messages.
    ASSERT_TRUE(PostMessageA(h, WM_USER + 70, 0, 0));
    EXPECT_TRUE(TranslateMessage(&key));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_CHAR));
    // The virtual key code is the capital letter; with no Shift held it becomes the small one.
    EXPECT_EQ(m.wParam, static_cast<WPARAM>('a'));
    key.message = WM_COMMAND;
    EXPECT_FALSE(TranslateMessage(&key));
    // A WM_TIMER with a procedure that is no live timer never calls through its lParam.
    MSG fake{};
    fake.hwnd = h;
    fake.message = WM_TIMER;
    fake.wParam = 5;
    fake.lParam = reinterpret_cast<LPARAM>(countingTimerProc);
    DispatchMessageA(&fake);
    // plainProc does not log WM_TIMER, since it is below WM_USER, so such an entry could only come
    // from countingTimerProc.
    EXPECT_TRUE(g_log.empty() || g_log.back() != static_cast<UINT>(WM_TIMER));
}

TEST_F(MessageTest, WaitMessageAndQueueStatusSeeNewInput) {
    HWND h = make();
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
    std::thread poster([h] { PostMessageA(h, WM_USER + 80, 0, 0); });
    EXPECT_TRUE(WaitMessage());
    poster.join();
    // Posted after WaitMessage has returned, so there is new input for the status check whatever
    // the wait did to the flags.
    ASSERT_TRUE(PostMessageA(h, WM_USER + 81, 0, 0));
    // High word: what is there; low word: what arrived since the last look.
    EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), (QS_POSTMESSAGE << 16) | QS_POSTMESSAGE);
    EXPECT_EQ(GetQueueStatus(QS_POSTMESSAGE), QS_POSTMESSAGE << 16);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
}

TEST_F(MessageTest, EachSendersPostsStayInOrderUnderLoad) {
    HWND h = make();
    constexpr int kSenders = 4, kEach = 2500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([h, s] {
            // wParam names the sender and lParam is its running number. Only the order within one
            // sender is fixed; the four streams may mix freely.
            for (int i = 0; i < kEach; ++i) PostMessageA(h, WM_USER + 90, static_cast<WPARAM>(s), i);
        });
    std::vector<int> next(kSenders, 0);
    int total = 0;
    MSG m;
    while (total < kSenders * kEach) {
        if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            // With no handles this waits for input alone. The limit of one second means that a
            // missed wake-up only delays the loop, which then looks again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
            continue;
        }
        ASSERT_EQ(m.message, static_cast<UINT>(WM_USER + 90));
        ASSERT_EQ(m.lParam, next[m.wParam]) << "sender " << m.wParam;
        ++next[m.wParam];
        ++total;
    }
    for (auto& t : senders) t.join();
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace

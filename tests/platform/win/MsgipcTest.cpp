// Windows and messages between real processes: lookups, posting, sending, order, garbage, death.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kivotest/TestEnv.h"
#include "win/error.h"
#include "win/files.h"
#include "win/input_keys.h"
#include "win/window.h"

extern char** environ;

namespace {

constexpr UINT kPeerReady = WM_USER + 100;
constexpr UINT kEchoPost = WM_USER + 1;
constexpr UINT kEchoReply = WM_USER + 2;
constexpr UINT kSendQuery = WM_USER + 3;
constexpr UINT kOrderItem = WM_USER + 4;
constexpr UINT kOrderDone = WM_USER + 5;
constexpr UINT kFlood = WM_USER + 6;
constexpr UINT kFloodItem = WM_USER + 7;
constexpr UINT kSendBack = WM_USER + 8;
constexpr UINT kSendBackQuery = WM_USER + 9;
constexpr UINT kHang = WM_USER + 10;
constexpr UINT kHotKeySeen = WM_USER + 11;
constexpr UINT kPowerSeen = WM_USER + 12;
constexpr UINT kDeviceSeen = WM_USER + 13;
constexpr UINT kMakeWindow = WM_USER + 14;
constexpr UINT kDestroyWindow = WM_USER + 15;
const GUID kCaptureCategory = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr int kOrderCount = 10000;

bool g_sendBackFromOther = false;

LRESULT CALLBACK testProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kSendBackQuery) {
        g_sendBackFromOther = kivo::win::currentMessageFromOtherProcess();
        return lParam * 10;
    }
    return DefWindowProcA(h, msg, wParam, lParam);
}

struct Peer {
    pid_t pid = -1;
    HWND hwnd = nullptr;
    UINT registered = 0;
};

class MsgIpcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = testProc;
        wc.lpszClassName = "KivoTestClass";
        ASSERT_TRUE(RegisterClassA(&wc));
        test_ = CreateWindowExA(0, "KivoTestClass", "Test Side", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_TRUE(test_);
    }

    void TearDown() override {
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        kivo::win::testing::resetWindows();
    }

    Peer startPeer(const std::string& caption, const std::string& options = "") {
        Peer p;
        std::string program = kivo::test::testProgram("win_msg_peer");
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(test_)));
        std::vector<std::string> args{program, hex, caption, options};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&p.pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return p;
        children_.push_back(p.pid);
        MSG ready;
        if (waitFor(kPeerReady, &ready)) {
            p.hwnd = reinterpret_cast<HWND>(ready.wParam);
            p.registered = static_cast<UINT>(ready.lParam);
        }
        return p;
    }

    // Pumps the queue until a message `msg` arrives (real time: generous bound, not a measurement).
    bool waitFor(UINT msg, MSG* out, int limitMs = 20000) {
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            pump();
            for (auto it = received_.begin(); it != received_.end(); ++it) {
                if (it->message == msg) {
                    *out = *it;
                    received_.erase(it);
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limitMs)) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }

    void pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            received_.push_back(m);
            DispatchMessageA(&m);
        }
    }

    int reap(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    HWND test_ = nullptr;
    std::deque<MSG> received_;
    std::vector<pid_t> children_;
};

TEST_F(MsgIpcTest, PeerWindowsAreFoundByClassAndCaptionWithTheSameHandle) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    // The handle that came in the message names the window that the lookup finds.
    EXPECT_EQ(FindWindowA("kivopeerclass", "PEER ONE"), p.hwnd);
    EXPECT_EQ(FindWindowA(nullptr, "Peer One"), p.hwnd);
    EXPECT_EQ(FindWindowA("KivoPeerClass", "Peer Two"), nullptr);
    EXPECT_TRUE(IsWindow(p.hwnd));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(p.hwnd, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(p.pid));
    char text[64];
    EXPECT_EQ(GetWindowTextA(p.hwnd, text, sizeof text), 8);
    EXPECT_STREQ(text, "Peer One");
    EXPECT_EQ(GetClassNameA(p.hwnd, text, sizeof text), 13);
    EXPECT_STREQ(text, "KivoPeerClass");
    // The message-only window is not a top-level window, but FindWindowEx(HWND_MESSAGE) lists it.
    EXPECT_EQ(FindWindowA(nullptr, "Peer Messages"), nullptr);
    HWND hidden = FindWindowExA(HWND_MESSAGE, nullptr, "KivoPeerClass", "Peer Messages");
    ASSERT_TRUE(hidden);
    EXPECT_NE(hidden, p.hwnd);
    int seen = 0;
    std::pair<HWND, int*> probe(p.hwnd, &seen);
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<std::pair<HWND, int*>*>(lp);
            if (h == s->first) ++*s->second;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&probe));
    EXPECT_EQ(seen, 1);
    // And the peer found us: it posted to our handle.
    EXPECT_EQ(FindWindowA("KIVOTESTCLASS", nullptr), test_);
}

TEST_F(MsgIpcTest, PostingAndSendingWorkInBothDirections) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    ASSERT_TRUE(PostMessageA(p.hwnd, kEchoPost, reinterpret_cast<WPARAM>(test_), 41));
    MSG reply;
    ASSERT_TRUE(waitFor(kEchoReply, &reply));
    EXPECT_EQ(reply.lParam, 42);
    EXPECT_EQ(reply.hwnd, test_);
    EXPECT_TRUE(kivo::win::messageFromOtherProcess(reply));
    EXPECT_EQ(reply.lPrivate, static_cast<DWORD>(p.pid));

    // The peer's procedure sees that the message came from another process.
    EXPECT_EQ(SendMessageA(p.hwnd, kSendQuery, 21, 0), 43);
    // A send whose handler sends back to us while we wait: we answer it during our own wait.
    EXPECT_EQ(SendMessageA(p.hwnd, kSendBack, reinterpret_cast<WPARAM>(test_), 5), 51);
    EXPECT_TRUE(g_sendBackFromOther);

    char data[] = "hello";
    COPYDATASTRUCT cds{7, 5, data};
    EXPECT_EQ(
        SendMessageA(p.hwnd, WM_COPYDATA, reinterpret_cast<WPARAM>(test_), reinterpret_cast<LPARAM>(&cds)),
        7005);

    // Posting a message whose parameter is a pointer fails, as on Windows.
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(p.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Nope")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
    char caption[8];
    EXPECT_EQ(SendMessageA(p.hwnd, WM_GETTEXT, sizeof caption, reinterpret_cast<LPARAM>(caption)), 7);
    EXPECT_STREQ(caption, "Peer On");

    ASSERT_TRUE(SetWindowTextA(p.hwnd, "Renamed Peer"));
    EXPECT_EQ(FindWindowA(nullptr, "renamed peer"), p.hwnd);
    EXPECT_EQ(FindWindowA(nullptr, "Peer One"), nullptr);

    // State changes of another process's window are carried out by its owner.
    EXPECT_FALSE(IsWindowVisible(p.hwnd));
    ShowWindow(p.hwnd, SW_SHOWNORMAL);
    EXPECT_EQ(SendMessageA(p.hwnd, kSendQuery, 0, 0), 1);  // the request went first, in order
    EXPECT_TRUE(IsWindowVisible(p.hwnd));
}

TEST_F(MsgIpcTest, TenThousandPostsArriveInOrderInBothDirections) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    for (int i = 0; i < kOrderCount; ++i) ASSERT_TRUE(PostMessageA(p.hwnd, kOrderItem, 0, i)) << i;
    MSG done;
    ASSERT_TRUE(waitFor(kOrderDone, &done));
    EXPECT_EQ(done.wParam, static_cast<WPARAM>(kOrderCount));
    EXPECT_EQ(done.lParam, 1);

    received_.clear();
    ASSERT_TRUE(PostMessageA(p.hwnd, kFlood, reinterpret_cast<WPARAM>(test_), 0));
    std::vector<LPARAM> got;
    auto start = std::chrono::steady_clock::now();
    while (got.size() < static_cast<size_t>(kOrderCount) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        MSG m;
        if (waitFor(kFloodItem, &m, 1000)) got.push_back(m.lParam);
    }
    ASSERT_EQ(got.size(), static_cast<size_t>(kOrderCount));
    for (int i = 0; i < kOrderCount; ++i) ASSERT_EQ(got[i], i);
}

// A post looks another process's window up in the list it read last while that list is unchanged:
// a window destroyed there is gone for the next post at once.
TEST_F(MsgIpcTest, APostToAWindowThatAnotherProcessDestroyedFails) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    HWND second = reinterpret_cast<HWND>(SendMessageA(p.hwnd, kMakeWindow, 0, 0));
    ASSERT_TRUE(second);
    EXPECT_TRUE(PostMessageA(second, WM_NULL, 0, 0));
    EXPECT_EQ(SendMessageA(p.hwnd, kDestroyWindow, reinterpret_cast<WPARAM>(second), 0), TRUE);
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(second, WM_NULL, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(PostMessageA(p.hwnd, WM_NULL, 0, 0));
    // A window made there since is found as well.
    HWND third = reinterpret_cast<HWND>(SendMessageA(p.hwnd, kMakeWindow, 0, 0));
    ASSERT_TRUE(third);
    EXPECT_TRUE(PostMessageA(third, WM_NULL, 0, 0));
}

// Each side keeps a socket connected to the other's: when one side opens its socket anew (a reset),
// both directions still arrive, each sender connecting again once the old socket refuses.
TEST_F(MsgIpcTest, PostsReachAProcessThatOpenedItsSocketAnew) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    MSG reply;
    ASSERT_TRUE(PostMessageA(p.hwnd, kEchoPost, reinterpret_cast<WPARAM>(test_), 1));
    ASSERT_TRUE(waitFor(kEchoReply, &reply));
    EXPECT_EQ(reply.lParam, 2);

    kivo::win::testing::resetWindows();
    received_.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = testProc;
    wc.lpszClassName = "KivoTestClass";
    RegisterClassA(&wc);
    test_ = CreateWindowExA(0, "KivoTestClass", "Test Again", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_TRUE(test_);
    for (LPARAM i = 10; i < 13; ++i) {
        ASSERT_TRUE(PostMessageA(p.hwnd, kEchoPost, reinterpret_cast<WPARAM>(test_), i));
        ASSERT_TRUE(waitFor(kEchoReply, &reply)) << i;
        EXPECT_EQ(reply.lParam, i + 1);
        EXPECT_EQ(reply.hwnd, test_);
    }
    EXPECT_EQ(SendMessageA(p.hwnd, kSendQuery, 4, 0), 9);
}

// A window thread of ours that waits on an event as well as its queue, while no other thread of ours
// looks at its queue: another process's message still reaches it, and a reset ends a thread's wait in
// its queue at once.
TEST_F(MsgIpcTest, MessagesReachAThreadWaitingOnAnObjectAndAResetEndsQueueWaits) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE echoed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND worker = nullptr;
    std::thread waiting([&] {
        worker = CreateWindowExA(0, "KivoTestClass", "Worker", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        SetEvent(ready);
        for (;;) {
            if (MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                if (m.message == kEchoReply && m.lParam == 8) SetEvent(echoed);
        }
        DestroyWindow(worker);
    });
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    ASSERT_TRUE(PostMessageA(p.hwnd, kEchoPost, reinterpret_cast<WPARAM>(worker), 7));
    EXPECT_EQ(WaitForSingleObject(echoed, 20000), WAIT_OBJECT_0);
    SetEvent(stop);
    waiting.join();

    std::atomic<DWORD> looper{0};
    std::thread looping([&] {
        HWND h = CreateWindowExA(0, "KivoTestClass", "Looper", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        looper = GetCurrentThreadId();
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
        DestroyWindow(h);
    });
    // The looper is in GetMessage, watching the socket, when the reset closes it (if it is not there yet,
    // the reset comes first and the test asks less, never a wrong answer).
    while (!looper) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kivo::win::testing::resetWindows();
    EXPECT_TRUE(PostThreadMessageA(looper, WM_QUIT, 0, 0));
    looping.join();
    for (HANDLE e : {stop, echoed, ready}) CloseHandle(e);
}

// A thread of ours with a window of `cls`, in a GetMessage loop until stopped.
struct Looper {
    std::string cls;
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<pid_t> tid{0};
    std::atomic<DWORD> threadId{0};
    std::thread thread;
    explicit Looper(const char* c, bool now = true) : cls(c) {
        if (now) start();
    }
    void start() {
        thread = std::thread([this] {
            HWND h = CreateWindowExA(0, cls.c_str(), "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            threadId = GetCurrentThreadId();
            tid = static_cast<pid_t>(::syscall(SYS_gettid));
            hwnd = h;
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
            DestroyWindow(h);
        });
        while (!hwnd) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        PostThreadMessageA(threadId, WM_QUIT, 0, 0);
        thread.join();
    }
};

// Blocks in the handler on the first echo until released; sets an event on the second.
HANDLE g_firstBusy = nullptr;
HANDLE g_firstRelease = nullptr;
HANDLE g_secondSeen = nullptr;

LRESULT CALLBACK twoThreadsProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kEchoReply && lParam == 2) {
        SetEvent(g_firstBusy);
        WaitForSingleObject(g_firstRelease, INFINITE);
        return 0;
    }
    if (msg == kEchoReply && lParam == 11) SetEvent(g_secondSeen);
    return DefWindowProcA(h, msg, wParam, lParam);
}

// Waits until a thread of ours sleeps in one of `calls` (from /proc: no guess at timing).
bool blockedIn(pid_t tid, std::initializer_list<long> calls) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        std::ifstream in(path);
        long nr = -1;
        if (in >> nr && std::find(calls.begin(), calls.end(), nr) != calls.end()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Two threads of ours wait in their queues: the first in the socket's receive, the second only on
// its queue meanwhile. When the first goes busy in its window procedure, the second watches the
// socket again and gets its own message from another process.
TEST_F(MsgIpcTest, AThreadThatLeftTheSocketToAnotherWatchesItAgainWhenThatOneGoesBusy) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    WNDCLASSA wc{};
    wc.lpfnWndProc = twoThreadsProc;
    wc.lpszClassName = "KivoTwoThreads";
    ASSERT_TRUE(RegisterClassA(&wc));
    g_firstBusy = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_firstRelease = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_secondSeen = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Looper first("KivoTwoThreads"), second("KivoTwoThreads", false);
    ASSERT_TRUE(blockedIn(first.tid, {SYS_recvmmsg}));
    second.start();
    ASSERT_TRUE(blockedIn(second.tid, {SYS_poll, SYS_ppoll}));
    ASSERT_TRUE(PostMessageA(p.hwnd, kEchoPost, reinterpret_cast<WPARAM>(first.hwnd.load()), 1));
    ASSERT_EQ(WaitForSingleObject(g_firstBusy, 20000), WAIT_OBJECT_0);
    ASSERT_TRUE(PostMessageA(p.hwnd, kEchoPost, reinterpret_cast<WPARAM>(second.hwnd.load()), 10));
    EXPECT_EQ(WaitForSingleObject(g_secondSeen, 20000), WAIT_OBJECT_0);
    SetEvent(g_firstRelease);
    first.stop();
    second.stop();
    for (HANDLE e : {g_firstBusy, g_firstRelease, g_secondSeen}) CloseHandle(e);
}

// While another thread of ours waits in the socket's receive, a thread's SendMessage to another
// process gets its answer: the receiving thread takes it and wakes the sender.
TEST_F(MsgIpcTest, ASendGetsItsAnswerWhenAnotherThreadWaitsInTheReceive) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    Looper receiving("KivoTestClass");
    ASSERT_TRUE(blockedIn(receiving.tid, {SYS_recvmmsg}));
    HANDLE answered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<LRESULT> answer{0};
    std::thread sender([&] {
        answer = SendMessageA(p.hwnd, kSendQuery, 5, 0);
        SetEvent(answered);
    });
    EXPECT_EQ(WaitForSingleObject(answered, 20000), WAIT_OBJECT_0);
    // A sender left waiting is let go by closing the socket.
    if (WaitForSingleObject(answered, 0) != WAIT_OBJECT_0) kivo::win::testing::resetWindows();
    sender.join();
    EXPECT_EQ(answer, 11);
    receiving.stop();
    CloseHandle(answered);
}

TEST_F(MsgIpcTest, MalformedDatagramsAreDroppedAndThePeerGoesOn) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    int sock = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = kivo::win::runtimeDirectory() + "/win-" + std::to_string(p.pid) + ".sock";
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    auto send = [&](const void* data, size_t size) {
        return ::sendto(sock, data, size, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    };
    unsigned char record[64] = {};
    std::memcpy(record, "KWM1", 4);  // the magic, little-endian
    record[4] = 1;                   // version
    record[6] = 1;                   // kind: post
    uint64_t target = reinterpret_cast<uintptr_t>(p.hwnd);
    std::memcpy(record + 16, &target, 8);
    uint32_t msg = WM_CLOSE;
    std::memcpy(record + 24, &msg, 4);
    EXPECT_EQ(send("x", 1), 1);       // too short
    EXPECT_EQ(send(record, 63), 63);  // one byte short
    unsigned char longer[80] = {};
    std::memcpy(longer, record, 64);
    EXPECT_EQ(send(longer, sizeof longer), 80);  // data without a length
    unsigned char badMagic[64];
    std::memcpy(badMagic, record, 64);
    badMagic[0] ^= 0xFF;
    EXPECT_EQ(send(badMagic, 64), 64);
    unsigned char badKind[64];
    std::memcpy(badKind, record, 64);
    badKind[6] = 99;
    EXPECT_EQ(send(badKind, 64), 64);
    unsigned char badTarget[64];
    std::memcpy(badTarget, record, 64);
    uint64_t nobody = target + 12345;
    std::memcpy(badTarget + 16, &nobody, 8);
    EXPECT_EQ(send(badTarget, 64), 64);
    unsigned char reply[64];
    std::memcpy(reply, record, 64);
    reply[6] = 4;  // a reply nobody asked for
    EXPECT_EQ(send(reply, 64), 64);
    // Well-formed, but a pointer into our memory: delivered, it would crash the peer's procedure.
    for (uint16_t kind : {uint16_t{1}, uint16_t{2}}) {
        unsigned char pointer[64];
        std::memcpy(pointer, record, 64);
        std::memcpy(pointer + 6, &kind, 2);
        uint32_t setText = WM_SETTEXT;
        std::memcpy(pointer + 24, &setText, 4);
        int64_t bogus = 0x10;
        std::memcpy(pointer + 40, &bogus, 8);
        EXPECT_EQ(send(pointer, 64), 64);
    }
    ::close(sock);
    // Still alive and answering; none of the garbage closed it.
    EXPECT_EQ(SendMessageA(p.hwnd, kSendQuery, 1, 0), 3);
    EXPECT_TRUE(IsWindow(p.hwnd));
    int status;
    EXPECT_EQ(::waitpid(p.pid, &status, WNOHANG), 0);
}

TEST_F(MsgIpcTest, SendTimeoutToABusyPeerFailsWithTimeout) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    DWORD_PTR result = 77;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutA(p.hwnd, kHang, 0, 0, SMTO_NORMAL, 100, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    // Once the peer is free again it answers as before.
    EXPECT_EQ(SendMessageTimeoutA(p.hwnd, kSendQuery, 2, 0, SMTO_NORMAL, 20000, &result), 1);
    EXPECT_EQ(result, 5u);
}

TEST_F(MsgIpcTest, AKilledPeersWindowsVanish) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    ASSERT_EQ(FindWindowA("KivoPeerClass", "Peer One"), p.hwnd);
    ASSERT_EQ(::kill(p.pid, SIGKILL), 0);
    // Not reaped yet: a zombie owns no windows either.
    for (int i = 0; i < 200 && IsWindow(p.hwnd); ++i) usleep(10 * 1000);
    EXPECT_FALSE(IsWindow(p.hwnd));
    EXPECT_EQ(FindWindowA("KivoPeerClass", "Peer One"), nullptr);
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, nullptr, "KivoPeerClass", nullptr), nullptr);
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(p.hwnd, kEchoPost, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageA(p.hwnd, kSendQuery, 1, 0), 0);
    reap(p.pid);
    EXPECT_EQ(FindWindowA("KivoPeerClass", nullptr), nullptr);
}

TEST_F(MsgIpcTest, ASenderWaitingOnAPeerThatDiesGetsAnAnswer) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    std::thread killer([pid = p.pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(pid, SIGKILL);
    });
    SetLastError(0);
    EXPECT_EQ(SendMessageA(p.hwnd, kHang, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    killer.join();
}

TEST_F(MsgIpcTest, CloseFromAnotherProcessEndsThePeer) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    ASSERT_TRUE(PostMessageA(p.hwnd, WM_CLOSE, 0, 0));
    EXPECT_EQ(reap(p.pid), 3);
    EXPECT_FALSE(IsWindow(p.hwnd));
}

TEST_F(MsgIpcTest, HotKeyOfAnotherProcessConflictsAndReachesIt) {
    Peer p = startPeer("Peer One", "h");
    ASSERT_TRUE(p.hwnd);
    SetLastError(0);
    EXPECT_FALSE(RegisterHotKey(test_, 1, MOD_CONTROL, 'H'));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
    EXPECT_TRUE(RegisterHotKey(test_, 2, MOD_CONTROL | MOD_SHIFT, 'H'));
    ASSERT_TRUE(kivo::win::testing::pressHotKey(MOD_CONTROL, 'H'));
    MSG seen;
    ASSERT_TRUE(waitFor(kHotKeySeen, &seen));
    EXPECT_EQ(seen.wParam, 0xF01u);
    EXPECT_EQ(seen.lParam, MAKELPARAM(MOD_CONTROL, 'H'));
    // A dead owner's claim is free again.
    ::kill(p.pid, SIGKILL);
    reap(p.pid);
    EXPECT_TRUE(RegisterHotKey(test_, 1, MOD_CONTROL, 'H'));
}

TEST_F(MsgIpcTest, APeerDeniesThePowerQueryForTheWholeMachine) {
    Peer p = startPeer("Peer One", "d");
    ASSERT_TRUE(p.hwnd);
    EXPECT_FALSE(kivo::win::testing::simulateSuspend());
    std::vector<WPARAM> events;
    MSG m;
    while (events.size() < 2 && waitFor(kPowerSeen, &m)) events.push_back(m.wParam);
    EXPECT_EQ(events, (std::vector<WPARAM>{PBT_APMQUERYSUSPEND, PBT_APMQUERYSUSPENDFAILED}));
    EXPECT_FALSE(waitFor(kPowerSeen, &m, 200));  // no PBT_APMSUSPEND
}

TEST_F(MsgIpcTest, DeviceArrivalReachesARegisteredWindowOfAnotherProcess) {
    Peer p = startPeer("Peer One", "v");
    ASSERT_TRUE(p.hwnd);
    const std::string path = "\\\\?\\usb#vid_1234&pid_5678#0001#{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
    EXPECT_TRUE(kivo::win::testing::broadcastDeviceInterface(DBT_DEVICEARRIVAL, kCaptureCategory, path));
    MSG m;
    ASSERT_TRUE(waitFor(kDeviceSeen, &m));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    EXPECT_EQ(m.lParam, static_cast<LPARAM>(path.size()));
    const GUID otherClass = {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
    EXPECT_TRUE(kivo::win::testing::broadcastDeviceInterface(DBT_DEVICEARRIVAL, otherClass, path));
    EXPECT_FALSE(waitFor(kDeviceSeen, &m, 200));
}

TEST_F(MsgIpcTest, RegisteredMessagesHaveTheSameNumberInEveryProcess) {
    Peer p = startPeer("Peer One");
    ASSERT_TRUE(p.hwnd);
    EXPECT_GE(p.registered, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA("kivopeermessage"), p.registered);
    EXPECT_NE(RegisterWindowMessageA("KivoOtherMessage"), p.registered);
}

}  // namespace

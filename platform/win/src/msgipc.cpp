// The process's datagram socket: messages to and from other processes' windows.
//
// Each process binds "win-<pid>.sock" in the runtime folder (mode 0700, so only the user's own
// processes reach it). A record is a fixed header and at most 64 KiB of data; the sender's pid
// and uid come from the kernel (SO_PASSCRED), never from the record. What arrives goes into the
// owning thread's queue in order, and whoever reads it never waits for a window procedure, so that
// two processes sending to each other cannot lock up. Anything malformed is dropped.
//
// A thread waiting in its queue watches the socket itself and takes what arrives, so that a
// message costs one wake-up; the receive thread stands back while any thread does, and takes over
// when none has for a moment (every thread busy, or waiting on objects). The moment spares a message
// loop, back at once from its window procedure, a hand-over and a second thread's wake-up per
// message. One reader at a time keeps the order.
//
// Where it can, one waiting thread waits in the receive itself, with no poll before it: it alone
// reads while it waits, and hands out what comes to the other waiting threads, which watch only
// their own queues meanwhile and are woken to watch the socket again when it leaves. Whatever is
// queued for it from this process wakes it with a record to our own socket. Not while the display
// watches the socket: it would be woken by every record that the receiving thread has yet to take.
//
// Each destination process has a socket of ours connected to it, so that a record goes without a
// path lookup; one that was refused (the process went, or opened its socket anew) is connected again.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "keyboard_internal.h"
#include "message_internal.h"
#include "win/error.h"
#include "win/files.h"

namespace kivo::win::detail {

namespace {

constexpr uint32_t kMagic = 0x314D574Bu;  // "KWM1"
constexpr uint16_t kVersion = 1;
constexpr size_t kMaxPayload = 64 * 1024;
constexpr size_t kRecordCapacity = 64 + kMaxPayload + 1;  // header, payload, one byte to see a longer one
// Records taken by one call; more make a flood cheaper, at no cost to a lone record.
constexpr unsigned kBatch = 8;
// The longest wait in the receive itself; a longer time-out is waited in steps.
constexpr int kReceiveTimeoutMs = 1000;
// How long the receive thread leaves the socket to the threads that watch it after the last one left,
// unless that thread blocks elsewhere first. Long beside a window procedure's usual run, so that a
// thread that is only kept from running meanwhile (a loaded machine) finds the socket still its own.
constexpr int64_t kHandBackNs = 20 * 1000000;

struct WireHeader {
    uint32_t magic;
    uint16_t version;
    uint16_t kind;
    uint64_t seq;
    uint64_t hwnd;
    uint32_t msg;
    uint32_t flags;
    uint64_t wParam;
    int64_t lParam;
    int64_t result;
    uint32_t error;
    uint32_t payloadLen;
};
static_assert(sizeof(WireHeader) == 64, "fixed record header");

struct Pending {
    std::shared_ptr<SentItem> item;
    DWORD pid;
    MessageQueue* waiter;  // the sender's queue; the sender erases the entry before it returns
};

// A socket of ours connected to one process's; closed when the last sender using it is done.
struct Route {
    int fd = -1;
    explicit Route(int f) : fd(f) {}
    ~Route() { ::close(fd); }
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;
};

// Room for one call's records and their senders' credentials.
struct Batch {
    iovec iov[kBatch];
    alignas(cmsghdr) char control[kBatch][CMSG_SPACE(sizeof(ucred))];
    mmsghdr headers[kBatch];
};

struct Ipc {
    std::mutex mutex;  // start and stop
    std::atomic<int> sock{-1};
    int stopFd = -1;
    int epoll = -1;                // the receive thread's: stopFd, timerFd and, while it reads, the socket
    std::atomic<int> timerFd{-1};  // the end of the threads' moment after the last of them left the socket
    std::thread thread;
    std::string path;
    std::string dir;
    bool running = false;
    std::atomic<uint64_t> nextSeq{1};
    std::unordered_map<uint64_t, Pending> pending;  // under waitMutex()
    // Reading the socket and handing out what it brings; taken before waitMutex().
    std::mutex readMutex;
    std::condition_variable readersGone;
    bool accepting = false;  // threads may wait on the socket (not stopping)
    // Changed under readMutex; the receive thread reads both without it.
    std::atomic<int> readers{0};  // threads waiting on the socket
    std::atomic<bool> timerArmed{false};
    std::atomic<bool> handBackNow{false};  // the last reader blocks elsewhere: no moment to wait
    bool watching = false;                 // the receive thread reads the socket
    bool receiving = false;                // a thread waits in the receive: only it reads
    int leftToReceiver = 0;                // waiting threads that watch only their queues meanwhile
    bool displayWatches = false;           // the display's descriptor watches the socket
    int handOverFd = -1;                   // readable when the receiving thread left before them
    bool handOverSignalled = false;
    int wakeSock = -1;  // connected to our own socket: a record there ends the receiving thread's wait
    Batch received;     // what the receiving thread took, handed out at the end of its wait
    int receivedCount = 0;
    int64_t lastLeftNs = 0;  // when the last reader left
    // Left uninitialised: only the pages that records fill are ever touched.
    std::unique_ptr<char[]> buffer{new char[kBatch * kRecordCapacity]};
    std::mutex routesMutex;
    std::unordered_map<DWORD, std::shared_ptr<Route>> routes;
};

Ipc& ipc() {
    static Ipc* i = new Ipc;
    return *i;
}

// Paths for the exit handler, which must not take locks.
char g_exitSocketPath[sizeof(sockaddr_un::sun_path)];
char g_exitListPath[sizeof(sockaddr_un::sun_path) + 16];
char g_exitCountPath[sizeof(sockaddr_un::sun_path) + 16];

void removeFilesAtExit() {
    if (g_exitSocketPath[0]) ::unlink(g_exitSocketPath);
    if (g_exitListPath[0]) ::unlink(g_exitListPath);
    if (g_exitCountPath[0]) ::unlink(g_exitCountPath);
}

std::string socketPath(const std::string& dir, DWORD pid) {
    return dir + "/win-" + std::to_string(pid) + ".sock";
}

int64_t monotonicNs() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void armTimer(int fd, int64_t ns) {
    itimerspec t{};
    t.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    ::timerfd_settime(fd, 0, &t, nullptr);
}

// The socket connected to `pid`'s, made when there is none; 0 or the error.
DWORD routeTo(DWORD pid, std::shared_ptr<Route>* out) {
    Ipc& s = ipc();
    std::lock_guard<std::mutex> lock(s.routesMutex);
    auto it = s.routes.find(pid);
    if (it != s.routes.end()) {
        *out = it->second;
        return 0;
    }
    std::string path = socketPath(s.dir, pid);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return ERROR_INVALID_WINDOW_HANDLE;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_GEN_FAILURE;
    auto route = std::make_shared<Route>(fd);
    int size = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // A stopped peer must not hold a sender for ever.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EINTR) continue;
        return errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR ? ERROR_INVALID_WINDOW_HANDLE
                                                                            : ERROR_GEN_FAILURE;
    }
    s.routes[pid] = route;
    *out = std::move(route);
    return 0;
}

void forgetRoute(DWORD pid, const std::shared_ptr<Route>& route) {
    Ipc& s = ipc();
    std::lock_guard<std::mutex> lock(s.routesMutex);
    auto it = s.routes.find(pid);
    if (it != s.routes.end() && it->second == route) s.routes.erase(it);
}

// Routes to processes that are gone hold a descriptor each: let them go.
void forgetRoutesOfDeadProcesses() {
    Ipc& s = ipc();
    std::vector<DWORD> pids;
    {
        std::lock_guard<std::mutex> lock(s.routesMutex);
        for (auto& [pid, route] : s.routes) pids.push_back(pid);
    }
    for (DWORD pid : pids) {
        if (processAlive(pid, 0)) continue;
        std::lock_guard<std::mutex> lock(s.routesMutex);
        s.routes.erase(pid);
    }
}

DWORD sendRaw(DWORD pid, const WireHeader& header, const std::string& payload) {
    Ipc& s = ipc();
    if (s.sock.load() < 0) return ERROR_INVALID_WINDOW_HANDLE;
    iovec iov[2];
    iov[0].iov_base = const_cast<WireHeader*>(&header);
    iov[0].iov_len = sizeof header;
    iov[1].iov_base = const_cast<char*>(payload.data());
    iov[1].iov_len = payload.size();
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = payload.empty() ? 1 : 2;
    std::shared_ptr<Route> route;
    bool fresh = false;
    for (;;) {
        if (!route) {
            if (DWORD err = routeTo(pid, &route)) return err;
        }
        if (::sendmsg(route->fd, &m, MSG_NOSIGNAL) >= 0) return 0;
        switch (errno) {
            case EINTR:
                continue;
            case ECONNREFUSED:
            case ENOTCONN:
            case EDESTADDRREQ:
                // The socket it reached is closed: the process went, or opened its socket anew.
                forgetRoute(pid, route);
                route.reset();
                if (fresh) return ERROR_INVALID_WINDOW_HANDLE;
                fresh = true;
                continue;
            case EAGAIN:
                return ERROR_TIMEOUT;
            case EMSGSIZE:
                return ERROR_INVALID_PARAMETER;
            default:
                return ERROR_GEN_FAILURE;
        }
    }
}

WireHeader makeHeader(WireKind kind, uint64_t seq, HWND h, UINT msg, WPARAM wParam, LPARAM lParam,
                      uint32_t flags, size_t payloadLen) {
    WireHeader w{};
    w.magic = kMagic;
    w.version = kVersion;
    w.kind = static_cast<uint16_t>(kind);
    w.seq = seq;
    w.hwnd = reinterpret_cast<uintptr_t>(h);
    w.msg = msg;
    w.flags = flags;
    w.wParam = wParam;
    w.lParam = lParam;
    w.payloadLen = static_cast<uint32_t>(payloadLen);
    return w;
}

void sendReply(DWORD pid, uint64_t seq, LRESULT result, DWORD error) {
    WireHeader w = makeHeader(WireKind::Reply, seq, nullptr, 0, 0, 0, 0, 0);
    w.result = result;
    w.error = error;
    sendRaw(pid, w, std::string());
}

void completePending(uint64_t seq, DWORD fromPid, LRESULT result, DWORD error) {
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        auto& pending = ipc().pending;
        auto it = pending.find(seq);
        // Only the process that was asked may answer.
        if (it == pending.end() || it->second.pid != fromPid) return;
        SentItem& item = *it->second.item;
        item.result = result;
        item.error = error;
        item.done = true;
        wakeSocketWaiterLocked(*it->second.waiter);
        pending.erase(it);
    }
    notifyWaiters();
}

// Senders waiting on a process that died get their answer: 0 and ERROR_INVALID_WINDOW_HANDLE.
void failPendingOfDeadProcesses() {
    std::vector<std::pair<uint64_t, DWORD>> waiting;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        for (auto& [seq, p] : ipc().pending) waiting.emplace_back(seq, p.pid);
    }
    for (auto& [seq, pid] : waiting)
        if (!processAlive(pid, 0)) completePending(seq, pid, 0, ERROR_INVALID_WINDOW_HANDLE);
}

// Messages that the simulated machine broadcasts carry no pointers and count as the system's own.
bool isSystemBroadcast(UINT msg, WPARAM wParam) {
    switch (msg) {
        case WM_POWERBROADCAST:
            return wParam != 0x8013;  // PBT_POWERSETTINGCHANGE carries a pointer
        case WM_DEVICECHANGE:
        case WM_SYSCOMMAND:
        case WM_APPCOMMAND:
            return true;
        default:
            return false;
    }
}

void handleRecord(const char* data, size_t size, DWORD senderPid) {
    if (size < sizeof(WireHeader)) return;
    WireHeader w;
    std::memcpy(&w, data, sizeof w);
    if (w.magic != kMagic || w.version != kVersion || w.payloadLen != size - sizeof w ||
        w.payloadLen > kMaxPayload)
        return;
    const char* payload = data + sizeof w;
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(w.hwnd));
    switch (static_cast<WireKind>(w.kind)) {
        case WireKind::Post: {
            if (carriesPointer(w.msg, w.lParam)) return;
            std::lock_guard<std::mutex> lock(waitMutex());
            postLocalLocked(h, w.msg, w.wParam, w.lParam, senderPid);
            break;
        }
        case WireKind::Send:
        case WireKind::SendNotify: {
            const bool reply = static_cast<WireKind>(w.kind) == WireKind::Send;
            auto item = std::make_shared<SentItem>();
            item->hwnd = h;
            item->msg = w.msg;
            item->wParam = w.wParam;
            item->lParam = w.lParam;
            item->senderPid = senderPid;
            auto kind = static_cast<PayloadKind>((w.flags >> 8) & 0xFF);
            if ((kind == PayloadKind::CopyData && w.msg == WM_COPYDATA && w.payloadLen >= sizeof(uint64_t)) ||
                (kind == PayloadKind::Text && w.msg == WM_SETTEXT)) {
                item->payloadKind = kind;
                item->payload.assign(payload, payload + w.payloadLen);
            } else if (carriesPointer(w.msg, w.lParam)) {
                // A pointer into the sender's memory: the message is refused, never delivered.
                if (reply) sendReply(senderPid, w.seq, 0, ERROR_ACCESS_DENIED);
                return;
            }
            if (reply) {
                uint64_t seq = w.seq;
                item->onDone = [senderPid, seq](LRESULT r, DWORD e) { sendReply(senderPid, seq, r, e); };
            }
            DWORD error = 0;
            {
                std::lock_guard<std::mutex> lock(waitMutex());
                auto win = findWindowLocked(h);
                auto q = win ? queueOfThreadLocked(win->threadId) : nullptr;
                if (!q) {
                    error = ERROR_INVALID_WINDOW_HANDLE;
                } else if ((w.flags & 1) && queueHungLocked(*q)) {
                    error = ERROR_TIMEOUT;
                } else {
                    q->sent.push_back(item);
                    signalQueueLocked(*q, QS_SENDMESSAGE);
                }
            }
            if (error && reply) sendReply(senderPid, w.seq, 0, error);
            break;
        }
        case WireKind::Reply:
            completePending(w.seq, senderPid, static_cast<LRESULT>(w.result), w.error);
            break;
        case WireKind::Request:
            applyWindowRequest(h, w.msg, w.wParam);
            break;
        case WireKind::Broadcast: {
            if (w.flags & 1) {
                std::lock_guard<std::mutex> lock(waitMutex());
                std::vector<HWND> targets;
                for (auto& [value, win] : state().windows)
                    if (!win->parent && !win->messageOnly) targets.push_back(win->handle);
                for (HWND t : targets) postLocalLocked(t, w.msg, w.wParam, w.lParam, senderPid);
                break;
            }
            uint64_t seq = w.seq;
            DWORD from = isSystemBroadcast(w.msg, w.wParam) ? 0 : senderPid;
            LPARAM lParam = w.msg == WM_DEVICECHANGE ? 0 : w.lParam;
            broadcastFromOtherProcess(w.msg, w.wParam, lParam, from,
                                      [senderPid, seq](LRESULT r) { sendReply(senderPid, seq, r, 0); });
            break;
        }
        case WireKind::DeviceInterface: {
            if (w.payloadLen < sizeof(GUID)) return;
            GUID cls;
            std::memcpy(&cls, payload, sizeof cls);
            std::string path(payload + sizeof cls, payload + w.payloadLen);
            uint64_t seq = w.seq;
            deviceInterfaceFromOtherProcess(w.wParam, cls, path,
                                            [senderPid, seq](LRESULT r) { sendReply(senderPid, seq, r, 0); });
            break;
        }
        case WireKind::HotKey:
            deliverHotKeyLocally(static_cast<UINT>(w.wParam), static_cast<UINT>(w.lParam));
            break;
        case WireKind::Key:
            deliverKeyLocally(h, w.msg, static_cast<WPARAM>(w.wParam), static_cast<LPARAM>(w.lParam));
            break;
        case WireKind::Wake:
            // Its work was done when it ended the wait it was sent for.
            break;
        default:
            break;
    }
}

void prepareBatch(Batch& b) {
    Ipc& s = ipc();
    for (unsigned i = 0; i < kBatch; ++i) {
        b.iov[i] = {s.buffer.get() + i * kRecordCapacity, kRecordCapacity};
        b.headers[i] = mmsghdr{};
        b.headers[i].msg_hdr.msg_iov = &b.iov[i];
        b.headers[i].msg_hdr.msg_iovlen = 1;
        b.headers[i].msg_hdr.msg_control = b.control[i];
        b.headers[i].msg_hdr.msg_controllen = sizeof b.control[i];
    }
}

// Hands out `got` records of a batch in order, each from a process of the user.
void handleBatch(Batch& b, int got) {
    static const uid_t uid = ::getuid();
    for (int i = 0; i < got; ++i) {
        msghdr& m = b.headers[i].msg_hdr;
        if (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) continue;
        const ucred* cred = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len == CMSG_LEN(sizeof(ucred)))
                cred = reinterpret_cast<const ucred*>(CMSG_DATA(c));
        if (!cred || cred->uid != uid || cred->pid <= 0) continue;
        handleRecord(static_cast<const char*>(b.iov[i].iov_base), b.headers[i].msg_len,
                     static_cast<DWORD>(cred->pid));
    }
}

// Hands out what has arrived, in order; a batch that comes back short has emptied the socket, so a
// lone record costs one call. Called with readMutex held, and never while a thread waits in the
// receive (it reads alone).
void takeArrivedLocked(int sock) {
    Batch b;
    for (int round = 0; round < 256 / static_cast<int>(kBatch); ++round) {
        prepareBatch(b);
        int got = ::recvmmsg(sock, b.headers, kBatch, MSG_DONTWAIT, nullptr);
        if (got <= 0) break;
        handleBatch(b, got);
        if (got < static_cast<int>(kBatch)) break;
    }
}

// Ends the receiving thread's wait: a record that nobody else reads meanwhile. One that finds the
// socket full is not needed.
void wakeReceiver() {
    Ipc& s = ipc();
    WireHeader w = makeHeader(WireKind::Wake, 0, nullptr, 0, 0, 0, 0, 0);
    if (s.wakeSock >= 0) (void)::send(s.wakeSock, &w, sizeof w, MSG_NOSIGNAL);
}

void watchSocket(int epoll, int fd, bool watch) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll, watch ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &ev);
}

// The threads' moment is over (timerFd fired): the receive thread reads unless a thread watches the
// socket again or left it only lately. A thread at the socket is not held up: its lock is not taken.
void takeOverWhenLeft(int sock) {
    Ipc& s = ipc();
    // Cleared before readers is looked at: a thread leaving meanwhile arms the timer again.
    s.timerArmed.store(false);
    if (s.readers.load() > 0) return;
    std::lock_guard<std::mutex> lock(s.readMutex);
    const bool now = s.handBackNow.exchange(false);
    if (s.readers.load() > 0 || s.watching || !s.accepting) return;
    const int64_t since = monotonicNs() - s.lastLeftNs;
    if (!now && since < kHandBackNs) {
        if (!s.timerArmed.exchange(true)) armTimer(s.timerFd, kHandBackNs - since);
        return;
    }
    watchSocket(s.epoll, sock, true);
    s.watching = true;
    takeArrivedLocked(sock);
}

void receiveLoop(int sock, int stopFd, int timerFd, int epoll) {
    Ipc& s = ipc();
    auto lastCheck = std::chrono::steady_clock::now();
    for (;;) {
        epoll_event events[3];
        int n = ::epoll_wait(epoll, events, 3, 250);
        bool arrived = false, timer = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == stopFd) return;
            if (events[i].data.fd == timerFd)
                timer = true;
            else
                arrived = true;
        }
        if (timer) takeOverWhenLeft(sock);
        if (arrived) {
            std::lock_guard<std::mutex> lock(s.readMutex);
            // Still watched: no thread began to wait since the socket woke this one.
            if (s.watching) takeArrivedLocked(sock);
        }
        auto now = std::chrono::steady_clock::now();
        if (now - lastCheck >= std::chrono::milliseconds(250)) {
            lastCheck = now;
            failPendingOfDeadProcesses();
            forgetRoutesOfDeadProcesses();
        }
    }
}

}  // namespace

bool ipcStart() {
    Ipc& s = ipc();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running) return true;
    std::string dir = runtimeDirectory();
    if (dir.empty()) return false;
    std::string path = socketPath(dir, selfPid());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return false;
    // A file of this name belongs to a dead process that had our pid.
    ::unlink(path.c_str());
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return false;
    }
    ::chmod(path.c_str(), 0600);
    int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_PASSCRED, &one, sizeof one);
    int size = 4 << 20;
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Bounds a wait in the receive itself; every other read takes only what is there.
    timeval limit{kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    s.wakeSock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.wakeSock >= 0 && ::connect(s.wakeSock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(s.wakeSock);
        s.wakeSock = -1;
    }
    s.handOverFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.stopFd = ::eventfd(0, EFD_CLOEXEC);
    s.timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    s.epoll = ::epoll_create1(EPOLL_CLOEXEC);
    watchSocket(s.epoll, s.stopFd, true);
    {
        // Edge-triggered: each expiry wakes once, with nothing to read.
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLET;
        ev.data.fd = s.timerFd;
        ::epoll_ctl(s.epoll, EPOLL_CTL_ADD, s.timerFd, &ev);
    }
    watchSocket(s.epoll, sock, true);
    s.dir = dir;
    s.path = path;
    s.sock.store(sock);
    {
        std::lock_guard<std::mutex> read(s.readMutex);
        s.accepting = true;
        s.watching = true;
        s.receiving = false;
        s.leftToReceiver = 0;
        s.handOverSignalled = false;
        s.displayWatches = false;  // the display watches a new socket only from its next wait
        s.timerArmed.store(false);
        s.handBackNow.store(false);
    }
    s.thread = std::thread(receiveLoop, sock, s.stopFd, s.timerFd.load(), s.epoll);
    s.running = true;
    std::snprintf(g_exitSocketPath, sizeof g_exitSocketPath, "%s", path.c_str());
    std::snprintf(g_exitListPath, sizeof g_exitListPath, "%s/win-%u.list", dir.c_str(),
                  static_cast<unsigned>(selfPid()));
    std::snprintf(g_exitCountPath, sizeof g_exitCountPath, "%s/win-%u.gen", dir.c_str(),
                  static_cast<unsigned>(selfPid()));
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(removeFilesAtExit);
    }
    return true;
}

void ipcStop() {
    Ipc& s = ipc();
    std::unordered_map<uint64_t, Pending> pending;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running) return;
        {
            std::lock_guard<std::mutex> read(s.readMutex);
            s.accepting = false;
            if (s.receiving) wakeReceiver();
        }
        // stopFd stays readable: it ends the receive thread and every thread's wait on the socket.
        uint64_t one = 1;
        (void)::write(s.stopFd, &one, sizeof one);
        s.thread.join();
        {
            std::unique_lock<std::mutex> read(s.readMutex);
            s.readersGone.wait(read, [&] { return s.readers == 0; });
        }
        ::close(s.sock.exchange(-1));
        ::close(s.stopFd);
        ::close(s.timerFd.exchange(-1));
        ::close(s.epoll);
        if (s.wakeSock >= 0) ::close(s.wakeSock);
        if (s.handOverFd >= 0) ::close(s.handOverFd);
        s.stopFd = -1;
        s.epoll = -1;
        s.wakeSock = -1;
        s.handOverFd = -1;
        s.watching = false;
        {
            std::lock_guard<std::mutex> routes(s.routesMutex);
            s.routes.clear();
        }
        ::unlink(s.path.c_str());
        s.running = false;
        g_exitSocketPath[0] = '\0';
    }
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        pending.swap(s.pending);
        for (auto& [seq, p] : pending) {
            p.item->done = true;
            p.item->error = ERROR_INVALID_WINDOW_HANDLE;
        }
    }
    notifyWaiters();
}

// This thread left the socket last and may hand it back when it blocks elsewhere.
thread_local bool t_leftSocket = false;
// How this thread waits on the socket now.
thread_local SocketWaitKind t_waitKind = SocketWaitKind::None;

SocketWait ipcBeginSocketWait(bool mayReceive, bool display) {
    Ipc& s = ipc();
    std::lock_guard<std::mutex> lock(s.readMutex);
    const int sock = s.sock.load();
    if (!s.accepting || sock < 0) return SocketWait{};
    t_leftSocket = false;
    // What is there already makes the poll return at once, and the end of the wait takes it.
    if (s.readers++ == 0) {
        if (s.watching) {
            watchSocket(s.epoll, sock, false);
            s.watching = false;
        }
        // The timer runs on: the receive thread wakes once a moment in a busy message loop, where
        // stopping and starting it would cost two calls a message.
        s.handBackNow.store(false);
    }
    SocketWait w;
    w.sock = sock;
    w.stopFd = s.stopFd;
    if (display && !s.displayWatches) {
        s.displayWatches = true;
        if (s.receiving) wakeReceiver();
    }
    if (s.receiving && !display) {
        w.kind = SocketWaitKind::QueueOnly;
        w.handOverFd = s.handOverFd;
        ++s.leftToReceiver;
    } else if (!s.receiving && mayReceive && !display && !s.displayWatches && s.wakeSock >= 0) {
        w.kind = SocketWaitKind::Receive;
        s.receiving = true;
        if (s.handOverSignalled) {
            uint64_t value;
            (void)::read(s.handOverFd, &value, sizeof value);
            s.handOverSignalled = false;
        }
    } else {
        w.kind = SocketWaitKind::Poll;
    }
    t_waitKind = w.kind;
    return w;
}

void ipcReceive() {
    Ipc& s = ipc();
    prepareBatch(s.received);
    const int got = ::recvmmsg(s.sock.load(std::memory_order_relaxed), s.received.headers, kBatch,
                               MSG_WAITFORONE, nullptr);
    s.receivedCount = got > 0 ? got : 0;
}

void ipcWakeReceiver() {
    wakeReceiver();
}

void ipcBeforeBlocking() {
    if (!t_leftSocket) return;
    t_leftSocket = false;
    Ipc& s = ipc();
    const int timer = s.timerFd.load();
    if (timer < 0) return;
    s.handBackNow.store(true);
    s.timerArmed.store(true);
    armTimer(timer, 1);
}

bool ipcSocketOpen() {
    return ipc().sock.load(std::memory_order_relaxed) >= 0;
}

void ipcEndSocketWait() {
    Ipc& s = ipc();
    std::lock_guard<std::mutex> lock(s.readMutex);
    const SocketWaitKind kind = t_waitKind;
    t_waitKind = SocketWaitKind::None;
    if (kind == SocketWaitKind::Receive) {
        if (s.accepting && s.receivedCount) {
            handleBatch(s.received, s.receivedCount);
            if (s.receivedCount == static_cast<int>(kBatch)) takeArrivedLocked(s.sock.load());
        }
        s.receivedCount = 0;
        s.receiving = false;
        // The threads that left the socket to this one watch it again.
        if (s.leftToReceiver > 0 && !s.handOverSignalled) {
            uint64_t one = 1;
            if (::write(s.handOverFd, &one, sizeof one) == sizeof one) s.handOverSignalled = true;
        }
    } else {
        if (kind == SocketWaitKind::QueueOnly) --s.leftToReceiver;
        // What woke the wait is taken here, not left to wake the receive thread.
        if (s.accepting && !s.receiving) takeArrivedLocked(s.sock.load());
    }
    if (--s.readers == 0) {
        if (s.accepting) {
            t_leftSocket = true;
            s.lastLeftNs = monotonicNs();
            if (!s.timerArmed.exchange(true)) armTimer(s.timerFd, kHandBackNs);
        }
        s.readersGone.notify_all();
    }
}

void ipcTakeArrived() {
    Ipc& s = ipc();
    if (s.sock.load(std::memory_order_relaxed) < 0) return;
    std::lock_guard<std::mutex> lock(s.readMutex);
    const int sock = s.sock.load();
    // A thread waiting in the receive takes what comes itself.
    if (s.accepting && sock >= 0 && !s.receiving) takeArrivedLocked(sock);
}

DWORD ipcSendRecord(DWORD pid, WireKind kind, HWND h, UINT msg, WPARAM wParam, LPARAM lParam, uint32_t aux,
                    const std::string& payload) {
    if (payload.size() > kMaxPayload) return ERROR_INVALID_PARAMETER;
    if (!ipcStart()) return ERROR_INVALID_WINDOW_HANDLE;
    return sendRaw(pid, makeHeader(kind, 0, h, msg, wParam, lParam, aux, payload.size()), payload);
}

bool ipcSendAndWait(DWORD pid, WireKind kind, HWND h, UINT msg, WPARAM wParam, LPARAM lParam, uint32_t flags,
                    const std::string& payload, uint64_t deadlineMs, uint64_t realLimitMs, LRESULT* result) {
    if (payload.size() > kMaxPayload) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!ipcStart()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Ipc& s = ipc();
    auto item = std::make_shared<SentItem>();
    uint64_t seq = s.nextSeq.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        s.pending[seq] = Pending{item, pid, &currentQueueLocked()};
    }
    DWORD err = sendRaw(pid, makeHeader(kind, seq, h, msg, wParam, lParam, flags, payload.size()), payload);
    std::unique_lock<std::mutex> lock(waitMutex());
    if (err) {
        s.pending.erase(seq);
        lock.unlock();
        SetLastError(err);
        return false;
    }
    bool inTime = waitForSentItem(lock, item, deadlineMs, realLimitMs, nullptr);
    s.pending.erase(seq);
    if (!inTime || !item->done) {
        lock.unlock();
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    if (item->error) {
        DWORD e = item->error;
        lock.unlock();
        SetLastError(e);
        return false;
    }
    *result = item->result;
    return true;
}

}  // namespace kivo::win::detail

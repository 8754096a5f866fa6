// What windows, queues, timers, hot keys and the process's socket share inside one process.
//
// Every field here is guarded by waitMutex(): queues are waitable objects, and one lock keeps a
// post, its wake-up and every wait consistent. Window procedures always run without it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "win/clock.h"
#include "win/kernel_object.h"
#include "win/window.h"

namespace kivo::win::detail {

// Handles carry the owning process id in their high 32 bits.
inline DWORD pidOfHandle(HWND h) {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(h) >> 32);
}
inline HWND desktopWindowHandle() {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
}
inline bool isSpecialHandle(HWND h) {
    auto v = reinterpret_cast<uintptr_t>(h);
    return v == 0 || h == HWND_BROADCAST || h == HWND_MESSAGE || h == desktopWindowHandle() ||
           v >= static_cast<uintptr_t>(-4);
}

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    bool unicode = false;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windows = 0;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    bool unicode = false;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // WS_CHILD windows only
    HWND owner = nullptr;
    bool messageOnly = false;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE instance = nullptr;
    DWORD threadId = 0;
    std::vector<unsigned char> extra;
    RECT rect{};
    bool destroying = false;
};

// How a sent message's lParam is rebuilt from the data that came with it.
enum class PayloadKind { None, CopyData, Text, Record };

// A message sent to another thread's window (or a task run on that thread), waiting in its queue.
struct SentItem {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool unicode = false;
    DWORD senderPid = 0;  // another process, else 0
    PayloadKind payloadKind = PayloadKind::None;
    std::vector<char> payload;
    std::function<LRESULT()> task;
    std::function<void(LRESULT, DWORD)> onDone;  // runs once on the handling thread
    // Guarded by waitMutex():
    bool done = false;
    bool completed = false;  // onDone has run
    LRESULT result = 0;
    DWORD error = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    uint64_t due = 0;
    TIMERPROC proc = nullptr;
};

class MessageQueue : public KernelObject {
  public:
    bool isSignaled(DWORD) const override { return (newBits & waitMask) != 0; }

    DWORD threadId = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentItem>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    DWORD newBits = 0;  // QS_* that arrived since the thread last looked
    DWORD waitMask = 0;
    bool alive = true;
    bool waiting = false;  // inside GetMessage, WaitMessage or MsgWaitForMultipleObjects
    uint64_t lastLookMs = 0;
    int wakeFd = -1;  // readable while there is work (the display watches it)
    bool wakeSignalled = false;
    int pollFd = -1;  // the display's descriptor: wakeFd and the process's socket
    // Written when something is queued while the thread waits on the socket.
    int kickFd = -1;
    bool kickArmed = false;
    bool receiving = false;  // waits in the socket's receive: the kick is a record to it
    bool kicked = false;     // kickFd holds a count to read before the next wait
};

struct HotKey {
    HWND hwnd = nullptr;
    int id = 0;
    UINT modifiers = 0;
    UINT vk = 0;
    DWORD threadId = 0;
    std::string path;  // the claim in the runtime folder
};

struct DeviceNotification {
    HDEVNOTIFY handle = nullptr;
    HWND hwnd = nullptr;
    DWORD type = 0;
    GUID classGuid{};
    bool allClasses = false;
    HANDLE file = nullptr;
    bool unicode = false;
};

struct WinState {
    DWORD pid = 0;
    uint64_t startTime = 0;
    uint32_t nextLow = 0;
    std::map<uintptr_t, std::shared_ptr<Window>> windows;  // creation order
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom = 0xC000;
    std::unordered_map<DWORD, std::shared_ptr<MessageQueue>> queues;
    UINT_PTR nextThreadTimer = 1;
    std::vector<HotKey> hotKeys;
    std::vector<DeviceNotification> deviceNotifications;
    uintptr_t nextDeviceNotification = 0xDE000010;
    std::vector<std::string> localMessages;  // RegisterWindowMessage without a runtime folder
};

// The process state; lock waitMutex() around every use.
WinState& state();
DWORD selfPid();
uint64_t selfStartTime();

// With waitMutex() held.
std::shared_ptr<Window> findWindowLocked(HWND h);
std::shared_ptr<MessageQueue> queueOfThreadLocked(DWORD threadId);
MessageQueue& currentQueueLocked();
void signalQueueLocked(MessageQueue& q, DWORD bits);
// Ends the thread's wait on the socket, if it waits there (the queue itself is unchanged).
void wakeSocketWaiterLocked(MessageQueue& q);
void updateWakeFdLocked(MessageQueue& q);
bool queueHungLocked(const MessageQueue& q);
DWORD messageQueueBits(UINT msg);
bool anyTimerDueLocked(const MessageQueue& q, uint64_t now);
// Queues a posted message to a window of this process (sender 0: this process).
bool postLocalLocked(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, DWORD senderPid);
// Completes a sent item (result and onDone), once.
void completeSentItem(const std::shared_ptr<SentItem>& item, LRESULT result, DWORD error);

// Without waitMutex() held.
// Runs a sent item on the calling (owner) thread.
void handleSentItem(const std::shared_ptr<SentItem>& item);
// Waits until `item` is done, handling messages sent to the calling thread meanwhile.
// deadlineMs on the one clock (UINT64_MAX: none); realLimitMs bounds the wait in real time (0: none).
// `targetQueue`, when given, ends the wait if that thread goes away; without one the answer comes
// from another process, and the thread watches the socket for it. False on time-out.
bool waitForSentItem(std::unique_lock<std::mutex>& lock, const std::shared_ptr<SentItem>& item,
                     uint64_t deadlineMs, uint64_t realLimitMs,
                     const std::shared_ptr<MessageQueue>& targetQueue);
// Calls a procedure with the text conversions between A and W callers and procedures.
LRESULT callProcedure(WNDPROC proc, bool procUnicode, HWND h, UINT msg, WPARAM wParam, LPARAM lParam,
                      bool callerUnicode);
// Delivers to a window of the calling thread, recording where the message came from.
LRESULT deliverToWindow(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool callerUnicode, DWORD senderPid,
                        const std::shared_ptr<SentItem>& sentItem);
// SendMessage with its time-out rules; *ok tells success (false: error set).
LRESULT sendMessageInternal(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode, UINT flags,
                            UINT timeoutMs, bool* ok);
// Queues a task on the thread that owns a window of this process (no wait).
bool runOnWindowThread(HWND h, std::function<LRESULT()> task);

// Window list in the runtime folder (window_list.cpp).
struct WindowInfo {
    HWND handle = nullptr;
    HWND parent = nullptr;
    HWND owner = nullptr;
    DWORD pid = 0;
    DWORD threadId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool messageOnly = false;
    std::string className;
    std::string text;
};
void publishWindowList();
void removeWindowList();
// Windows of every live process of the user: this process's first, in creation order.
std::vector<WindowInfo> allWindows();
// Another process's window from its list; false when it (or its process) is gone.
bool foreignWindowInfo(HWND h, WindowInfo* out, bool recentOk = false);
// Live processes of the user that list windows (other than this one).
std::vector<DWORD> liveForeignProcesses();
bool processAlive(DWORD pid, uint64_t startTime);
uint64_t processStartTime(DWORD pid);
std::string escapeField(const std::string& s);
std::string unescapeField(const std::string& s);

// The process's socket (msgipc.cpp).
enum class WireKind : uint16_t {
    Post = 1,
    Send = 2,
    SendNotify = 3,
    Reply = 4,
    Request = 5,
    Broadcast = 6,
    DeviceInterface = 7,
    HotKey = 8,
    Key = 9,    // a key stroke for the focused window under the foreground window
    Wake = 10,  // from this process to itself: ends a thread's wait in the receive
};
enum RequestOp : uint32_t { kRequestShow = 1, kRequestEnable = 2, kRequestForeground = 3 };
// Opens the socket and starts the receive thread; false when there is no usable runtime folder.
bool ipcStart();
void ipcStop();
// How a thread waiting in its queue watches the socket.
enum class SocketWaitKind {
    None,       // there is no socket
    Poll,       // poll `sock` beside the queue
    QueueOnly,  // another thread waits in the receive and hands out: poll `handOverFd` beside the queue
    Receive,    // wait in the receive itself (ipcReceive); a post to the thread ends it (ipcWakeReceiver)
};
struct SocketWait {
    SocketWaitKind kind = SocketWaitKind::None;
    int sock = -1;
    int stopFd = -1;      // readable once the socket closes
    int handOverFd = -1;  // readable once the receiving thread left: look again
};
// A thread's wait in its queue that watches the socket itself (without waitMutex() held).
// `mayReceive`: the wait may be the receive itself (its time-out is a second or more away);
// `display`: the display's descriptor watches the socket. Every begin is followed by an end once
// the wait is over, which takes what has arrived.
SocketWait ipcBeginSocketWait(bool mayReceive, bool display);
// The wait of a Receive: up to a second, for a record of any kind.
void ipcReceive();
// With waitMutex() held: ends the wait of the thread in the receive.
void ipcWakeReceiver();
bool ipcSocketOpen();
void ipcEndSocketWait();
// Before a thread blocks other than on the socket (any lock may be held): when it was the last to
// watch the socket, the receive thread takes the socket over at once.
void ipcBeforeBlocking();
// Takes what has arrived on the socket now (without waitMutex() held).
void ipcTakeArrived();
// A record without reply; returns 0 or the error (ERROR_INVALID_WINDOW_HANDLE: the process is gone).
DWORD ipcSendRecord(DWORD pid, WireKind kind, HWND h, UINT msg, WPARAM wParam, LPARAM lParam,
                    uint32_t aux = 0, const std::string& payload = std::string());
// A record whose reply completes `item`; waits as SendMessage does. False on time-out or error
// (the error is set).
bool ipcSendAndWait(DWORD pid, WireKind kind, HWND h, UINT msg, WPARAM wParam, LPARAM lParam, uint32_t flags,
                    const std::string& payload, uint64_t deadlineMs, uint64_t realLimitMs, LRESULT* result);

// Broadcast delivery within this process (broadcast.cpp): to each top-level window, or to the
// windows registered for a device class; the answer is BROADCAST_QUERY_DENY when one denied.
LRESULT broadcastToLocalWindows(UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT deviceInterfaceToLocalWindows(WPARAM event, const GUID& cls, const std::string& path);
// The same from the socket's receive thread: queued to the owner threads, `done` runs at the end.
void broadcastFromOtherProcess(UINT msg, WPARAM wParam, LPARAM lParam, DWORD senderPid,
                               std::function<void(LRESULT)> done);
void deviceInterfaceFromOtherProcess(WPARAM event, const GUID& cls, const std::string& path,
                                     std::function<void(LRESULT)> done);
void forgetWindowNotifications(HWND h);

// Hot keys (hotkey.cpp).
void deliverHotKeyLocally(UINT modifiers, UINT vk);
void releaseHotKeysOfWindow(HWND h);
void releaseAllHotKeys();

// Timers (wintimer.cpp).
void stopTimerWatcher();
void wakeTimerWatcher();

// Requests from other processes on our windows, and the foreground record (window_state.cpp).
void applyWindowRequest(HWND h, uint32_t op, WPARAM arg);
void clearForegroundIfOurs();

// System messages (below WM_USER) whose parameters point into the sender's memory: they are never
// posted, and from another process they are taken only with their data (WM_SETTEXT, WM_COPYDATA).
bool carriesPointer(UINT msg, LPARAM lParam);

// Text helpers.
bool equalsNoCaseAscii(const std::string& a, const std::string& b);

}  // namespace kivo::win::detail

// Hot keys: one owner per key combination among the user's processes, claimed by a file in the
// runtime folder ("hotkey-<modifiers>-<vk>", holding the owner's pid and start time).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "keyboard_internal.h"
#include "message_internal.h"
#include "win/error.h"
#include "win/files.h"
#include "win/input_keys.h"

namespace kivo::win::detail {

namespace {

// Drops flag bits such as MOD_NOREPEAT, so two registrations that differ only in such a flag count
// as the same combination, in the list and in the claim's file name alike.
constexpr UINT kModifierMask = MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;

// Ctrl+Alt+K (modifiers 3, vk 0x4B) gives dir + "/hotkey-3-4b". Processes must agree on this name,
// since two claims collide only through it.
std::string claimPath(const std::string& dir, UINT modifiers, UINT vk) {
    char name[64];
    std::snprintf(name, sizeof name, "/hotkey-%x-%x", modifiers & kModifierMask, vk & 0xFF);
    return dir + name;
}

// The start time goes with the pid because the system reuses pids: a later process with the same
// number must not pass for the owner. The pid stays 0 when readClaim fails.
struct Claim {
    DWORD pid = 0;
    uint64_t startTime = 0;
};

bool readClaim(const std::string& path, Claim* out) {
    std::ifstream in(path);
    unsigned long pid = 0;
    unsigned long long start = 0;
    if (!(in >> pid >> start)) return false;
    out->pid = static_cast<DWORD>(pid);
    out->startTime = start;
    return true;
}

// Creates the claim with its content in one step (a link of a finished file), so that another
// process never reads half of it. Returns 0, or ERROR_HOTKEY_ALREADY_REGISTERED.
DWORD takeClaim(const std::string& path) {
    // The pid in the name keeps processes that race for one key from writing the same temporary
    // file.
    std::string tmp = path + ".tmp." + std::to_string(selfPid());
    // A pass either settles the claim or removes a stale one and tries again. Another process may
    // win the freed name in between, so the passes are bounded.
    for (int attempt = 0; attempt < 3; ++attempt) {
        ::unlink(tmp.c_str());
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        if (!f) {
            if (fd >= 0) ::close(fd);
            return ERROR_ACCESS_DENIED;
        }
        std::fprintf(f, "%u %llu\n", static_cast<unsigned>(selfPid()),
                     static_cast<unsigned long long>(selfStartTime()));
        std::fclose(f);
        // link fails with EEXIST when the name is taken, so the file system picks a single winner
        // without a lock shared between processes.
        int rc = ::link(tmp.c_str(), path.c_str());
        ::unlink(tmp.c_str());
        if (rc == 0) return 0;
        if (errno != EEXIST) return ERROR_ACCESS_DENIED;
        Claim c;
        if (readClaim(path, &c) && c.pid != selfPid() && processAlive(c.pid, c.startTime))
            return ERROR_HOTKEY_ALREADY_REGISTERED;
        // The same pid with another start time is left over from an earlier process and falls
        // through to the removal; a claim of this very process is refused.
        if (c.pid == selfPid() && c.startTime == selfStartTime()) return ERROR_HOTKEY_ALREADY_REGISTERED;
        // The owner died: its claim is free.
        ::unlink(path.c_str());
    }
    return ERROR_HOTKEY_ALREADY_REGISTERED;
}

// The path is empty for a hot key registered without a runtime folder. The file goes only while it
// carries this pid, so a claim that another process has taken over stays.
void dropClaim(const std::string& path) {
    if (path.empty()) return;
    Claim c;
    if (readClaim(path, &c) && c.pid == selfPid()) ::unlink(path.c_str());
}

}  // namespace

void deliverHotKeyLocally(UINT modifiers, UINT vk) {
    std::lock_guard<std::mutex> lock(waitMutex());
    for (const HotKey& k : state().hotKeys) {
        if ((k.modifiers & kModifierMask) != (modifiers & kModifierMask) || k.vk != vk) continue;
        // The modifiers go in the low word and the key in the high word: Ctrl+Alt+K gives
        // 0x004B0003.
        LPARAM lParam = MAKELPARAM(k.modifiers & kModifierMask, k.vk);
        // Without a window the message goes to the queue of the thread that registered the key,
        // and is dropped if that thread has no queue.
        if (k.hwnd) {
            postLocalLocked(k.hwnd, WM_HOTKEY, static_cast<WPARAM>(k.id), lParam, 0);
        } else if (auto q = queueOfThreadLocked(k.threadId)) {
            MSG m{};
            m.message = WM_HOTKEY;
            m.wParam = static_cast<WPARAM>(k.id);
            m.lParam = lParam;
            m.time = static_cast<DWORD>(clockNowMs());
            q->posted.push_back(m);
            signalQueueLocked(*q, QS_HOTKEY | QS_ALLPOSTMESSAGE);
        }
        return;
    }
}

void releaseHotKeysOfWindow(HWND h) {
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        auto& keys = state().hotKeys;
        for (auto it = keys.begin(); it != keys.end();) {
            if (it->hwnd == h) {
                paths.push_back(it->path);
                it = keys.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The files are removed after the lock is released, so that disk access does not hold up
    // threads that need waitMutex.
    for (auto& p : paths) dropClaim(p);
}

void releaseAllHotKeys() {
    std::vector<HotKey> keys;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        keys.swap(state().hotKeys);
    }
    for (auto& k : keys) dropClaim(k.path);
}

}  // namespace kivo::win::detail

using namespace kivo::win;
using namespace kivo::win::detail;

BOOL WINAPI RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
    if (vk == 0 || vk > 0xFF) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        currentQueueLocked();
        if (hWnd) {
            auto w = findWindowLocked(hWnd);
            if (!w) {
                SetLastError(pidOfHandle(hWnd) != selfPid() && !isSpecialHandle(hWnd)
                                 ? ERROR_WINDOW_OF_OTHER_THREAD
                                 : ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            if (w->threadId != currentThreadId()) return SetLastError(ERROR_WINDOW_OF_OTHER_THREAD), FALSE;
        }
        for (const HotKey& k : state().hotKeys)
            if ((k.modifiers & kModifierMask) == (fsModifiers & kModifierMask) && k.vk == vk)
                return SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED), FALSE;
    }
    std::string path;
    std::string dir = runtimeDirectory();
    if (!dir.empty()) {
        path = claimPath(dir, fsModifiers, vk);
        // The lock is not held here, so two threads may both have passed the list check; takeClaim
        // refuses the second one, because the claim then names this process.
        DWORD err = takeClaim(path);
        if (err) return SetLastError(err), FALSE;
    }
    HotKey k;
    k.hwnd = hWnd;
    k.id = id;
    k.modifiers = fsModifiers;
    k.vk = vk;
    k.threadId = currentThreadId();
    k.path = path;
    std::lock_guard<std::mutex> lock(waitMutex());
    state().hotKeys.push_back(k);
    return TRUE;
}

BOOL WINAPI UnregisterHotKey(HWND hWnd, int id) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        auto& keys = state().hotKeys;
        auto it = std::find_if(keys.begin(), keys.end(), [&](const HotKey& k) {
            // Ids of hot keys without a window belong to the registering thread, so another thread
            // cannot remove them by passing the same id.
            return k.hwnd == hWnd && k.id == id && (hWnd || k.threadId == currentThreadId());
        });
        if (it == keys.end()) return SetLastError(ERROR_HOTKEY_NOT_REGISTERED), FALSE;
        path = it->path;
        keys.erase(it);
    }
    dropClaim(path);
    return TRUE;
}

namespace kivo::win::testing {

bool pressHotKey(UINT modifiers, UINT vk) {
    return deliverHotKeyAnywhere(modifiers, vk);
}

}  // namespace kivo::win::testing

bool kivo::win::detail::deliverHotKeyAnywhere(UINT modifiers, UINT vk) {
    bool mine = false;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        for (const HotKey& k : state().hotKeys)
            mine = mine || ((k.modifiers & kModifierMask) == (modifiers & kModifierMask) && k.vk == vk);
    }
    // The lock is released by now: deliverHotKeyLocally takes the same std::mutex, which a thread
    // must not lock twice.
    if (mine) {
        deliverHotKeyLocally(modifiers, vk);
        return true;
    }
    std::string dir = runtimeDirectory();
    if (dir.empty()) return false;
    Claim c;
    if (!readClaim(claimPath(dir, modifiers, vk), &c)) return false;
    // With a dead owner, or a claim of this process that its list does not back, nobody can
    // receive the key; false lets keybd_event go on with an ordinary key message.
    if (c.pid == selfPid() || !processAlive(c.pid, c.startTime)) return false;
    return ipcSendRecord(c.pid, WireKind::HotKey, nullptr, WM_HOTKEY, modifiers, vk) == 0;
}

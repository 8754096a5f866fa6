// Key state, key strokes and scan codes. The machine-wide state is one 256-byte file in the
// runtime folder, mapped shared by every process of the user and changed with atomic operations.
#include "win/keyboard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "keyboard_internal.h"
#include "message_internal.h"
#include "win/error.h"
#include "win/files.h"
#include "win/window.h"

using namespace kivo::win;
using namespace kivo::win::detail;

namespace {

constexpr UINT kWmKeyFirst = WM_KEYDOWN;

// The scan code alone is not unique: 0x48 is VK_NUMPAD8 without the extended flag and VK_UP with
// it. The table is searched in both directions, so a pair of scan and extended must appear once,
// and so must a vk.
struct ScanRow {
    BYTE vk;
    BYTE scan;
    bool extended;
};

// Set-1 scan codes of a standard keyboard (the DirectInput key numbers are these, plus 0x80 for E0 keys).
constexpr ScanRow kScanRows[] = {
    {VK_ESCAPE, 0x01, false},
    {'1', 0x02, false},
    {'2', 0x03, false},
    {'3', 0x04, false},
    {'4', 0x05, false},
    {'5', 0x06, false},
    {'6', 0x07, false},
    {'7', 0x08, false},
    {'8', 0x09, false},
    {'9', 0x0A, false},
    {'0', 0x0B, false},
    {VK_OEM_MINUS, 0x0C, false},
    {VK_OEM_PLUS, 0x0D, false},
    {VK_BACK, 0x0E, false},
    {VK_TAB, 0x0F, false},
    {'Q', 0x10, false},
    {'W', 0x11, false},
    {'E', 0x12, false},
    {'R', 0x13, false},
    {'T', 0x14, false},
    {'Y', 0x15, false},
    {'U', 0x16, false},
    {'I', 0x17, false},
    {'O', 0x18, false},
    {'P', 0x19, false},
    {0xDB, 0x1A, false},
    {0xDD, 0x1B, false},
    {VK_RETURN, 0x1C, false},
    {VK_LCONTROL, 0x1D, false},
    {'A', 0x1E, false},
    {'S', 0x1F, false},
    {'D', 0x20, false},
    {'F', 0x21, false},
    {'G', 0x22, false},
    {'H', 0x23, false},
    {'J', 0x24, false},
    {'K', 0x25, false},
    {'L', 0x26, false},
    {VK_OEM_1, 0x27, false},
    {0xDE, 0x28, false},
    {VK_OEM_3, 0x29, false},
    {VK_LSHIFT, 0x2A, false},
    {0xDC, 0x2B, false},
    {'Z', 0x2C, false},
    {'X', 0x2D, false},
    {'C', 0x2E, false},
    {'V', 0x2F, false},
    {'B', 0x30, false},
    {'N', 0x31, false},
    {'M', 0x32, false},
    {VK_OEM_COMMA, 0x33, false},
    {VK_OEM_PERIOD, 0x34, false},
    {VK_OEM_2, 0x35, false},
    {VK_RSHIFT, 0x36, false},
    {VK_MULTIPLY, 0x37, false},
    {VK_LMENU, 0x38, false},
    {VK_SPACE, 0x39, false},
    {VK_CAPITAL, 0x3A, false},
    {VK_F1, 0x3B, false},
    {VK_F2, 0x3C, false},
    {VK_F3, 0x3D, false},
    {VK_F4, 0x3E, false},
    {VK_F5, 0x3F, false},
    {VK_F6, 0x40, false},
    {VK_F7, 0x41, false},
    {VK_F8, 0x42, false},
    {VK_F9, 0x43, false},
    {VK_F10, 0x44, false},
    {VK_NUMLOCK, 0x45, false},
    {VK_SCROLL, 0x46, false},
    {VK_NUMPAD7, 0x47, false},
    {VK_NUMPAD8, 0x48, false},
    {VK_NUMPAD9, 0x49, false},
    {VK_SUBTRACT, 0x4A, false},
    {VK_NUMPAD4, 0x4B, false},
    {VK_NUMPAD5, 0x4C, false},
    {VK_NUMPAD6, 0x4D, false},
    {VK_ADD, 0x4E, false},
    {VK_NUMPAD1, 0x4F, false},
    {VK_NUMPAD2, 0x50, false},
    {VK_NUMPAD3, 0x51, false},
    {VK_NUMPAD0, 0x52, false},
    {VK_DECIMAL, 0x53, false},
    {VK_F11, 0x57, false},
    {VK_F12, 0x58, false},
    {VK_MEDIA_PREV_TRACK, 0x10, true},
    {VK_MEDIA_NEXT_TRACK, 0x19, true},
    {VK_RCONTROL, 0x1D, true},
    {VK_VOLUME_MUTE, 0x20, true},
    {VK_LAUNCH_APP2, 0x21, true},
    {VK_MEDIA_PLAY_PAUSE, 0x22, true},
    {VK_MEDIA_STOP, 0x24, true},
    {VK_VOLUME_DOWN, 0x2E, true},
    {VK_VOLUME_UP, 0x30, true},
    {VK_BROWSER_HOME, 0x32, true},
    {VK_DIVIDE, 0x35, true},
    {VK_SNAPSHOT, 0x37, true},
    {VK_RMENU, 0x38, true},
    {VK_HOME, 0x47, true},
    {VK_UP, 0x48, true},
    {VK_PRIOR, 0x49, true},
    {VK_LEFT, 0x4B, true},
    {VK_RIGHT, 0x4D, true},
    {VK_END, 0x4F, true},
    {VK_DOWN, 0x50, true},
    {VK_NEXT, 0x51, true},
    {VK_INSERT, 0x52, true},
    {VK_DELETE, 0x53, true},
    {VK_LWIN, 0x5B, true},
    {VK_RWIN, 0x5C, true},
    {VK_APPS, 0x5D, true},
    {VK_SLEEP, 0x5F, true},
    {VK_BROWSER_SEARCH, 0x65, true},
    {VK_BROWSER_FAVORITES, 0x66, true},
    {VK_BROWSER_REFRESH, 0x67, true},
    {VK_BROWSER_STOP, 0x68, true},
    {VK_BROWSER_FORWARD, 0x69, true},
    {VK_BROWSER_BACK, 0x6A, true},
    {VK_LAUNCH_APP1, 0x6B, true},
    {VK_LAUNCH_MAIL, 0x6C, true},
    {VK_LAUNCH_MEDIA_SELECT, 0x6D, true},
};

// ---- the machine-wide state ----

std::mutex& mapMutex() {
    // Never destroyed, so that threads still running while the process exits can lock it.
    static auto* m = new std::mutex;
    return *m;
}
unsigned char gLocalKeys[256];  // without a runtime folder
// gMapped and gMappedDir change together under mapMutex: the mapping is valid for that folder
// only, and null means that nothing is mapped.
unsigned char* gMapped = nullptr;
std::string gMappedDir;

// Maps the file on first use and again when the runtime folder changes. When there is no folder or
// a step fails, the caller gets gLocalKeys, which only this process sees; gMapped stays null then,
// so the next call tries the file again.
unsigned char* machineKeys() {
    std::string dir = runtimeDirectory();
    std::lock_guard<std::mutex> lock(mapMutex());
    if (gMapped && dir == gMappedDir) return gMapped;
    if (gMapped) ::munmap(gMapped, 256);
    gMapped = nullptr;
    gMappedDir.clear();
    if (dir.empty()) return gLocalKeys;
    int fd = ::open((dir + "/keyboard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return gLocalKeys;
    void* p = MAP_FAILED;
    // A new file has no length, and touching a mapped page beyond the end of a file raises SIGBUS.
    // ftruncate fills the file up with zeros, which means all keys up and untoggled, and leaves a
    // file that already has 256 bytes as it is.
    if (::ftruncate(fd, 256) == 0) p = ::mmap(nullptr, 256, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return gLocalKeys;
    // The mapping stays valid after its descriptor is closed.
    gMapped = static_cast<unsigned char*>(p);
    gMappedDir = dir;
    return gMapped;
}

// In a key's byte 0x80 means down and 0x01 is the toggle state; the thread's view uses the same
// layout.
unsigned char loadKey(const unsigned char* keys, int vk) {
    return __atomic_load_n(&keys[vk], __ATOMIC_SEQ_CST);
}

// The generic key follows its two sides.
void recomputeGeneric(unsigned char* keys, BYTE generic, BYTE left, BYTE right) {
    // Releasing left Shift while right Shift is held leaves VK_SHIFT down. Only the 0x80 bit is
    // written, so the generic key's toggle bit is kept.
    bool down = ((loadKey(keys, left) | loadKey(keys, right)) & 0x80) != 0;
    if (down)
        __atomic_fetch_or(&keys[generic], 0x80, __ATOMIC_SEQ_CST);
    else
        __atomic_fetch_and(&keys[generic], static_cast<unsigned char>(~0x80), __ATOMIC_SEQ_CST);
}

void recomputeAllGeneric(unsigned char* keys) {
    recomputeGeneric(keys, VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    recomputeGeneric(keys, VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    recomputeGeneric(keys, VK_MENU, VK_LMENU, VK_RMENU);
}

// Sets a key down or up; returns whether it was down before. A press toggles the key.
bool setKey(unsigned char* keys, BYTE vk, bool down) {
    unsigned char before;
    if (down) {
        // The old value comes back from the same atomic step, so if two processes press a key at
        // once only one of them sees it up and flips the toggle. A repeated press flips nothing.
        // Caps Lock runs 0x00, 0x81 on press, 0x01 on release, then 0x80 and 0x00 on the second
        // stroke.
        before = __atomic_fetch_or(&keys[vk], 0x80, __ATOMIC_SEQ_CST);
        if (!(before & 0x80)) __atomic_fetch_xor(&keys[vk], 0x01, __ATOMIC_SEQ_CST);
    } else {
        before = __atomic_fetch_and(&keys[vk], static_cast<unsigned char>(~0x80), __ATOMIC_SEQ_CST);
    }
    // The sides must be stored first, because the generic keys are derived from them.
    recomputeAllGeneric(keys);
    return (before & 0x80) != 0;
}

// ---- the thread's view ----

thread_local unsigned char t_keys[256];

// Same rules as setKey, but without atomics, since t_keys belongs to the calling thread alone.
void setThreadKey(BYTE vk, bool down) {
    if (down) {
        if (!(t_keys[vk] & 0x80)) t_keys[vk] ^= 0x01;
        t_keys[vk] |= 0x80;
    } else {
        t_keys[vk] &= ~0x80;
    }
    auto generic = [](BYTE g, BYTE l, BYTE r) {
        t_keys[g] = static_cast<unsigned char>((t_keys[g] & ~0x80) | ((t_keys[l] | t_keys[r]) & 0x80));
    };
    generic(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    generic(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    generic(VK_MENU, VK_LMENU, VK_RMENU);
}

bool threadDown(BYTE vk) {
    return (t_keys[vk] & 0x80) != 0;
}

// The side of a generic modifier, from the scan code and extended bit of a key message.
BYTE sidedKey(BYTE vk, BYTE scan, bool extended) {
    // Both Shift keys lack the extended bit, so the scan code tells them apart (0x2A left, 0x36
    // right). Ctrl and Alt share one scan code per pair, so there the extended bit decides.
    switch (vk) {
        case VK_SHIFT:
            return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL:
            return extended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU:
            return extended ? VK_RMENU : VK_LMENU;
        default:
            return vk;
    }
}

BYTE genericKey(BYTE vk) {
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT:
            return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL:
            return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU:
            return VK_MENU;
        default:
            return vk;
    }
}

// Going through genericKey covers the left and right keys too. The Windows keys have no generic
// form and are listed themselves.
bool isModifier(BYTE vk) {
    switch (genericKey(vk)) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LWIN:
        case VK_RWIN:
            return true;
        default:
            return false;
    }
}

// Shared by all threads of the process, hence atomic; it may still name a window that has since
// been destroyed.
std::atomic<HWND> gFocus{nullptr};

}  // namespace

namespace kivo::win {

// The table has rows for the sided modifiers only, so a generic one is looked up as its left key.
// A key without a row gives 0 with *extended false; extended itself may be null.
BYTE keyScanCode(UINT vk, bool* extended) {
    if (extended) *extended = false;
    switch (vk) {
        case VK_SHIFT:
            vk = VK_LSHIFT;
            break;
        case VK_CONTROL:
            vk = VK_LCONTROL;
            break;
        case VK_MENU:
            vk = VK_LMENU;
            break;
        default:
            break;
    }
    for (const ScanRow& r : kScanRows)
        if (r.vk == vk) {
            if (extended) *extended = r.extended;
            return r.scan;
        }
    return 0;
}

// Answers the sided key for a modifier, for example VK_RCONTROL for 0x1D with the extended flag,
// and 0 when no row matches both values.
UINT keyOfScanCode(BYTE scan, bool extended) {
    for (const ScanRow& r : kScanRows)
        if (r.scan == scan && r.extended == extended) return r.vk;
    return 0;
}

HWND focusWindowOfProcess() {
    HWND h = gFocus.load();
    // A stored window that no longer exists counts as no focus.
    return h && IsWindow(h) ? h : nullptr;
}

// Records a stroke in the machine-wide state and in the calling thread's view, but posts no
// message and tries no hot key, unlike keybd_event.
void noteKeyInput(BYTE vk, bool down) {
    if (vk == 0 || vk == 0xFF) return;
    // The generic modifiers follow their sides: press the left one, as keybd_event does.
    BYTE sided = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : vk == VK_MENU ? VK_LMENU : vk;
    setKey(machineKeys(), sided, down);
    setThreadKey(sided, down);
}

namespace testing {

void resetKeyboard() {
    unsigned char* keys = machineKeys();
    for (int i = 0; i < 256; ++i) __atomic_store_n(&keys[i], 0, __ATOMIC_SEQ_CST);
    // Clears the calling thread's view only; other threads keep theirs.
    std::memset(t_keys, 0, sizeof t_keys);
    gFocus.store(nullptr);
}

// Releases in reverse order, as a chord is played: Ctrl and C give Ctrl down, C down, C up, Ctrl
// up, so the modifier is held during the whole stroke of the other key.
void pressKeys(std::initializer_list<BYTE> keys) {
    for (BYTE k : keys) keybd_event(k, 0, 0, 0);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) keybd_event(*it, 0, KEYEVENTF_KEYUP, 0);
}

}  // namespace testing

namespace detail {

// Brings the thread's view up to date from the key messages it takes out, so GetKeyState matches
// the message being handled and not strokes still waiting in the queue. The character messages lie
// between the key messages in number and are skipped.
void noteKeyMessageRetrieved(const MSG& m) {
    if (m.message < kWmKeyFirst || m.message > WM_SYSKEYUP || m.message == WM_CHAR ||
        m.message == WM_DEADCHAR)
        return;
    bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
    BYTE vk = static_cast<BYTE>(m.wParam);
    // Bits 16 to 23 hold the scan code and bit 24 the extended flag, as keybd_event packs them.
    // They are needed because wParam carries the generic modifier.
    BYTE scan = static_cast<BYTE>((m.lParam >> 16) & 0xFF);
    bool extended = ((m.lParam >> 24) & 1) != 0;
    setThreadKey(sidedKey(vk, scan, extended), down);
}

void noteFocusMessage(HWND h, UINT msg, WPARAM wParam) {
    if (msg == WM_SETFOCUS) {
        gFocus.store(h);
    } else if (msg == WM_KILLFOCUS) {
        HWND expected = h;
        // Changes the focus only if h still holds it, so a late WM_KILLFOCUS cannot wipe out a
        // newer WM_SETFOCUS. wParam names the window that gains the focus; one of another process
        // is stored as null.
        gFocus.compare_exchange_strong(
            expected,
            reinterpret_cast<HWND>(wParam) && pidOfHandle(reinterpret_cast<HWND>(wParam)) == selfPid()
                ? reinterpret_cast<HWND>(wParam)
                : nullptr);
    }
}

void deliverKeyLocally(HWND foreground, UINT msg, WPARAM vk, LPARAM lParam) {
    HWND target = foreground;
    HWND focus = focusWindowOfProcess();
    // The focus window gets the key only if it is the foreground window or lies below it;
    // otherwise the foreground window itself gets it.
    if (focus && (focus == foreground || GetAncestor(focus, GA_ROOT) == foreground)) target = focus;
    std::lock_guard<std::mutex> lock(waitMutex());
    // Key strokes come from the system, not from the process that made them.
    postLocalLocked(target, msg, vk, lParam, 0);
}

// Translates with the thread's view of the modifiers, so the result fits the key message being
// handled. 0 means that the key makes no character.
WPARAM characterOfKey(WPARAM vk) {
    const bool shift = threadDown(VK_SHIFT);
    const bool ctrl = threadDown(VK_CONTROL);
    const bool alt = threadDown(VK_MENU);
    const bool caps = (t_keys[VK_CAPITAL] & 0x01) != 0;
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter gives the control characters 1 to 26: Ctrl+C is 'C' - 'A' + 1 = 3.
        // With Alt held as well the key counts as an ordinary one.
        if (ctrl && !alt) return vk - 'A' + 1;
        // Shift and Caps Lock cancel each other out: 'A' gives 'a' when both are on or both are
        // off. Caps Lock counts by its toggle bit, not by being held.
        return (shift != caps) ? vk : vk - 'A' + 'a';
    }
    if (ctrl && !alt) return 0;
    if (vk >= '0' && vk <= '9') {
        // Indexed by digit, starting with 0: Shift+2 picks '@' at index 2.
        static const char kShifted[] = ")!@#$%^&*(";
        return shift ? static_cast<WPARAM>(kShifted[vk - '0']) : vk;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + (vk - VK_NUMPAD0);
    struct Pair {
        WPARAM vk;
        char plain, shifted;
    };
    static const Pair kPairs[] = {
        {VK_SPACE, ' ', ' '},     {VK_RETURN, '\r', '\r'},  {VK_BACK, '\b', '\b'},
        {VK_TAB, '\t', '\t'},     {VK_ESCAPE, 0x1B, 0x1B},  {VK_MULTIPLY, '*', '*'},
        {VK_ADD, '+', '+'},       {VK_SUBTRACT, '-', '-'},  {VK_DECIMAL, '.', '.'},
        {VK_DIVIDE, '/', '/'},    {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},
        {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'},
        {VK_OEM_2, '/', '?'},     {VK_OEM_3, '`', '~'},     {0xDB, '[', '{'},
        {0xDC, '\\', '|'},        {0xDD, ']', '}'},         {0xDE, '\'', '"'},
    };
    for (const Pair& p : kPairs)
        if (p.vk == vk) return static_cast<WPARAM>(static_cast<unsigned char>(shift ? p.shifted : p.plain));
    return 0;
}

int appCommandOfKey(WPARAM vk) {
    // The browser, media and launch keys run in the order of their commands.
    if (vk >= VK_BROWSER_BACK && vk <= VK_LAUNCH_APP2) return static_cast<int>(vk - VK_BROWSER_BACK + 1);
    return 0;
}

WORD appCommandKeys() {
    return static_cast<WORD>((threadDown(VK_SHIFT) ? 0x0004 : 0) | (threadDown(VK_CONTROL) ? 0x0008 : 0));
}

}  // namespace detail

}  // namespace kivo::win

SHORT WINAPI GetAsyncKeyState(int vKey) {
    if (vKey < 0 || vKey > 255) return 0;
    // Reads the machine-wide state, so a stroke shows before its message is retrieved. The toggle
    // bit is not reported.
    return (loadKey(machineKeys(), vKey) & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetKeyState(int nVirtKey) {
    if (nVirtKey < 0 || nVirtKey > 255) return 0;
    unsigned char k = t_keys[nVirtKey];
    // A key that is down gives a negative value and bit 0 carries the toggle: Caps Lock held and
    // on gives 0xFF81, released and on gives 1.
    return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

BOOL WINAPI GetKeyboardState(PBYTE lpKeyState) {
    if (!lpKeyState) return SetLastError(ERROR_NOACCESS), FALSE;
    const unsigned char* keys = machineKeys();
    for (int i = 0; i < 256; ++i) lpKeyState[i] = loadKey(keys, i) & 0x81;
    return TRUE;
}

UINT WINAPI MapVirtualKeyA(UINT uCode, UINT uMapType) {
    switch (uMapType) {
        case MAPVK_VK_TO_VSC:
            return keyScanCode(uCode);
        case MAPVK_VSC_TO_VK:
            // Looks at keys without the extended flag only, so 0x48 gives VK_NUMPAD8 and not
            // VK_UP.
            return keyOfScanCode(static_cast<BYTE>(uCode), false);
        default:
            return 0;
    }
}
UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType) {
    return MapVirtualKeyA(uCode, uMapType);
}

// Records the stroke machine-wide, then offers a press as a hot key, then sends a key message to
// the foreground window. The thread's view is not touched here; it follows in
// noteKeyMessageRetrieved.
VOID WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR) {
    if (bVk == 0 || bVk == 0xFF) return;
    const bool up = (dwFlags & KEYEVENTF_KEYUP) != 0;
    bool extended = (dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
    BYTE sided = bVk;
    if (bVk == VK_SHIFT) sided = VK_LSHIFT;
    if (bVk == VK_CONTROL) sided = extended ? VK_RCONTROL : VK_LCONTROL;
    if (bVk == VK_MENU) sided = extended ? VK_RMENU : VK_LMENU;
    bool ownExtended = false;
    BYTE scan = bScan ? bScan : keyScanCode(sided, &ownExtended);
    // The table's extended flag belongs to the table's scan code, so it is used only when the
    // caller gave none. VK_UP with bScan 0 becomes scan 0x48 with the extended flag set.
    extended = extended || (!bScan && ownExtended);

    unsigned char* keys = machineKeys();
    const bool wasDown = setKey(keys, sided, !up);
    // Messages carry the generic modifier; its side travels in the scan code and the extended bit.
    const BYTE vk = genericKey(sided);
    const bool altDown = (loadKey(keys, VK_MENU) & 0x80) != 0;
    const bool ctrlDown = (loadKey(keys, VK_CONTROL) & 0x80) != 0;
    // When Alt itself is released setKey has already cleared it, yet its release must still count
    // as made with Alt held to become WM_SYSKEYUP.
    const bool altHeld = altDown || (up && vk == VK_MENU);

    if (!up && !isModifier(sided)) {
        UINT mods = (altDown ? MOD_ALT : 0) | (ctrlDown ? MOD_CONTROL : 0) |
                    ((loadKey(keys, VK_SHIFT) & 0x80) ? MOD_SHIFT : 0) |
                    (((loadKey(keys, VK_LWIN) | loadKey(keys, VK_RWIN)) & 0x80) ? MOD_WIN : 0);
        // A hot key takes the press, so no key-down message follows. The key state is already
        // recorded, and the later release is sent as usual.
        if (deliverHotKeyAnywhere(mods, vk)) return;
    }

    // Ctrl together with Alt makes ordinary key messages, not system ones.
    const bool sys = altHeld && !ctrlDown;
    UINT msg = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
    // Repeat count 1, scan code from bit 16, extended flag in bit 24, Alt in bit 29, previous
    // state in bit 30, release in bit 31. VK_UP gives 0x01480001 when first pressed and 0xC1480001
    // when released.
    uint32_t bits = 1u | (static_cast<uint32_t>(scan) << 16) | (extended ? 1u << 24 : 0) |
                    (altHeld ? 1u << 29 : 0) | ((wasDown || up) ? 1u << 30 : 0) | (up ? 1u << 31 : 0);
    LPARAM lParam = static_cast<LPARAM>(bits);

    HWND fg = GetForegroundWindow();
    if (!fg) return;
    if (pidOfHandle(fg) == selfPid())
        deliverKeyLocally(fg, msg, vk, lParam);
    else
        ipcSendRecord(pidOfHandle(fg), WireKind::Key, fg, msg, vk, lParam);
}

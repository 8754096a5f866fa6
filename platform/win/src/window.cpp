// Window classes, creation and destruction, window procedures and the default procedure.
#include <algorithm>
#include <cstring>

#include "keyboard_internal.h"
#include "message_internal.h"
#include "win/error.h"
#include "win/input_keys.h"
#include "win/strings.h"
#include "win/window_observer.h"

namespace kivo::win::detail {

// Keeps the process's window classes and windows in state(), guarded by waitMutex(), and carries
// windows from creation through default message handling to destruction. Names and text are held
// as UTF-8; the A and W entry points convert their arguments and share one implementation. Window
// procedures run with the mutex released, because they call back into these functions, so code
// looks a window up again by handle after sending a message. Changes to the list, text, style or
// parent are followed by publishWindowList() once the lock is dropped.
bool equalsNoCaseAscii(const std::string& a, const std::string& b) {
    return equalsNoCase(a, b);
}

}  // namespace kivo::win::detail

using namespace kivo::win;
using namespace kivo::win::detail;

namespace {

// Classes every process has without registering them (an application's own class of the same
// name takes precedence, as on Windows).
const char* const kSystemClasses[] = {"#32770",  "Static",   "Button",           "Edit",
                                      "ListBox", "ComboBox", "tooltips_class32", "Message"};

// Built once, on the first call, and kept for the life of the process. These classes live outside
// state().classes, so registration does not see them as duplicates and unregistration cannot
// remove them.
std::shared_ptr<WindowClass> systemClass(const std::string& name) {
    static std::vector<std::shared_ptr<WindowClass>>* classes = [] {
        auto* v = new std::vector<std::shared_ptr<WindowClass>>;
        // Atoms follow the order of the name table, "#32770" getting 0x8000 and "Static" 0x8001,
        // so reordering the table changes them.
        ATOM atom = 0x8000;
        for (const char* n : kSystemClasses) {
            auto c = std::make_shared<WindowClass>();
            c->name = n;
            c->atom = atom++;
            c->proc = DefWindowProcA;
            // Room for four pointer-sized values, which on a 64-bit build is 32 bytes at offsets
            // 0, 8, 16 and 24.
            c->wndExtra = static_cast<int>(sizeof(LONG_PTR)) * 4;
            v->push_back(c);
        }
        return v;
    }();
    for (auto& c : *classes)
        if (equalsNoCase(c->name, name)) return c;
    return nullptr;
}

// Accepts a class name or an atom packed into the pointer. An atom with no registered class gives
// an empty string, which registration rejects as a bad parameter. Null would also pass for an
// atom, so callers reject it first. The atom branch takes waitMutex(), which the caller must
// therefore not hold.
std::string classNameArg(LPCSTR name) {
    if (IS_INTRESOURCE(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        std::lock_guard<std::mutex> lock(waitMutex());
        for (auto& c : state().classes)
            if (c->atom == atom) return c->name;
        return std::string();
    }
    return name;
}

std::string classNameArg(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return classNameArg(reinterpret_cast<LPCSTR>(name));
    return toUtf8(name);
}

// The caller holds waitMutex(), and must go on holding it if the answer is to stay true, as
// registerClassImpl does between its check and its insertion.
std::shared_ptr<WindowClass> findClassLocked(const std::string& name) {
    for (auto& c : state().classes)
        if (equalsNoCase(c->name, name)) return c;
    return nullptr;
}

// The four register functions fill this by position, so a change in field order must be repeated
// in each of them.
struct ClassArgs {
    UINT style;
    WNDPROC proc;
    int clsExtra;
    int wndExtra;
    HINSTANCE instance;
    HICON icon;
    HCURSOR cursor;
    HBRUSH background;
    HICON iconSmall;
    std::string name;
    bool unicode;
};

// Common end of the four register functions; returns the new atom, or 0 with the last error set.
// Classes are told apart by name alone, ignoring case, so registering "Foo" and then "FOO" fails
// even if the instances differ.
ATOM registerClassImpl(const ClassArgs& a) {
    if (a.name.empty() || !a.proc || a.clsExtra < 0 || a.wndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(waitMutex());
    WinState& st = state();
    if (findClassLocked(a.name)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = a.name;
    c->atom = st.nextAtom++;
    c->style = a.style;
    c->proc = a.proc;
    c->unicode = a.unicode;
    c->clsExtra = a.clsExtra;
    c->wndExtra = a.wndExtra;
    c->instance = a.instance;
    c->icon = a.icon;
    c->iconSmall = a.iconSmall;
    c->cursor = a.cursor;
    c->background = a.background;
    st.classes.push_back(c);
    return c->atom;
}

BOOL unregisterClassImpl(const std::string& name) {
    std::lock_guard<std::mutex> lock(waitMutex());
    auto& classes = state().classes;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if (!equalsNoCase((*it)->name, name)) continue;
        // createWindowImpl raises this count and destroyTree lowers it, so a class cannot be
        // withdrawn while a window still uses it.
        if ((*it)->windows > 0) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
        classes.erase(it);
        return TRUE;
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

// Checks the arguments, lists the window, then sends WM_NCCREATE and WM_CREATE. Listing comes
// first because the procedure already uses the handle; the default WM_NCCREATE handling, for one,
// looks the window up to store its text. Any failure after that point must therefore take the
// window off the list again. It must run without waitMutex() held.
HWND createWindowImpl(DWORD exStyle, const std::string& className, LPCVOID classArg, const std::string& name,
                      LPCVOID nameArg, bool nameIsNull, DWORD style, int x, int y, int width, int height,
                      HWND parent, HMENU menu, HINSTANCE instance, LPVOID param, bool callerUnicode) {
    std::shared_ptr<WindowClass> cls;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        // The shared pointer keeps the class alive after the lock is dropped, even if another
        // thread unregisters it meanwhile.
        cls = findClassLocked(className);
    }
    if (!cls) cls = systemClass(className);
    if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    // HWND_MESSAGE is a marker and not a window, so it becomes a flag before the parent is checked
    // with IsWindow.
    const bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) parent = nullptr;
    if (parent == desktopWindowHandle()) parent = nullptr;
    if (parent && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if ((style & WS_CHILD) && !parent && !messageOnly) {
        SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
        return nullptr;
    }
    // The socket is up before the window is listed, so that whoever finds it can post to it.
    ipcStart();

    auto w = std::make_shared<Window>();
    w->cls = cls;
    w->proc = cls->proc;
    w->unicode = cls->unicode;
    // The window starts hidden; WS_VISIBLE in the caller's style is honoured by ShowWindow at the
    // end, after both creation messages have succeeded.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->messageOnly = messageOnly;
    // For a child the menu argument carries the control id, so a menu of 101 gives id 101. Without
    // WS_CHILD the parent argument names the owner instead.
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = reinterpret_cast<LONG_PTR>(menu);
    } else {
        w->owner = parent;
    }
    w->instance = instance;
    // Ties the window to its creator: DestroyWindow accepts calls from this thread only, and
    // destroyTree cleans this thread's queue.
    w->threadId = currentThreadId();
    // Zero-filled, and its size is the bound that the window-long functions check offsets against.
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    // Default position is 0,0 and default size 640 by 480. With x 100 and a default width, left is
    // 100 and right is 740.
    w->rect = RECT{x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y, 0, 0};
    w->rect.right = w->rect.left + (width == CW_USEDEFAULT ? 640 : width);
    w->rect.bottom = w->rect.top + (height == CW_USEDEFAULT ? 480 : height);
    HWND h;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        WinState& st = state();
        currentQueueLocked();
        // The counter is kept to 32 bits and skips 0 on wrapping, so the low half of a handle is
        // never zero. The process id fills the high half: pid 0x1234 with counter 5 gives
        // 0x0000123400000005, which keeps handles of different processes apart.
        do {
            st.nextLow = (st.nextLow + 1) & 0xFFFFFFFFu;
        } while (st.nextLow == 0);
        h = reinterpret_cast<HWND>((static_cast<uintptr_t>(st.pid) << 32) | st.nextLow);
        w->handle = h;
        st.windows[reinterpret_cast<uintptr_t>(h)] = w;
        // Raised under the same lock that lists the window, so unregisterClassImpl cannot see one
        // without the other.
        ++cls->windows;
    }
    notifyWindowCreated(h);

    // WM_NCCREATE and WM_CREATE get the structure in the flavour of the window's procedure.
    CREATESTRUCTA csA{};
    CREATESTRUCTW csW{};
    // These strings must outlive both creation messages, because the structure below holds
    // pointers into them.
    std::string nameA = name;
    std::wstring nameW = toWide(name);
    std::string classA = className;
    std::wstring classW = toWide(className);
    LPARAM csParam;
    // The structure reports the caller's own values: CW_USEDEFAULT is not replaced, WS_VISIBLE is
    // still in the style, HWND_MESSAGE is put back as the parent and a class given by atom stays
    // an atom. A null title stays null, distinct from an empty one.
    if (cls->unicode) {
        csW = CREATESTRUCTW{param,
                            instance,
                            menu,
                            parent ? parent : (messageOnly ? HWND_MESSAGE : nullptr),
                            height,
                            width,
                            y,
                            x,
                            static_cast<LONG>(style),
                            nameIsNull ? nullptr : nameW.c_str(),
                            IS_INTRESOURCE(classArg) ? static_cast<LPCWSTR>(classArg) : classW.c_str(),
                            exStyle};
        csParam = reinterpret_cast<LPARAM>(&csW);
    } else {
        csA = CREATESTRUCTA{param,
                            instance,
                            menu,
                            parent ? parent : (messageOnly ? HWND_MESSAGE : nullptr),
                            height,
                            width,
                            y,
                            x,
                            static_cast<LONG>(style),
                            nameIsNull ? nullptr : nameA.c_str(),
                            IS_INTRESOURCE(classArg) ? static_cast<LPCSTR>(classArg) : classA.c_str(),
                            exStyle};
        csParam = reinterpret_cast<LPARAM>(&csA);
    }
    (void)nameArg;
    (void)callerUnicode;
    // A zero result refuses the window. It then gets WM_NCDESTROY but no WM_DESTROY, and its
    // listing and class count are undone here by hand, since destroyTree is not used.
    if (!deliverToWindow(h, WM_NCCREATE, 0, csParam, cls->unicode, 0, nullptr)) {
        deliverToWindow(h, WM_NCDESTROY, 0, 0, cls->unicode, 0, nullptr);
        std::lock_guard<std::mutex> lock(waitMutex());
        state().windows.erase(reinterpret_cast<uintptr_t>(h));
        --cls->windows;
        return nullptr;
    }
    // A result of -1 from WM_CREATE also refuses the window, but by now it takes the full
    // DestroyWindow path, with WM_DESTROY and WM_NCDESTROY.
    if (deliverToWindow(h, WM_CREATE, 0, csParam, cls->unicode, 0, nullptr) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    publishWindowList();
    return h;
}

// Sends WM_DESTROY, destroys owned and child windows, then WM_NCDESTROY, and forgets the window.
void destroyTree(HWND h) {
    // Only handles are collected under the lock. The recursion takes the lock itself and runs
    // window procedures, which may destroy some of these windows first; a handle that is gone by
    // then is skipped at the lookup.
    std::vector<HWND> owned, children;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        auto w = findWindowLocked(h);
        if (!w || w->destroying) return;
        // Makes a nested call for the same window return early, for instance when its WM_DESTROY
        // handler calls DestroyWindow again.
        w->destroying = true;
        for (auto& [value, other] : state().windows) {
            if (other->owner == h) owned.push_back(other->handle);
            if (other->parent == h) children.push_back(other->handle);
        }
    }
    // Owned windows go before this one gets WM_DESTROY. Children go after it, so a parent handling
    // WM_DESTROY can still reach its children, and they are gone by its WM_NCDESTROY.
    for (HWND o : owned) destroyTree(o);
    SendMessageA(h, WM_DESTROY, 0, 0);
    for (HWND c : children) destroyTree(c);
    SendMessageA(h, WM_NCDESTROY, 0, 0);
    notifyWindowDestroyed(h);
    releaseHotKeysOfWindow(h);
    forgetWindowNotifications(h);
    std::lock_guard<std::mutex> lock(waitMutex());
    WinState& st = state();
    // Looked up afresh, because procedures and observers ran since the first lookup and the entry
    // may have been removed.
    auto it = st.windows.find(reinterpret_cast<uintptr_t>(h));
    if (it == st.windows.end()) return;
    // Holds the window past its erasure, since its class and thread id are still needed below.
    std::shared_ptr<Window> w = it->second;
    st.windows.erase(it);
    if (w->cls) --w->cls->windows;
    if (auto q = queueOfThreadLocked(w->threadId)) {
        // Posted messages and timers for this handle are dropped, so the thread's queue does not
        // go on to deliver them to a window that no longer exists.
        auto& posted = q->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(), [h](const MSG& m) { return m.hwnd == h; }),
                     posted.end());
        auto& timers = q->timers;
        timers.erase(
            std::remove_if(timers.begin(), timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
            timers.end());
        // Comes after both removals, so that it works from the queue as it now stands.
        updateWakeFdLocked(*q);
    }
}

// Waits without limit for the result and cuts it to 32 bits; whether the send succeeded is not
// reported.
DWORD sendOrRequest(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool ok;
    return static_cast<DWORD>(sendMessageInternal(h, msg, wParam, lParam, false, 0, INFINITE, &ok));
}

// Default handling for both flavours; the unicode argument says whether text pointers in lParam
// are wide or byte strings. Text is converted outside the lock where possible, and nothing is
// sent, published or notified while it is held.
LRESULT defWindowProcImpl(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, bool unicode) {
    // In such a message lParam is an address in the sending process, so the cases below must not
    // read through it.
    if (currentMessageCarriesForeignPointer(msg)) return 0;
    switch (msg) {
        case WM_NCCREATE: {
            if (lParam) {
                std::string text;
                bool has;
                if (unicode) {
                    auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
                    has = cs->lpszName != nullptr;
                    if (has) text = toUtf8(cs->lpszName);
                } else {
                    auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
                    has = cs->lpszName != nullptr;
                    if (has) text = cs->lpszName;
                }
                // The title is stored here, so a procedure that handles WM_NCCREATE without
                // passing it on leaves the window without its title. A null name leaves the text
                // untouched.
                if (has) {
                    std::lock_guard<std::mutex> lock(waitMutex());
                    if (auto w = findWindowLocked(h)) w->text = text;
                }
            }
            return TRUE;
        }
        case WM_SETTEXT: {
            std::string text;
            // A null pointer sets the text to empty.
            if (lParam)
                text = unicode ? toUtf8(reinterpret_cast<const wchar_t*>(lParam))
                               : std::string(reinterpret_cast<const char*>(lParam));
            {
                std::lock_guard<std::mutex> lock(waitMutex());
                auto w = findWindowLocked(h);
                if (!w) return FALSE;
                w->text = text;
            }
            publishWindowList();
            notifyWindowChanged(h, kivo::win::kWindowText);
            return TRUE;
        }
        case WM_GETTEXT: {
            std::string text;
            {
                std::lock_guard<std::mutex> lock(waitMutex());
                auto w = findWindowLocked(h);
                if (!w) return 0;
                // Copied under the lock, so the conversion and the write to the caller's buffer
                // happen after it is released.
                text = w->text;
            }
            if (!lParam || wParam == 0) return 0;
            if (unicode) {
                std::wstring wide = toWide(text);
                // wParam counts the terminator too: "Hello" with room for 4 gives "Hel" and
                // returns 3. The zero check above keeps the subtraction from wrapping round.
                size_t n = std::min(wide.size(), static_cast<size_t>(wParam) - 1);
                std::wmemcpy(reinterpret_cast<wchar_t*>(lParam), wide.data(), n);
                reinterpret_cast<wchar_t*>(lParam)[n] = L'\0';
                return static_cast<LRESULT>(n);
            }
            // A cut by bytes may land inside a UTF-8 character, so the loop backs up to its start.
            // For "aé", bytes 61 C3 A9, a buffer of 3 gives n = 2; byte 2 is a continuation byte,
            // so n drops to 1 and only "a" is copied.
            size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
            while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
            std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
            reinterpret_cast<char*>(lParam)[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard<std::mutex> lock(waitMutex());
            auto w = findWindowLocked(h);
            if (!w) return 0;
            // Without the terminator, and in the units of the caller's flavour: "é" counts 1 as
            // wide text and 2 as UTF-8 bytes.
            return static_cast<LRESULT>(unicode ? toWide(w->text).size() : w->text.size());
        }
        case WM_CLOSE:
            DestroyWindow(h);
            return 0;
        // TRUE here is consent, so a procedure that wants to refuse must answer these itself.
        case WM_QUERYENDSESSION:
        case WM_QUERYOPEN:
        case WM_NCACTIVATE:
        case WM_POWERBROADCAST:
        case WM_DEVICECHANGE:
            return TRUE;
        case WM_MOUSEACTIVATE:
            return MA_ACTIVATE;
        case WM_NCHITTEST:
            return HTCLIENT;
        case WM_SYSCOMMAND:
            // The low four bits of wParam are reserved for the system and must be masked off:
            // 0xF063 still means SC_CLOSE, which is 0xF060.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    // Goes through WM_CLOSE instead of destroying directly, so the window's own
                    // procedure can ask the user or decline.
                    sendOrRequest(h, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(h, SW_MINIMIZE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(h, SW_MAXIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(h, SW_RESTORE);
                    return 0;
                default:
                    return 0;
            }
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // Alt+F4 closes the top-level window of the focused one.
            if (msg == WM_SYSKEYDOWN && wParam == VK_F4 && (lParam & (1 << 29))) {
                // Bit 29 of lParam says that Alt is held. The command is posted, not sent, so
                // handling of this key finishes before the window starts to close.
                PostMessageA(GetAncestor(h, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
                return 0;
            }
            // Media and browser keys become application commands for the window and its parents.
            if (int cmd = appCommandOfKey(wParam)) {
                bool ok;
                // The low word holds the key states, the high word the command together with the
                // flag naming a key as its source.
                LPARAM l = MAKELPARAM(appCommandKeys(), static_cast<WORD>(cmd) | FAPPCOMMAND_KEY);
                sendMessageInternal(h, WM_APPCOMMAND, reinterpret_cast<WPARAM>(h), l, unicode, 0, INFINITE,
                                    &ok);
            }
            return 0;
        case WM_APPCOMMAND: {
            // A child passes the command up to its parent; a top-level window leaves it unhandled.
            HWND parent = nullptr;
            {
                std::lock_guard<std::mutex> lock(waitMutex());
                // The parent is read under the lock, but the message is sent after it is released.
                // Each default handler passes it up one level, with wParam still naming the window
                // that first got it, until a window without WS_CHILD ends the climb.
                if (auto w = findWindowLocked(h)) parent = (w->style & WS_CHILD) ? w->parent : nullptr;
            }
            if (parent) {
                bool ok;
                return sendMessageInternal(parent, WM_APPCOMMAND, wParam, lParam, unicode, 0, INFINITE, &ok);
            }
            return FALSE;
        }
        default:
            return 0;
    }
}

// Reads a window value and, if set is true, replaces it; either way the earlier value is returned.
// The unicode argument matters only when the procedure is replaced. Failure also returns 0, so
// callers have to consult the last error to tell it from a stored 0.
LONG_PTR windowLongImpl(HWND h, int index, bool set, LONG_PTR value, bool unicode) {
    std::unique_lock<std::mutex> lock(waitMutex());
    auto w = findWindowLocked(h);
    if (!w) {
        lock.unlock();
        WindowInfo info;
        // For a window of another process only styles and parent or owner can be read; other
        // indexes and all writes are denied.
        if (!set && !isSpecialHandle(h) && foreignWindowInfo(h, &info)) {
            switch (index) {
                case GWL_STYLE:
                    // Passing through LONG extends the sign, so a style with the top bit set, such
                    // as WS_POPUP, comes back negative, as it does for a local window.
                    return static_cast<LONG_PTR>(static_cast<LONG>(info.style));
                case GWL_EXSTYLE:
                    return static_cast<LONG_PTR>(static_cast<LONG>(info.exStyle));
                case GWLP_HWNDPARENT:
                    return reinterpret_cast<LONG_PTR>(info.parent ? info.parent : info.owner);
                default:
                    SetLastError(ERROR_ACCESS_DENIED);
                    return 0;
            }
        }
        SetLastError(set && !isSpecialHandle(h) && pidOfHandle(h) != selfPid() ? ERROR_ACCESS_DENIED
                                                                               : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    bool publish = false;
    switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            if (set) {
                w->proc = reinterpret_cast<WNDPROC>(value);
                // The flavour follows the new procedure: replacing it through the A form makes the
                // window take byte strings, through the W form wide ones.
                w->unicode = unicode;
            }
            break;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->instance);
            if (set) w->instance = reinterpret_cast<HINSTANCE>(value);
            break;
        case GWLP_HWNDPARENT:
            // One index serves two fields, chosen by the current style: the parent for a child,
            // the owner otherwise.
            old = reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
            if (set) {
                if (w->style & WS_CHILD)
                    w->parent = reinterpret_cast<HWND>(value);
                else
                    w->owner = reinterpret_cast<HWND>(value);
                publish = true;
            }
            break;
        case GWLP_ID:
            old = w->id;
            if (set) w->id = value;
            break;
        case GWL_STYLE:
            old = static_cast<LONG_PTR>(static_cast<LONG>(w->style));
            if (set) {
                w->style = static_cast<DWORD>(value);
                publish = true;
            }
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
            if (set) {
                w->exStyle = static_cast<DWORD>(value);
                publish = true;
            }
            break;
        case GWLP_USERDATA:
            old = w->userData;
            if (set) w->userData = value;
            break;
        default:
            // The whole pointer-sized value must fit. With 32 extra bytes and 8-byte values, index
            // 24 is accepted and 25 is refused.
            if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
                SetLastError(ERROR_INVALID_INDEX);
                return 0;
            }
            // Copied bytewise because any offset in range is allowed, aligned or not.
            std::memcpy(&old, w->extra.data() + index, sizeof old);
            if (set) std::memcpy(w->extra.data() + index, &value, sizeof value);
            break;
    }
    lock.unlock();
    // An earlier value of 0 is a valid answer, so a successful write clears the last error to tell
    // it from a failure.
    if (set) SetLastError(ERROR_SUCCESS);
    if (publish) publishWindowList();
    if (set && (index == GWL_STYLE || index == GWL_EXSTYLE)) notifyWindowChanged(h, kivo::win::kWindowStyle);
    return old;
}

// The 32-bit forms. Offsets into the extra bytes are handled here and not passed on, because
// windowLongImpl would read and write 8 bytes on a 64-bit build: with 4 extra bytes, index 0 works
// here but is refused there.
LONG windowLong32(HWND h, int index, bool set, LONG value) {
    if (index >= 0) {
        // Extra bytes are addressed as 32-bit values here.
        std::lock_guard<std::mutex> lock(waitMutex());
        auto w = findWindowLocked(h);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        if (set) std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT ||
        index == GWLP_USERDATA) {
        // Pointers do not fit: the Ptr forms are the ones to use.
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // Styles and the id arrive here. The fixed false has no effect, as only GWLP_WNDPROC looks at
    // the flavour and it was refused above.
    return static_cast<LONG>(windowLongImpl(h, index, set, value, false));
}

}  // namespace

// The final false marks the class as taking byte strings, which decides the form of the structure
// sent with WM_NCCREATE and WM_CREATE. The plain form has no small icon, hence the null.
ATOM WINAPI RegisterClassA(const WNDCLASSA* c) {
    if (!c || !c->lpszClassName) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    return registerClassImpl({c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra, c->hInstance, c->hIcon,
                              c->hCursor, c->hbrBackground, nullptr, classNameArg(c->lpszClassName), false});
}
ATOM WINAPI RegisterClassW(const WNDCLASSW* c) {
    if (!c || !c->lpszClassName) return SetLastError(ERROR_INVALID_PARAMETER), 0;
    return registerClassImpl({c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra, c->hInstance, c->hIcon,
                              c->hCursor, c->hbrBackground, nullptr, classNameArg(c->lpszClassName), true});
}
// The size field must match exactly, so a structure the caller did not initialise is refused
// before its other members are used.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* c) {
    if (!c || !c->lpszClassName || c->cbSize != sizeof(WNDCLASSEXA))
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    return registerClassImpl({c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra, c->hInstance, c->hIcon,
                              c->hCursor, c->hbrBackground, c->hIconSm, classNameArg(c->lpszClassName),
                              false});
}
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* c) {
    if (!c || !c->lpszClassName || c->cbSize != sizeof(WNDCLASSEXW))
        return SetLastError(ERROR_INVALID_PARAMETER), 0;
    return registerClassImpl({c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra, c->hInstance, c->hIcon,
                              c->hCursor, c->hbrBackground, c->hIconSm, classNameArg(c->lpszClassName),
                              true});
}
// The instance is ignored, since classes are held once per process by name.
BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
    if (!lpClassName) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return unregisterClassImpl(classNameArg(lpClassName));
}
BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
    if (!lpClassName) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return unregisterClassImpl(classNameArg(lpClassName));
}

// Searches registered classes before the built-in ones, the order createWindowImpl uses, so both
// find the same class. The name returned is the caller's own pointer, or atom, and lasts only as
// long as the caller keeps it.
BOOL WINAPI GetClassInfoA(HINSTANCE, LPCSTR lpClassName, LPWNDCLASSA out) {
    if (!lpClassName || !out) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    std::string name = classNameArg(lpClassName);
    std::shared_ptr<WindowClass> c;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        c = findClassLocked(name);
    }
    if (!c) c = systemClass(name);
    if (!c) return SetLastError(ERROR_CLASS_DOES_NOT_EXIST), FALSE;
    *out = WNDCLASSA{c->style, c->proc,   c->clsExtra,   c->wndExtra, c->instance,
                     c->icon,  c->cursor, c->background, nullptr,     lpClassName};
    return TRUE;
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR out, int n) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        if (auto w = findWindowLocked(hWnd)) name = w->cls->name;
    }
    // Registered names are never empty, so an empty one here means that the window is not local,
    // and the other process's window information is tried.
    if (name.empty()) {
        WindowInfo info;
        if (isSpecialHandle(hWnd) || !foreignWindowInfo(hWnd, &info))
            return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
        name = info.className;
    }
    if (!out || n <= 0) return 0;
    // One place is kept for the terminator: "Static" with n = 5 gives "Stat" and returns 4.
    size_t len = std::min(name.size(), static_cast<size_t>(n) - 1);
    std::memcpy(out, name.data(), len);
    out[len] = '\0';
    return static_cast<int>(len);
}

// Fetches the name as bytes first, so at most 511 bytes of it are converted. The last error on
// failure is the one GetClassNameA left.
int WINAPI GetClassNameW(HWND hWnd, LPWSTR out, int n) {
    char buf[512];
    if (!GetClassNameA(hWnd, buf, sizeof buf)) return 0;
    std::wstring wide = toWide(buf);
    if (!out || n <= 0) return 0;
    size_t len = std::min(wide.size(), static_cast<size_t>(n) - 1);
    std::wmemcpy(out, wide.data(), len);
    out[len] = L'\0';
    return static_cast<int>(len);
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    if (!lpClassName) return SetLastError(ERROR_CANNOT_FIND_WND_CLASS), nullptr;
    std::string cls = classNameArg(lpClassName);
    // Both the resolved name and the raw argument are passed, the raw one so that an atom can be
    // shown to the procedure unchanged. The null test goes separately, because the text argument
    // turns null into "".
    return createWindowImpl(dwExStyle, cls, lpClassName, lpWindowName ? lpWindowName : "", lpWindowName,
                            lpWindowName == nullptr, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                            hInstance, lpParam, false);
}

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    if (!lpClassName) return SetLastError(ERROR_CANNOT_FIND_WND_CLASS), nullptr;
    std::string cls = classNameArg(lpClassName);
    return createWindowImpl(dwExStyle, cls, lpClassName, lpWindowName ? toUtf8(lpWindowName) : std::string(),
                            lpWindowName, lpWindowName == nullptr, dwStyle, X, Y, nWidth, nHeight, hWndParent,
                            hMenu, hInstance, lpParam, true);
}

// Only the creating thread may destroy a window; a window of another thread or process gives
// ERROR_ACCESS_DENIED.
BOOL WINAPI DestroyWindow(HWND hWnd) {
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        auto w = findWindowLocked(hWnd);
        if (!w) {
            SetLastError(!isSpecialHandle(hWnd) && pidOfHandle(hWnd) != selfPid()
                             ? ERROR_ACCESS_DENIED
                             : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->threadId != currentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Destruction is already under way further up the stack, so this counts as success without
        // a second round of messages.
        if (w->destroying) return TRUE;
    }
    destroyTree(hWnd);
    // Published once for the whole tree, after the lock is released and all its windows are gone.
    publishWindowList();
    notifyWaiters();
    return TRUE;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return defWindowProcImpl(hWnd, Msg, wParam, lParam, false);
}
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return defWindowProcImpl(hWnd, Msg, wParam, lParam, true);
}
// Calls the procedure directly on the current thread. Neither form converts text, so the caller
// must pass strings in the flavour that the procedure expects.
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(hWnd, Msg, wParam, lParam);
}
LRESULT WINAPI CallWindowProcW(WNDPROC proc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(hWnd, Msg, wParam, lParam);
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND h, int i) {
    return windowLongImpl(h, i, false, 0, false);
}
LONG_PTR WINAPI GetWindowLongPtrW(HWND h, int i) {
    return windowLongImpl(h, i, false, 0, true);
}
// Used with GWLP_WNDPROC, this also switches the window to byte strings; the W form switches it to
// wide ones.
LONG_PTR WINAPI SetWindowLongPtrA(HWND h, int i, LONG_PTR v) {
    return windowLongImpl(h, i, true, v, false);
}
LONG_PTR WINAPI SetWindowLongPtrW(HWND h, int i, LONG_PTR v) {
    return windowLongImpl(h, i, true, v, true);
}
LONG WINAPI GetWindowLongA(HWND h, int i) {
    return windowLong32(h, i, false, 0);
}
LONG WINAPI SetWindowLongA(HWND h, int i, LONG v) {
    return windowLong32(h, i, true, v);
}

namespace kivo::win {

// These messages carry a pointer to a structure in lParam, which means nothing outside the process
// that sent it. True is returned only if the message being handled came from another process, so a
// procedure can ask before it reads the structure, as defWindowProcImpl does.
bool currentMessageCarriesForeignPointer(UINT message) {
    switch (message) {
        case WM_CREATE:
        case WM_NCCREATE:
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_GETMINMAXINFO:
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_NCCALCSIZE:
            return currentMessageFromOtherProcess();
        default:
            return false;
    }
}

}  // namespace kivo::win

// CHotkeyEdit: the Mapping page's edit that captures a key combination (key mode) or takes a typed
// command (command mode), keeping the text shown and the instruction it stands for.
#include "HotkeyEdit.h"

#include <dinput.h>

#include <cwctype>
#include <vector>

#include "KbmResource.h"
#include "KbmStrings.h"
#include "KbmTrace.h"
#include "KeyBeam.h"
#include "win/keyboard.h"
#include "win/strings.h"

namespace {

constexpr UINT kCaptureMs = 250;

// The length test comes first, so a text shorter than the prefix fails without being read past its
// end.
bool startsNoCase(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || towupper(text[i]) != towupper(prefix[i])) return false;
    return true;
}

void errorBox(HWND owner, const wchar_t* text, UINT type) {
    KbmMessageBox(owner, text, L"IR Tester", type);
}

// The keys the sweep reads, in its order.
std::vector<int> sweepOrder() {
    // Modifiers lead, so BuildKeyCommand presses and shows them before the other keys. The
    // side-specific codes stand in for plain Shift and Ctrl (0x10, 0x11), which would report the
    // same press again. The ranges skip 91 and 92, already listed as 0x5B and 0x5C, so no key is
    // read twice.
    std::vector<int> keys = {0xA2, 0xA3, 0xA0, 0xA1, 0x12, 0x5B, 0x5C};
    const std::pair<int, int> ranges[] = {{27, 90}, {93, 135}, {144, 146}, {166, 183}};
    for (auto [first, last] : ranges)
        for (int vk = first; vk <= last; ++vk) keys.push_back(vk);
    return keys;
}

}  // namespace

BEGIN_MESSAGE_MAP(CHotkeyEdit, CEdit)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_MESSAGE(WM_KEYDOWN, OnKeyMessage)
ON_MESSAGE(WM_KEYUP, OnKeyMessage)
ON_MESSAGE(WM_CHAR, OnKeyMessage)
ON_MESSAGE(WM_SYSKEYDOWN, OnKeyMessage)
ON_MESSAGE(WM_SYSKEYUP, OnKeyMessage)
END_MESSAGE_MAP()

CHotkeyEdit::~CHotkeyEdit() {
    ReleaseInput();
}

// Runs from the destructor, OnDestroy and a failed setup; clearing the pointers makes a repeated
// call harmless. The keyboard is unacquired and released before the DirectInput object that
// created it.
void CHotkeyEdit::ReleaseInput() {
    if (keyboard) {
        keyboard->Unacquire();
        TracePrint(J_RELEASE, L"Release (%s)=>%d", L"m_pKeyboard", static_cast<int>(keyboard->Release()));
        keyboard = nullptr;
    }
    if (directInput) {
        TracePrint(J_RELEASE, L"Release (%s)=>%d", L"m_pDI", static_cast<int>(directInput->Release()));
        directInput = nullptr;
    }
}

// The setup steps form a chain: the first failure sets the message, skips the rest and releases
// what was created.
void CHotkeyEdit::PreSubclassWindow() {
    CEdit::PreSubclassWindow();
    HRESULT hr = DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W,
                                    reinterpret_cast<void**>(&directInput), nullptr);
    const wchar_t* failure = nullptr;
    UINT type = MB_ICONERROR;
    if (FAILED(hr)) {
        failure = L"DirectInput8Create() failed.\n";
    } else if (FAILED(directInput->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr))) {
        failure = L"CreateDevice() failed.\n";
    } else if (FAILED(keyboard->SetDataFormat(&c_dfDIKeyboard))) {
        failure = L"SetDataFormat() failed.\n";
    } else if (keyboard->SetCooperativeLevel(m_hWnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND) == DIERR_UNSUPPORTED) {
        failure =
            L"SetCooperativeLevel() returned DIERR_UNSUPPORTED.\nFor security reasons, background exclusive "
            L"keyboard\naccess is not allowed.";
        type = MB_OK;
    }
    if (failure) {
        errorBox(m_hWnd, failure, type);
        ReleaseInput();
    } else {
        keyboard->Acquire();
    }
    // Set even after a failed setup; OnTimer then finds no keyboard and returns.
    SetTimer(kCaptureTimer, kCaptureMs);
}

void CHotkeyEdit::OnDestroy() {
    ReleaseInput();
    KillTimer(kCaptureTimer);
    Default();
}

// Typing changes nothing in key mode: only captures do.
LRESULT CHotkeyEdit::OnKeyMessage(WPARAM, LPARAM) {
    // Returning without Default keeps the key from the edit control, so the text stays as the last
    // capture left it.
    if (keyMode) return 0;
    return Default();
}

void CHotkeyEdit::Show() {
    if (m_hWnd) SetWindowText(kivo::win::toUtf8(keyMode ? display : instruction));
}

// The first character picks the mode: a quote means a command, other text is a key combination.
// Empty text clears both strings and leaves the mode alone. A key text comes without its
// instruction, so that stays empty until BuildKeyCommand fills it.
BOOL CHotkeyEdit::SetInstruction(const std::wstring& text) {
    if (text.empty()) {
        instruction.clear();
        display.clear();
    } else if (text.front() == L'"') {
        instruction = text;
        display.clear();
        keyMode = 0;
    } else {
        display = text;
        instruction.clear();
        keyMode = 1;
    }
    if (m_hWnd) Show();
    return TRUE;
}

BOOL CHotkeyEdit::SetMode(BOOL key) {
    keyMode = key ? 1 : 0;
    if (m_hWnd) Show();
    return TRUE;
}

// In command mode the typed text is checked and comes back through displayOut; instructionOut
// carries the stored instruction in both modes.
BOOL CHotkeyEdit::GetCommand(std::wstring& displayOut, std::wstring& instructionOut) {
    instructionOut = instruction;
    const std::wstring text = m_hWnd ? kivo::win::toWide(GetWindowText()) : std::wstring();
    if (keyMode) {
        displayOut = text;
        return TRUE;
    }
    return ValidCommand(displayOut, text);
}

// Strips the outer quotes, checks the bare text and puts one pair back, so a text already quoted
// does not gain more. Empty text is accepted and leaves out unchanged.
BOOL CHotkeyEdit::ValidCommand(std::wstring& out, std::wstring text) {
    while (!text.empty() && text.back() == L'"') text.pop_back();
    size_t lead = 0;
    while (lead < text.size() && text[lead] == L'"') ++lead;
    text.erase(0, lead);
    if (text.empty()) return TRUE;
    if (text.size() < 5) return FALSE;
    std::vector<std::wstring> pieces;
    if (KbmSplit(text, L';', pieces) == 0) return FALSE;
    // KEY_DOWN, KEY_UP and DELAY are refused here as a first step; out then carries the message
    // instead of a command.
    if (!startsNoCase(text, L"RUNDLL32") && !startsNoCase(text, L"RUN")) {
        out = L"Command is not valid.";
        TracePrint(J_ERROR, L"ValidCommand() failed (%s) step 1", text.c_str());
        return FALSE;
    }
    if (pieces.size() < 2) return FALSE;
    out = L"\"" + text + L"\"";
    return TRUE;
}

void CHotkeyEdit::OnTimer(UINT_PTR id) {
    if (id != kCaptureTimer) {
        Default();
        return;
    }
    // Captures only in key mode and with the focus here, so keys typed elsewhere are left alone.
    if (!keyMode || ::GetFocus() != m_hWnd || !keyboard) return;
    BYTE state[256] = {};
    // A failed read usually means the device was lost, for instance on a change of focus. It is
    // acquired again and this tick is given up; the next one reads.
    if (FAILED(keyboard->GetDeviceState(sizeof state, state))) {
        HRESULT hr;
        do {
            hr = keyboard->Acquire();
        } while (hr == DIERR_INPUTLOST);
        return;
    }
    // The high bit of a DirectInput state byte means the key is down. This only triggers the
    // capture; BuildKeyCommand reads the keys itself.
    for (BYTE b : state)
        if (b & 0x80) {
            BuildKeyCommand();
            return;
        }
}

// Rebuilds both texts from the keys held now. With A and B down the display is "A + B" and the
// instruction "KEY_DOWN,A;KEY_DOWN,B;KEY_UP,B;KEY_UP,A".
void CHotkeyEdit::BuildKeyCommand() {
    if (HWND owner = m_hWnd ? ::GetParent(m_hWnd) : nullptr) ::SendMessageA(owner, WM_KBM_KEY_CAPTURED, 0, 0);
    pendingUps.clear();
    instruction.clear();
    display.clear();
    // Without an engine the map is empty and only letters and digits get a name.
    const KbmKeyCodeMap names = engine ? engine->GetKeyCodes().Copy() : KbmKeyCodeMap();
    for (int vk : sweepOrder()) {
        if (!(GetAsyncKeyState(vk) & 0x8000)) continue;
        std::wstring name;
        if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
            name = std::wstring(1, static_cast<wchar_t>(vk));
        } else {
            // If several names share a code, the first in the map's order wins.
            for (const auto& [n, code] : names)
                if (code == vk) {
                    name = n;
                    break;
                }
            if (name.empty()) {
                TracePrint(J_ERROR, L"unknow key (0x%02x)", vk);
                continue;
            }
        }
        pendingUps.push_back(L"KEY_UP," + name);
        if (!instruction.empty()) instruction += L";";
        instruction += L"KEY_DOWN," + name;
        if (!display.empty()) display += L" + ";
        display += name;
    }
    // Taken from the back, so the keys go up in reverse order and modifiers are released last.
    while (!pendingUps.empty()) {
        instruction += L";" + pendingUps.back();
        pendingUps.pop_back();
    }
    Show();
}

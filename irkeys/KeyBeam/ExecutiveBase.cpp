// The instruction executive: KEY_DOWN, KEY_UP, DELAY, RUN and RUNDLL32, and the check behind the pages'
// texts.
#include "ExecutiveBase.h"

#include <algorithm>
#include <cwchar>

#include "KbmStrings.h"
#include "KbmTrace.h"
#include "win/keyboard.h"
#include "win/module.h"
#include "win/process.h"
#include "win/strings.h"
#include "win/sync.h"
#include "win/clock.h"
#include "win/window.h"

namespace {

// A text shorter than the prefix simply compares unequal, so short steps need no length check
// first.
bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

bool isRunSeparator(wchar_t c) {
    return c == L',' || c == L' ';
}

// The next field of a RUN or RUNDLL32 instruction: skips a run of commas and blanks from pos, then
// takes up to the next comma or blank; pos ends just after the field. False at the end.
bool nextRunField(const std::wstring& text, size_t& pos, std::wstring& field) {
    while (pos < text.size() && isRunSeparator(text[pos])) ++pos;
    // Only separators were left: field keeps its old value, which is why callers test the result
    // before using it.
    if (pos >= text.size()) return false;
    size_t start = pos;
    while (pos < text.size() && !isRunSeparator(text[pos])) ++pos;
    field = text.substr(start, pos - start);
    return true;
}

// What follows a field: from one character after its end.
std::wstring restAfter(const std::wstring& text, size_t fieldEnd) {
    // fieldEnd stands on the separator, and just that one character is dropped; later commas and
    // blanks belong to the arguments. For "RUN,a.exe,/x y" the program field ends at 9 and the
    // rest is "/x y". The size test keeps substr from throwing when the field ran to the end of
    // the text.
    return fieldEnd + 1 < text.size() ? text.substr(fieldEnd + 1) : std::wstring();
}

// Keeps empty pieces, so "KEY_UP,," gives three. Even an empty text gives one piece, and
// PerformKey and PerformDelay rely on that when they read pieces[0] unchecked.
std::vector<std::wstring> splitKeepEmpty(const std::wstring& text, wchar_t sep) {
    std::vector<std::wstring> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        pieces.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) return pieces;
        start = end + 1;
    }
}

std::vector<std::wstring> splitSkipEmpty(const std::wstring& text, wchar_t sep) {
    std::vector<std::wstring> pieces;
    KbmSplit(text, sep, pieces);
    return pieces;
}

// Virtual-key codes: 0x10 to 0x12 are Shift, Ctrl and Alt, 0x5B and 0x5C the Windows keys, 0xA0 to
// 0xA3 the left and right Shift and Ctrl.
bool isModifierKey(BYTE vk) {
    return (vk >= 0x10 && vk <= 0x12) || vk == 0x5B || vk == 0x5C || (vk >= 0xA0 && vk <= 0xA3);
}

// Caps Lock, Num Lock and Scroll Lock.
bool isLockKey(BYTE vk) {
    return vk == 0x14 || vk == 0x90 || vk == 0x91;
}

}  // namespace

CExecutiveBase::CExecutiveBase(const CKeyCodeTable* keyCodes, HANDLE abortEvent, HWND mainWnd)
    : m_pKeyCodes(keyCodes), m_hAbort(abortEvent), m_hMainWnd(mainWnd) {}

CExecutiveBase::~CExecutiveBase() = default;

// Polls with a zero timeout. A successful wait on an auto-reset event consumes the signal, so it
// is set again; otherwise the caller's own wait would miss the stop.
bool CExecutiveBase::AbortRequested() const {
    if (!m_hAbort || WaitForSingleObject(m_hAbort, 0) != WAIT_OBJECT_0) return false;
    SetEvent(m_hAbort);
    return true;
}

// Walks the list backwards so that a key pressed under a modifier goes up before the modifier
// does. A key pressed twice is listed twice and gets two key-ups.
void CExecutiveBase::ReleasePressed() {
    for (auto it = m_pressed.rbegin(); it != m_pressed.rend(); ++it) {
        keybd_event(*it, 0, KEYEVENTF_KEYUP, 0);
        TracePrint(J_COMMAND_V, L"Release (0x%02x)", *it);
    }
    m_pressed.clear();
}

// Runs the steps in order and stops at the first one that does not return KBM_OK. The prefix tests
// only choose a handler; the handler then checks the exact verb, so "KEY_DOWNX,A" reaches
// PerformKey and is refused there.
KBM_RESULT CExecutiveBase::Perform(const std::wstring& command) {
    TracePrint(J_COMMAND, L"Perform cmd:[%s]", command.c_str());
    m_pressed.clear();
    std::vector<std::wstring> instructions = splitSkipEmpty(command, L';');
    KBM_RESULT rc = KBM_OK;
    for (size_t i = 0; i < instructions.size() && rc == KBM_OK; ++i) {
        const std::wstring& step = instructions[i];
        TracePrint(J_COMMAND_V, L"Perform Instruction(%d)[%s]", static_cast<int>(i), step.c_str());
        // Checked before each step, so a stop takes effect between steps as well as inside a
        // DELAY.
        if (AbortRequested()) {
            rc = KBM_E_GENERIC;
            break;
        }
        const wchar_t* name = nullptr;
        if (startsWith(step, L"KEY_DOWN") || startsWith(step, L"KEY_UP")) {
            rc = PerformKey(step);
            name = L"PerformKey";
        } else if (startsWith(step, L"RUNDLL32")) {
            rc = PerformRun(step);
            name = L"PerformRun";
        } else if (startsWith(step, L"DELAY")) {
            rc = PerformDelay(step);
            name = L"PerformDelay";
        } else if (startsWith(step, L"RUN")) {
            rc = PerformRun(step);
            name = L"PerformRun";
        } else {
            TracePrint(J_ERROR, L"An unkonw instruction :[%s]", step.c_str());
            rc = KBM_E_JOB;
            break;
        }
        if (rc != KBM_OK) TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in %s (tstrInstruction)", rc, name);
    }
    // A job that stops half way leaves no key held down.
    if (rc != KBM_OK) ReleasePressed();
    // The list covers one job only: after success it is dropped without sending key-ups.
    m_pressed.clear();
    return rc;
}

// A missing table counts as an unknown name. Both PerformKey and CheckKeyName come here, so the
// message can appear while a text is only being checked, not run.
KBM_RESULT CExecutiveBase::ConventStr2VKey(const std::wstring& keyName, BYTE& vk) {
    if (m_pKeyCodes && m_pKeyCodes->Lookup(keyName, vk)) return KBM_OK;
    TracePrint(J_ERROR, L"ConventStr2VKey failed [%s]", keyName.c_str());
    KbmMessage(KbmStringf(141, keyName));
    return KBM_E_GENERIC;
}

KBM_RESULT CExecutiveBase::PerformKey(const std::wstring& instruction) {
    std::vector<std::wstring> pieces = splitKeepEmpty(instruction, L',');
    DWORD flags;
    if (pieces[0] == L"KEY_DOWN") {
        flags = 0;
    } else if (pieces[0] == L"KEY_UP") {
        flags = KEYEVENTF_KEYUP;
    } else {
        TracePrint(J_ERROR, L"An unkonw instruction :[%s]", instruction.c_str());
        return KBM_E_JOB;
    }
    // A verb with no key, "KEY_DOWN" or "KEY_DOWN,", does nothing and succeeds; a further piece
    // after the empty one makes it a job error.
    if (pieces.size() < 2 || pieces[1].empty()) return pieces.size() > 2 ? KBM_E_JOB : KBM_OK;
    BYTE vk = 0;
    if (pieces[1].size() == 1) {
        // The codes of 0-9 and A-Z equal their characters ('A' is 0x41), so one-character names
        // need no table.
        vk = static_cast<BYTE>(pieces[1][0] & 0xff);
    } else {
        KBM_RESULT rc = ConventStr2VKey(pieces[1], vk);
        if (rc != KBM_OK) {
            TracePrint(J_ERROR, L"FAILED(eCode=0x%x) in ConventStr2VKey(tstrParameter,byCode)", rc);
            return rc;
        }
    }
    keybd_event(vk, 0, flags, 0);
    TracePrint(J_COMMAND_V, L"(0x%02x) (%d)", vk, static_cast<int>(flags));
    if (flags == 0) {
        m_pressed.push_back(vk);
    } else {
        // Drops every copy of the key, so one KEY_UP settles repeated KEY_DOWNs and ReleasePressed
        // will not release it again.
        m_pressed.erase(std::remove(m_pressed.begin(), m_pressed.end(), vk), m_pressed.end());
    }
    // Extra pieces are reported only after the key was sent and recorded. "KEY_DOWN,A,B" presses
    // A, then fails, and Perform releases A.
    return pieces.size() > 2 ? KBM_E_JOB : KBM_OK;
}

KBM_RESULT CExecutiveBase::PerformDelay(const std::wstring& instruction) {
    std::vector<std::wstring> pieces = splitKeepEmpty(instruction, L',');
    if (pieces[0] != L"DELAY") {
        TracePrint(J_ERROR, L"An unkonw instruction :[%s]", instruction.c_str());
        return KBM_E_JOB;
    }
    // Without a second piece the delay is 0 and the step returns at once.
    int32_t ms = pieces.size() > 1 ? KbmToInt32(pieces[1]) : 0;
    // A negative delay does not wait at all; a stop ends the wait.
    if (ms <= 0) return KBM_OK;
    // With no event to wait on, the sleep runs its full length.
    if (!m_hAbort) {
        Sleep(static_cast<DWORD>(ms));
        return KBM_OK;
    }
    // The event doubles as the timer: a timeout is the normal end of the delay, a signal is the
    // stop. The signal is set again for the same reason as in AbortRequested.
    if (WaitForSingleObject(m_hAbort, static_cast<DWORD>(ms)) == WAIT_OBJECT_0) {
        SetEvent(m_hAbort);
        TracePrint(J_COMMAND, L"DELAY,%d ended by the stop", ms);
        return KBM_E_GENERIC;
    }
    return KBM_OK;
}

// Starts the program without waiting for it. A failed start is traced but still returns KBM_OK, so
// the steps after it run.
KBM_RESULT CExecutiveBase::RunProgram(const std::wstring& program, const std::wstring& commandLine) {
    // The child reads its own name first, so the line starts with the quoted program path.
    std::wstring line = L"\"" + program + L"\"";
    if (!commandLine.empty()) line += L" " + commandLine;
    // CreateProcessW may write into its command line, so it gets a terminated copy rather than the
    // string's own buffer.
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // With the program named in the first argument, Windows does not search the path or add
    // ".exe"; the field must hold the full file name.
    if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        TracePrint(J_ERROR, L"CreateProcess failed.");
        return KBM_OK;
    }
    // Closing the handles does not end the program; it only gives up this process's hold on it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return KBM_OK;
}

// Calls the function on this thread, so the job waits until it returns. It must have the rundll32
// entry signature, as nothing here can check that.
void CExecutiveBase::RunDll(const std::wstring& dll, const std::wstring& function,
                            const std::wstring& arguments) {
    HMODULE module = LoadLibraryW(dll.c_str());
    if (!module) return;
    using WideEntry = void(CALLBACK*)(HWND, HINSTANCE, LPWSTR, int);
    using AnsiEntry = void(CALLBACK*)(HWND, HINSTANCE, LPSTR, int);
    std::string name = kivo::win::toUtf8(function);
    // The W name is tried before the A name: "Control_RunDLL" is looked up as "Control_RunDLLW",
    // then "Control_RunDLLA". The bare name is not tried.
    if (auto wide = reinterpret_cast<WideEntry>(GetProcAddress(module, (name + "W").c_str()))) {
        // The entry takes a non-const string, so it is given its own writable copy.
        std::vector<wchar_t> text(arguments.begin(), arguments.end());
        text.push_back(L'\0');
        wide(m_hMainWnd, module, text.data(), SW_SHOW);
    } else if (auto ansi = reinterpret_cast<AnsiEntry>(GetProcAddress(module, (name + "A").c_str()))) {
        std::string narrow = kivo::win::toUtf8(arguments);
        std::vector<char> text(narrow.begin(), narrow.end());
        text.push_back('\0');
        ansi(m_hMainWnd, module, text.data(), SW_SHOW);
    } else {
        TracePrint(J_ERROR, L"[RunDll32 %s,%s] failed", dll.c_str(), function.c_str());
    }
    // Unloaded only after the call is over, since the function's code lives in the module.
    FreeLibrary(module);
}

// Reads the verb, then one field for RUN or two for RUNDLL32, and passes on the rest unsplit.
// "RUNDLL32 shell32.dll,Control_RunDLL desk.cpl" gives "shell32.dll", "Control_RunDLL" and
// "desk.cpl". A missing field makes the step do nothing and succeed.
KBM_RESULT CExecutiveBase::PerformRun(const std::wstring& instruction) {
    size_t pos = 0;
    std::wstring verb, first, second;
    nextRunField(instruction, pos, verb);
    if (verb != L"RUN" && verb != L"RUNDLL32") {
        TracePrint(J_ERROR, L"An unkonw instruction :[%s]", instruction.c_str());
        return KBM_E_JOB;
    }
    if (!nextRunField(instruction, pos, first)) return KBM_OK;
    if (verb == L"RUN") return RunProgram(first, restAfter(instruction, pos));
    if (!nextRunField(instruction, pos, second)) return KBM_OK;
    RunDll(first, second, restAfter(instruction, pos));
    return KBM_OK;
}

// Checks one key step without sending it. keyName is set only on success and errorText only on
// failure.
KBM_RESULT CExecutiveBase::CheckKeyName(const std::wstring& instruction, std::wstring& errorText,
                                        bool& isKeyUp, std::wstring& keyName, bool& isModifier,
                                        bool& isLock) {
    isModifier = false;
    isLock = false;
    size_t end = instruction.find_first_of(L", ");
    std::wstring verb = instruction.substr(0, end);
    if (verb == L"KEY_DOWN") {
        isKeyUp = false;
    } else if (verb == L"KEY_UP") {
        isKeyUp = true;
    } else {
        errorText = KbmStringf(141, verb);
        TracePrint(J_ERROR, L"An unkonw instruction :[%s]", instruction.c_str());
        return KBM_E_JOB;
    }
    std::wstring key = end == std::wstring::npos ? std::wstring() : instruction.substr(end + 1);
    key = key.substr(0, key.find(L';'));
    // A single character passes without lookup, as in PerformKey, and counts as neither modifier
    // nor lock.
    if (key.size() > 1) {
        BYTE vk = 0;
        KBM_RESULT rc = ConventStr2VKey(key, vk);
        if (rc != KBM_OK) {
            errorText = L"An unknown key [" + key + L"]";
            return rc;
        }
        isModifier = isModifierKey(vk);
        isLock = isLockKey(vk);
    }
    keyName = key;
    return KBM_OK;
}

// Turns a command into the text to show, running nothing. Key steps alone give KBM_OK, any RUN,
// RUNDLL32 or DELAY step gives 2, and each key must go down before it goes up.
KBM_RESULT CExecutiveBase::ParseInstruction(std::wstring& displayText, const std::wstring& command) {
    displayText.clear();
    KBM_RESULT result = KBM_OK;
    std::vector<std::wstring> pressed;
    for (const std::wstring& step : splitSkipEmpty(command, L';')) {
        std::wstring error, key;
        bool isUp = false, isModifier = false, isLock = false;
        if (startsWith(step, L"KEY_DOWN") || startsWith(step, L"KEY_UP")) {
            if (CheckKeyName(step, error, isUp, key, isModifier, isLock) != KBM_OK) {
                displayText = L"Unrecognized Instruction";
                result = KBM_E_JOB;
                break;
            }
            if (startsWith(step, L"KEY_DOWN")) {
                pressed.push_back(key);
                displayText += key;
                // Only modifiers add the plus sign: a modifier and then C read "modifier + C",
                // while A and then B read "AB".
                if (isModifier) displayText += L" + ";
            } else {
                if (std::find(pressed.begin(), pressed.end(), key) == pressed.end()) {
                    displayText = L"mismatched key [" + key + L"]";
                    return KBM_E_JOB;
                }
                pressed.erase(std::remove(pressed.begin(), pressed.end(), key), pressed.end());
            }
        } else if (startsWith(step, L"RUNDLL32") || startsWith(step, L"RUN") || startsWith(step, L"DELAY")) {
            // The quotes mark a step that is not a key; CHotkeyEdit::SetInstruction takes a text
            // starting with one as a command.
            displayText += L"\"" + step + L"\"";
            result = 2;
        } else {
            TracePrint(J_ERROR, L"An unkonw instruction :[%s]", step.c_str());
            displayText = L"An unkonw instruction [" + step + L"]";
            return KBM_E_JOB;
        }
    }
    // Names just the first key still down, and replaces both the text built so far and a result of
    // 2.
    if (!pressed.empty()) {
        displayText = L"The [" + pressed.front() + L"] hasn't released";
        result = KBM_E_JOB;
    }
    return result;
}

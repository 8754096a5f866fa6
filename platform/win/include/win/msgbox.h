// MessageBox and MessageBeep: shown by the GUI layer's handler when one is set, else answered headless.
//
// Every box is recorded. A test's responder answers first; else the handler that the GUI
// layer sets (setMessageBoxHandler) shows it; else the box is answered at once with its
// default button, so that an unattended run never hangs. Callable from any thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win/types.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu

#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_USERICON 0x00000080u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONMASK 0x000000F0u

#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u

#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_HELP 0x00004000u
#define MB_NOFOCUS 0x00008000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000u
#define MB_TOPMOST 0x00040000u
#define MB_RIGHT 0x00080000u
#define MB_RTLREADING 0x00100000u
#define MB_SERVICE_NOTIFICATION 0x00200000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

#define ERROR_INVALID_MSGBOX_STYLE 1158L

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
int WINAPI MessageBoxExA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType, WORD wLanguageId);
#define MessageBox MessageBoxA
// Recorded only (0xFFFFFFFF, MB_OK and the MB_ICON* values).
BOOL WINAPI MessageBeep(UINT uType);
// Recorded only, as frequency and duration.
BOOL WINAPI Beep(DWORD dwFreq, DWORD dwDuration);

namespace kivo::win {

struct MessageBoxRequest {
    HWND owner = nullptr;
    std::string text;     // UTF-8
    std::string caption;  // UTF-8; "Error" when the caller gave none, as on Windows
    UINT type = 0;
    DWORD threadId = 0;  // the calling thread
};

// The buttons of a box type in their order on screen (IDOK …), and the one that
// MB_DEFBUTTONn makes the default; an unknown type has none (0).
std::vector<int> messageBoxButtons(UINT type);
int messageBoxDefaultButton(UINT type);

// The GUI layer's way to show real boxes: answers the button pressed; 0 leaves the box
// to the headless answer. An empty function removes the handler.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
void setMessageBoxHandler(MessageBoxHandler handler);

namespace testing {

struct MessageBoxRecord {
    MessageBoxRequest request;
    int answer = 0;
};

// Answers every box before any handler does (return one of the box's buttons).
void setMessageBoxResponder(MessageBoxHandler responder);
std::vector<MessageBoxRecord> messageBoxLog();
std::vector<UINT> messageBeepLog();
std::vector<std::pair<DWORD, DWORD>> beepLog();
// Clears both logs and removes the responder (not the GUI layer's handler).
void resetMessageBoxes();

}  // namespace testing

}  // namespace kivo::win

// The keyboard: machine-wide key state shared by the user's processes, each thread's key state as
// of the key messages it retrieved, synthesised key strokes and the scan codes behind the keys.
//
// keybd_event updates the machine-wide state and sends WM_KEYDOWN/WM_KEYUP (WM_SYS… with Alt) to
// the focused window of the foreground window's process, whichever process that is; a key that
// completes a registered hot key gives WM_HOTKEY instead. The focused window is the one that last
// got WM_SETFOCUS in its process (without one, the foreground window itself).
#pragma once

#include <initializer_list>

#include "win/input_keys.h"
#include "win/types.h"

#define KEYEVENTF_EXTENDEDKEY 0x0001u
#define KEYEVENTF_KEYUP 0x0002u

#define MAPVK_VK_TO_VSC 0u
#define MAPVK_VSC_TO_VK 1u
#define MAPVK_VK_TO_CHAR 2u

#ifndef VK_BROWSER_BACK
#define VK_BROWSER_BACK 0xA6
#define VK_BROWSER_FORWARD 0xA7
#define VK_BROWSER_REFRESH 0xA8
#define VK_BROWSER_STOP 0xA9
#define VK_BROWSER_SEARCH 0xAA
#define VK_BROWSER_FAVORITES 0xAB
#define VK_BROWSER_HOME 0xAC
#define VK_LAUNCH_MAIL 0xB4
#define VK_LAUNCH_MEDIA_SELECT 0xB5
#define VK_LAUNCH_APP1 0xB6
#define VK_LAUNCH_APP2 0xB7
#endif

// Top bit: down; low bit: toggled (Caps Lock on …). VK_SHIFT, VK_CONTROL and VK_MENU are down
// while either side is.
SHORT WINAPI GetAsyncKeyState(int vKey);
// The calling thread's view: as of the last key message it retrieved from its queue.
SHORT WINAPI GetKeyState(int nVirtKey);
// The machine-wide state of all 256 keys (0x80 down, 0x01 toggled).
BOOL WINAPI GetKeyboardState(PBYTE lpKeyState);
// bScan 0 takes the key's own scan code. VK_SHIFT, VK_CONTROL and VK_MENU press the left key.
VOID WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);
UINT WINAPI MapVirtualKeyA(UINT uCode, UINT uMapType);
UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType);
#define MapVirtualKey MapVirtualKeyA

namespace kivo::win {

// The key's set-1 scan code (0: none) and whether it is an extended (E0) key.
BYTE keyScanCode(UINT vk, bool* extended = nullptr);
// The key of a scan code (extended: the E0 key), or 0.
UINT keyOfScanCode(BYTE scan, bool extended);
// The window that has the keyboard focus in this process (null: none recorded).
HWND focusWindowOfProcess();
// A key the display reported went down or up: the machine-wide state and the calling thread's view
// follow at once, so a click made while it is held already sees it (no message is sent).
void noteKeyInput(BYTE vk, bool down);

namespace testing {
// Releases every key and clears the toggles, machine-wide, and this thread's view.
void resetKeyboard();
// Presses the keys in order and releases them in reverse (Ctrl, then 'A': Ctrl+A).
void pressKeys(std::initializer_list<BYTE> keys);
}  // namespace testing

}  // namespace kivo::win

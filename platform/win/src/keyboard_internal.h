// What the message code asks of the keyboard: each thread's key view, the focus record and the
// delivery of key strokes that came from another process.
#pragma once

#include "win/message.h"

namespace kivo::win::detail {

// A key message left the calling thread's queue: its view of that key follows.
void noteKeyMessageRetrieved(const MSG& m);
// WM_SETFOCUS / WM_KILLFOCUS reach `h`: the process's focus record follows.
void noteFocusMessage(HWND h, UINT msg, WPARAM wParam);
// Posts a key message to the focused window under `foreground` (a window of this process).
void deliverKeyLocally(HWND foreground, UINT msg, WPARAM vk, LPARAM lParam);
// The character TranslateMessage makes of a key under the calling thread's key view, or 0.
WPARAM characterOfKey(WPARAM vk);
// The application command of a media or browser key (APPCOMMAND_*), or 0.
int appCommandOfKey(WPARAM vk);
// MK_SHIFT / MK_CONTROL of the calling thread's view (WM_APPCOMMAND's key word).
WORD appCommandKeys();
// Finds the owner of a hot key among the user's processes and gives it WM_HOTKEY; false when
// no one holds it (hotkey.cpp).
bool deliverHotKeyAnywhere(UINT modifiers, UINT vk);

}  // namespace kivo::win::detail

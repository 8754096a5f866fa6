// The program's string table and icons, registered by the program at start (as its resource
// script would make them), loaded by id.
#pragma once

#include <string>

#include "gui/gdi.h"
#include "win/types.h"

namespace kivo::gui {
// newdev.dll's string 2040: the caption of the new-hardware wizard's window.
inline constexpr UINT kNewHardwareWizardCaptionId = 2040;
inline constexpr const char* kNewHardwareWizardCaption = "Found New Hardware Wizard";
void registerStringResource(UINT id, const std::string& text);
// The icon of that id from a copy of the bitmap; pixels of the transparent colour do not draw.
void registerIconResource(UINT id, HBITMAP image, COLORREF transparent = CLR_INVALID);
}  // namespace kivo::gui

// The string of that id (the program's table; for a system DLL, what is known of it) copied into
// buffer (cut to max - 1); its length, 0 when there is none.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int max);
#define LoadString LoadStringA
// Registered icons by MAKEINTRESOURCE(id); the system's (IDI_…) stand as themselves.
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
#define LoadIcon LoadIconA
#define MAKEINTRESOURCEA(i) MAKEINTATOM(i)
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// Draws the icon with its transparency (a system icon: its frame).
BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
BOOL WINAPI DestroyIcon(HICON hIcon);

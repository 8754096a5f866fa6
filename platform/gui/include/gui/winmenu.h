// Menus of the Win32 layer: popup menus built in code or loaded from the program's menu
// resources, tracked modally (the driver chooses with chooseMenu, a display shows a Qt menu).
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

#define MF_STRING 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_CHECKED 0x00000008u
#define MF_POPUP 0x00000010u
#define MF_SEPARATOR 0x00000800u
#define MF_BYCOMMAND 0x00000000u
#define MF_BYPOSITION 0x00000400u
#define MF_UNCHECKED 0x00000000u
#define MF_ENABLED 0x00000000u
#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_RETURNCMD 0x0100u
#define TPM_NONOTIFY 0x0080u

HMENU WINAPI CreatePopupMenu();
HMENU WINAPI CreateMenu();
BOOL WINAPI DestroyMenu(HMENU h);
BOOL WINAPI AppendMenuA(HMENU h, UINT flags, UINT_PTR idOrSubmenu, LPCSTR text);
#define AppendMenu AppendMenuA
HMENU WINAPI GetSubMenu(HMENU h, int pos);
int WINAPI GetMenuItemCount(HMENU h);
UINT WINAPI GetMenuItemID(HMENU h, int pos);
DWORD WINAPI CheckMenuItem(HMENU h, UINT item, UINT flags);
BOOL WINAPI EnableMenuItem(HMENU h, UINT item, UINT flags);
BOOL WINAPI SetMenuDefaultItem(HMENU h, UINT item, UINT byPosition);
UINT WINAPI GetMenuState(HMENU h, UINT item, UINT flags);
int WINAPI GetMenuStringA(HMENU h, UINT item, LPSTR text, int max, UINT flags);
// The menu resource of that id (registered by the program), a fresh copy.
HMENU WINAPI LoadMenuA(HINSTANCE inst, LPCSTR name);
#define LoadMenu LoadMenuA
// Modal: returns the chosen command (TPM_RETURNCMD) or posts WM_COMMAND to the owner; 0 dismissed.
BOOL WINAPI TrackPopupMenu(HMENU h, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

namespace kivo::gui {
struct MenuResourceItem {
    std::string text;  // "-" separator
    UINT id = 0;
    UINT flags = 0;
    std::vector<MenuResourceItem> children;  // a popup
};
// The program's menu resources, by id.
void registerMenuResource(UINT id, const std::vector<MenuResourceItem>& items);
}  // namespace kivo::gui

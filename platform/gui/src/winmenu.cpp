// Win32 menus on the popup-menu machinery of the class library.
#include "gui/winmenu.h"

#include <QMenu>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "gui/menus.h"
#include "gui_internal.h"
#include "menu_internal.h"
#include "modal.h"
#include "win/message.h"

using namespace kivo::gui;
using namespace kivo::gui::detail;

namespace {

// Keeps Win32 menus as heap-allocated item lists and shows one by copying it into a class-library
// popup. An HMENU is the address of its Menu, looked up in a set of live menus before use. Items
// arrive through AppendMenuA, called directly or by build for a registered resource.
// TrackPopupMenu mirrors the tree, runs the popup and turns the click into a returned id or a
// posted WM_COMMAND.
struct Menu;
struct Item {
    std::string text;
    UINT id = 0;
    UINT flags = 0;
    // Belongs to the parent menu once appended: DestroyMenu on the parent destroys it too.
    Menu* sub = nullptr;
};
struct Menu {
    std::vector<Item> items;
    int defaultItem = -1;
};

std::set<Menu*>& menus() {
    static std::set<Menu*> s;
    return s;
}
std::map<UINT, std::vector<MenuResourceItem>>& resources() {
    static std::map<UINT, std::vector<MenuResourceItem>> m;
    return m;
}
// Just the pointer's value is looked up, so a null or unknown handle gives null without being
// dereferenced.
Menu* menuOf(HMENU h) {
    auto* m = reinterpret_cast<Menu*>(h);
    return menus().count(m) ? m : nullptr;
}
HMENU handleOf(Menu* m) {
    return reinterpret_cast<HMENU>(m);
}
// With MF_BYPOSITION the item is an index into this menu alone; otherwise it is a command id
// searched depth first through the submenus, the first match winning. Submenu items are passed
// over as matches because their own id stays 0.
Item* itemOf(Menu* m, UINT item, UINT flags) {
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
    for (Item& it : m->items) {
        if (it.id == item && !(it.flags & MF_POPUP)) return &it;
        if (it.sub)
            if (Item* found = itemOf(it.sub, item, flags)) return found;
    }
    return nullptr;
}
// The recursive call finishes the child menu before AppendMenuA runs, which accepts a submenu only
// if its handle is live. Text "-" is tested first, so such an entry becomes a separator even if it
// has children.
HMENU build(const std::vector<MenuResourceItem>& items) {
    HMENU h = CreatePopupMenu();
    for (const auto& r : items) {
        if (r.text == "-")
            AppendMenuA(h, MF_SEPARATOR, 0, nullptr);
        else if (!r.children.empty())
            AppendMenuA(h, MF_POPUP | r.flags, reinterpret_cast<UINT_PTR>(build(r.children)), r.text.c_str());
        else
            AppendMenuA(h, r.flags, r.id, r.text.c_str());
    }
    return h;
}

// A class-library popup mirroring the menu, for the driver and the display alike.
void mirror(Menu* m, kivo::vcl::TMenuItem* into, kivo::vcl::TComponent* owner,
            std::map<kivo::vcl::TMenuItem*, UINT>& ids) {
    for (Item& it : m->items) {
        auto* mi = new kivo::vcl::TMenuItem(owner);
        mi->setCaption((it.flags & MF_SEPARATOR) ? "-" : it.text);
        mi->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
        mi->setChecked((it.flags & MF_CHECKED) != 0);
        into->Add(mi);
        // Only leaves enter ids, so a submenu item gets no click handler and cannot count as a
        // choice.
        if (it.sub)
            mirror(it.sub, mi, owner, ids);
        else
            ids[mi] = it.id;
    }
}

}  // namespace

void kivo::gui::registerMenuResource(UINT id, const std::vector<MenuResourceItem>& items) {
    resources()[id] = items;
}

HMENU WINAPI CreatePopupMenu() {
    auto* m = new Menu;
    menus().insert(m);
    return handleOf(m);
}
HMENU WINAPI CreateMenu() {
    return CreatePopupMenu();
}
BOOL WINAPI DestroyMenu(HMENU h) {
    Menu* m = menuOf(h);
    if (!m) return FALSE;
    // Submenus go first, while the item list still exists. One the caller has already destroyed is
    // no longer in the live set, so its call just returns FALSE.
    for (Item& it : m->items)
        if (it.sub) DestroyMenu(handleOf(it.sub));
    menus().erase(m);
    delete m;
    return TRUE;
}
BOOL WINAPI AppendMenuA(HMENU h, UINT flags, UINT_PTR idOrSubmenu, LPCSTR text) {
    Menu* m = menuOf(h);
    if (!m) return FALSE;
    Item it;
    it.flags = flags;
    it.text = text && !(flags & MF_SEPARATOR) ? text : "";
    if (flags & MF_POPUP) {
        // The submenu must be live at this point; otherwise the call fails and no item is added.
        it.sub = menuOf(reinterpret_cast<HMENU>(idOrSubmenu));
        if (!it.sub) return FALSE;
    } else {
        it.id = static_cast<UINT>(idOrSubmenu);
    }
    m->items.push_back(it);
    return TRUE;
}
HMENU WINAPI GetSubMenu(HMENU h, int pos) {
    Menu* m = menuOf(h);
    if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return nullptr;
    Menu* sub = m->items[static_cast<size_t>(pos)].sub;
    return sub ? handleOf(sub) : nullptr;
}
int WINAPI GetMenuItemCount(HMENU h) {
    Menu* m = menuOf(h);
    return m ? static_cast<int>(m->items.size()) : -1;
}
UINT WINAPI GetMenuItemID(HMENU h, int pos) {
    Menu* m = menuOf(h);
    if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return static_cast<UINT>(-1);
    const Item& it = m->items[static_cast<size_t>(pos)];
    return it.sub ? static_cast<UINT>(-1) : it.id;
}
DWORD WINAPI CheckMenuItem(HMENU h, UINT item, UINT flags) {
    Item* it = itemOf(menuOf(h), item, flags);
    if (!it) return static_cast<DWORD>(-1);
    DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}
BOOL WINAPI EnableMenuItem(HMENU h, UINT item, UINT flags) {
    Item* it = itemOf(menuOf(h), item, flags);
    if (!it) return -1;
    BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
    // MF_ENABLED is 0, so passing it clears both bits; the former bits are returned.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}
BOOL WINAPI SetMenuDefaultItem(HMENU h, UINT item, UINT byPosition) {
    Menu* m = menuOf(h);
    if (!m) return FALSE;
    if (byPosition) {
        if (item >= m->items.size()) return FALSE;
        m->defaultItem = static_cast<int>(item);
        return TRUE;
    }
    // Unlike itemOf, this search stays in the top level, because defaultItem is an index into this
    // menu's own items.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].id == item) return m->defaultItem = static_cast<int>(i), TRUE;
    return FALSE;
}
UINT WINAPI GetMenuState(HMENU h, UINT item, UINT flags) {
    Item* it = itemOf(menuOf(h), item, flags);
    return it ? (it->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR))
              : static_cast<UINT>(-1);
}
int WINAPI GetMenuStringA(HMENU h, UINT item, LPSTR text, int max, UINT flags) {
    Item* it = itemOf(menuOf(h), item, flags);
    if (!it) return 0;
    if (text && max > 0) {
        // strncpy leaves no terminator when the text fills the space, hence the explicit zero:
        // with max 4, "Open" arrives as "Ope".
        std::strncpy(text, it->text.c_str(), static_cast<size_t>(max - 1));
        text[max - 1] = 0;
    }
    return static_cast<int>(it->text.size());
}
HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR name) {
    // The pointer carries an integer resource id, which is looked up as a number.
    auto id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    auto it = resources().find(id);
    if (it == resources().end()) return nullptr;
    // The resource's top items (its popups) are the menu's items, as with a menu bar.
    return build(it->second);
}

BOOL WINAPI TrackPopupMenu(HMENU h, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    Menu* m = menuOf(h);
    if (!m) return FALSE;
    ensureApp();
    kivo::vcl::TPopupMenu popup(nullptr);
    popup.setAutoHotkeys(false);
    std::map<kivo::vcl::TMenuItem*, UINT> ids;
    mirror(m, popup.Items(), &popup, ids);
    UINT chosen = 0;
    for (auto& [mi, id] : ids) {
        UINT cmd = id;
        mi->OnClick = [&chosen, cmd](kivo::vcl::TObject*) { chosen = cmd; };
    }
    popup.Popup(x, y);
    // Zero stands for a dismissed popup, so an item whose id is 0 is not reported as chosen.
    if (!chosen) return 0;
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    // Posted, not sent: the owner handles the command from its message loop later. The id travels
    // in wParam, and lParam is 0 as for a menu command.
    if (owner && !(flags & TPM_NONOTIFY)) PostMessageA(owner, WM_COMMAND, chosen, 0);
    return TRUE;
}

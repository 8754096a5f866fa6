// The common controls' window classes: the list view in report view (columns, items and their
// sub-items, states, images, check boxes, scrolling, notifications), the tab strip and tool tips.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/commctrl.h"
#include "gui/syswindows.h"
#include "win/input_keys.h"

namespace kivo::gui::detail {
namespace {

// Sends one WM_NOTIFY to the parent and returns its answer, which callers of the "changing" codes
// read as a veto when it is nonzero. A window without a parent gets 0, so nothing is refused.
// SendMessageA returns only after the parent has handled the message, so callers can pass a
// structure on their own stack. The NMHDR is the first member of the larger structures, which is
// how the parent gets from the same pointer to the rest.
LRESULT notify(HWND h, NMHDR* hdr, UINT code) {
    hdr->hwndFrom = h;
    hdr->idFrom = static_cast<UINT_PTR>(GetWindowLongA(h, GWL_ID));
    hdr->code = code;
    HWND p = GetParent(h);
    return p ? SendMessageA(p, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
}

// Copies at most max - 1 characters and always terminates what it writes: "hello" with max 4
// arrives as "hel". A null buffer or a max of 0 or less leaves the target untouched, since there
// is not even room for the terminator.
void copyText(const std::string& s, LPSTR to, int max) {
    if (!to || max <= 0) return;
    size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
    std::memcpy(to, s.data(), n);
    to[n] = '\0';
}

// ---- list view ----
struct LvColumn {
    std::string text;
    int cx = 60;
    int fmt = LVCFMT_LEFT;
};
// One row. texts[0] is the item's own label and texts[n] the text under column n; the vector may
// be shorter than the column list, and readers take a missing entry as empty text.
struct LvItem {
    std::vector<std::string> texts;
    // Several fields share this word: the selected and focused bits at the low end, the overlay
    // image index in bits 8 to 11 and the state image index in bits 12 to 15. Change it with a
    // mask so the other fields survive.
    UINT state = 0;
    int image = -1;
    LPARAM param = 0;
};
struct ListState {
    std::vector<LvColumn> columns;
    std::vector<LvItem> items;
    // The LVS_EX_* bits, set by message and kept here, apart from the window's ordinary style,
    // which is read with GetWindowLongA where it is needed.
    DWORD ex = 0;
    HIMAGELIST normal = nullptr, small = nullptr, stateList = nullptr;
    // Index of the first row drawn under the header. Code that scrolls or removes rows clamps it
    // to 0..count - 1, or to 0 for an empty list.
    int top = 0;
};
// State for each list view window, created by operator[] on first use and erased at WM_NCDESTROY.
// An unordered_map keeps its elements in place when it grows, so a ListState reference stays good
// while a notification handler creates further list views.
std::unordered_map<HWND, ListState>& listViews() {
    static std::unordered_map<HWND, ListState> m;
    return m;
}

constexpr int kHeaderHeight = 20;
// Width reserved for a check box. leadWidth(), hitTest() and paint() all rely on it, and the box
// paint() draws spans 2 to 14 inside it, so a change here has to fit that drawing too.
constexpr int kCheckWidth = 16;

int headerHeight(HWND h) {
    return (GetWindowLongA(h, GWL_STYLE) & LVS_NOCOLUMNHEADER) ? 0 : kHeaderHeight;
}
// Height of a row, from the small image list plus one pixel, which is where the grid line goes. It
// is never below 17: 16-pixel images give 17, 32-pixel images give 33, and no image list gives 17.
// Callers divide by it and depend on it not being zero.
int rowHeight(const ListState& st) {
    int cx = 0, cy = 0;
    if (st.small) ImageList_GetIconSize(st.small, &cx, &cy);
    return std::max(17, cy + 1);
}
int totalWidth(const ListState& st) {
    int w = 0;
    for (const LvColumn& c : st.columns) w += c.cx;
    return w;
}

// A short-lived view over one window's ListState, built anew for each message. Anything that must
// last between messages belongs in ListState, not in a member here.
class ListView {
  public:
    ListView(HWND h) : h_(h), st_(listViews()[h]) {}

    bool valid(int i) const { return i >= 0 && i < count(); }
    int count() const { return static_cast<int>(st_.items.size()); }
    bool singleSel() const { return (GetWindowLongA(h_, GWL_STYLE) & LVS_SINGLESEL) != 0; }

    // Client rectangle of row i, or of a part of it. It counts from the top row, so with a
    // 20-pixel header, 17-pixel rows and top at 3, item 5 spans y 54 to 71. Rows above the top get
    // coordinates over the header or negative ones. A code other than LVIR_ICON and LVIR_LABEL
    // gives the full row across all columns.
    RECT itemRect(int i, int code) const {
        int rh = rowHeight(st_);
        RECT r{0, headerHeight(h_) + (i - st_.top) * rh, std::max(totalWidth(st_), 1), 0};
        r.bottom = r.top + rh;
        int col0 = st_.columns.empty() ? r.right : st_.columns[0].cx;
        int icon = leadWidth();
        if (code == LVIR_ICON) r.right = r.left + icon;
        // The label starts after the check box and image and ends with the first column. If that
        // column is narrower than the lead, the max makes the rectangle empty instead of inverted.
        if (code == LVIR_LABEL) r.left += icon, r.right = std::max<LONG>(r.left, col0);
        return r;
    }
    // Check box and small image before the first column's text.
    int leadWidth() const {
        // The image width is counted whenever a small list is set, even for an item without an
        // image, so that labels line up down the column.
        int w = (st_.ex & LVS_EX_CHECKBOXES) ? kCheckWidth : 0, cx = 0, cy = 0;
        if (st_.small && ImageList_GetIconSize(st_.small, &cx, &cy)) w += cx;
        return w;
    }

    // The inverse of itemRect(): turns a client point into an item index, or -1. With a 20-pixel
    // header, 17-pixel rows and top at 3, y = 60 gives 3 + 40 / 17 = 5. The out parameters are
    // optional, and onCheck is set only for a hit on the check box strip.
    int hitTest(POINT pt, UINT* flags = nullptr, bool* onCheck = nullptr) const {
        int rh = rowHeight(st_);
        int i = pt.y < headerHeight(h_) ? -1 : st_.top + (pt.y - headerHeight(h_)) / rh;
        // Without full row select only the first column reacts, so a click on a sub-item counts as
        // a click on empty space.
        int limit =
            (st_.ex & LVS_EX_FULLROWSELECT) ? totalWidth(st_) : (st_.columns.empty() ? 0 : st_.columns[0].cx);
        bool hit = valid(i) && pt.x >= 0 && pt.x < limit;
        if (flags) *flags = hit ? (pt.x < leadWidth() ? LVHT_ONITEMICON : LVHT_ONITEMLABEL) : LVHT_NOWHERE;
        if (onCheck) *onCheck = hit && (st_.ex & LVS_EX_CHECKBOXES) && pt.x < kCheckWidth;
        return hit ? i : -1;
    }

    // Sets the state bits of mask on item i as a user or the program would: LVN_ITEMCHANGING may
    // refuse, LVN_ITEMCHANGED follows each change.
    bool setState(int i, UINT state, UINT mask) {
        if (!valid(i)) return false;
        LvItem& it = st_.items[static_cast<size_t>(i)];
        // Bits outside mask keep their old value. With state 0x2002, setting 0x1000 under mask
        // 0xF000 gives 0x1002: the state image changes and the selection bit stays.
        UINT next = (it.state & ~mask) | (state & mask);
        // Setting what is already set succeeds without a notification, so the parent hears of real
        // changes only.
        if (next == it.state) return true;
        // In a single-selection list the old selection is cleared first. Each nested call only
        // clears a bit, so it does not enter either of these loops again, and the parent gets a
        // separate changing and changed pair for every item that loses its selection.
        if (singleSel() && (next & LVIS_SELECTED) && !(it.state & LVIS_SELECTED))
            for (int k = 0; k < count(); ++k)
                if (k != i && (st_.items[static_cast<size_t>(k)].state & LVIS_SELECTED))
                    setState(k, 0, LVIS_SELECTED);
        // Focus belongs to one item at a time whatever the selection style, so it is taken from
        // its holder before it is given to i.
        if ((next & LVIS_FOCUSED) && !(it.state & LVIS_FOCUSED))
            for (int k = 0; k < count(); ++k)
                if (k != i && (st_.items[static_cast<size_t>(k)].state & LVIS_FOCUSED))
                    setState(k, 0, LVIS_FOCUSED);
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.uOldState = it.state;
        nm.uNewState = next;
        nm.uChanged = LVIF_STATE;
        nm.lParam = it.param;
        if (notify(h_, &nm.hdr, LVN_ITEMCHANGING)) return false;
        // The handler may have changed the list.
        if (!valid(i)) return false;
        // Looks the item up again by index, because a handler that inserted or removed rows may
        // have moved the vector's storage.
        st_.items[static_cast<size_t>(i)].state = next;
        InvalidateRect(h_, nullptr, TRUE);
        notify(h_, &nm.hdr, LVN_ITEMCHANGED);
        return true;
    }

    // What a click or key does to the list: optionally flips the check box, then makes i the only
    // selected item and gives it the focus. An i of -1, from a click on empty space, just clears
    // the selection. All of it goes through setState(), so the parent can refuse each change.
    void userPick(int i, bool toggleCheck) {
        if (toggleCheck && valid(i)) {
            // State image 1 is an empty box and 2 a ticked one. A ticked item goes to 1, and
            // anything else, including no state image at all, goes to 2.
            UINT img = (st_.items[static_cast<size_t>(i)].state & LVIS_STATEIMAGEMASK) >> 12;
            setState(i, (img == 2 ? 1u : 2u) << 12, LVIS_STATEIMAGEMASK);
        }
        for (int k = 0; k < count(); ++k)
            if (k != i && (st_.items[static_cast<size_t>(k)].state & LVIS_SELECTED))
                setState(k, 0, LVIS_SELECTED);
        if (valid(i)) setState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }

    // Scrolls by the smallest step that brings row i into view. With 10 rows to a page and top at
    // 0, asking for row 12 sets top to 3, which shows rows 3 to 12. It does not repaint; callers
    // invalidate the window.
    void ensureVisible(int i) {
        int per = perPage();
        if (i < st_.top) st_.top = i;
        if (i >= st_.top + per) st_.top = i - per + 1;
        st_.top = std::clamp(st_.top, 0, std::max(0, count() - 1));
    }
    // Counts whole rows only: a client height of 200 under a 20-pixel header gives 180 / 17 = 10.
    // The minimum of 1 lets ensureVisible() work in a window too small for a single row.
    int perPage() const {
        RECT rc{};
        GetClientRect(h_, &rc);
        return std::max(1, static_cast<int>(rc.bottom - headerHeight(h_)) / rowHeight(st_));
    }

    // Draws everything from the current state: background, header, then the rows from the top one
    // down. BeginPaint and EndPaint must both run, since they mark the area as painted; otherwise
    // WM_PAINT would keep coming back.
    void paint() {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h_, &ps);
        RECT rc{};
        GetClientRect(h_, &rc);
        FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
        SetBkMode(dc, TRANSPARENT);
        int hh = headerHeight(h_), x = 0;
        if (hh)
            for (const LvColumn& c : st_.columns) {
                RECT r{x, 0, x + c.cx, hh};
                FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
                DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
                RECT t = r;
                InflateRect(&t, -4, 0);
                DrawTextA(dc, c.text.c_str(), static_cast<int>(c.text.size()), &t,
                          DT_SINGLELINE | DT_VCENTER | align(c.fmt));
                x += c.cx;
            }
        // One pen serves all rows. It is selected only while a row's grid is drawn and the old pen
        // is put back each time, so it is no longer in use by the device context when it is
        // deleted after the loop.
        HPEN grid = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
        for (int i = st_.top; i < count(); ++i) {
            RECT row = itemRect(i, LVIR_BOUNDS);
            // A row that starts at or below the bottom edge ends the loop, so painting costs what
            // is visible and not the length of the list.
            if (row.top >= rc.bottom) break;
            const LvItem& it = st_.items[static_cast<size_t>(i)];
            // A selection shows only while the control has the focus, unless LVS_SHOWSELALWAYS is
            // set. This is why gaining or losing the focus has to invalidate the window.
            bool sel = (it.state & LVIS_SELECTED) &&
                       (GetFocus() == h_ || (GetWindowLongA(h_, GWL_STYLE) & LVS_SHOWSELALWAYS));
            RECT hl = (st_.ex & LVS_EX_FULLROWSELECT) ? row : itemRect(i, LVIR_LABEL);
            if (sel) FillRect(dc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
            int lead = 0;
            if (st_.ex & LVS_EX_CHECKBOXES) {
                RECT box{row.left + 2, row.top + 2, row.left + 14, row.top + 14};
                FrameRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                // The tick is two crossing strokes, drawn for state image 2; any other value
                // leaves the box empty.
                if (((it.state & LVIS_STATEIMAGEMASK) >> 12) == 2) {
                    MoveToEx(dc, box.left + 2, box.top + 2, nullptr);
                    LineTo(dc, box.right - 2, box.bottom - 2);
                    MoveToEx(dc, box.right - 3, box.top + 2, nullptr);
                    LineTo(dc, box.left + 1, box.bottom - 2);
                }
                lead = kCheckWidth;
            }
            // The overlay index sits in the same bits in the item state as in the drawing flags of
            // ImageList_Draw, so it is passed on with a mask and no shift.
            if (st_.small && it.image >= 0)
                ImageList_Draw(st_.small, it.image, dc, row.left + lead, row.top,
                               ILD_TRANSPARENT | (it.state & LVIS_OVERLAYMASK));
            int cx = 0;
            for (size_t c = 0; c < st_.columns.size(); ++c) {
                // Only the first column gives way to the check box and image; the others start at
                // their column's left edge. Two pixels on each side keep text off the grid lines.
                RECT t{cx + (c == 0 ? leadWidth() : 0) + 2, row.top, cx + st_.columns[c].cx - 2, row.bottom};
                const std::string& s = c < it.texts.size() ? it.texts[c] : empty_;
                // Text takes the highlight color exactly where the highlight was filled: the first
                // column, or every column with full row select.
                bool inHighlight = sel && (c == 0 || (st_.ex & LVS_EX_FULLROWSELECT));
                SetTextColor(dc, GetSysColor(inHighlight ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
                DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &t,
                          DT_SINGLELINE | DT_VCENTER | align(st_.columns[c].fmt));
                cx += st_.columns[c].cx;
            }
            // The grid comes after the highlight and the text, so that neither paints over it.
            if (st_.ex & LVS_EX_GRIDLINES) {
                HGDIOBJ old = SelectObject(dc, grid);
                MoveToEx(dc, row.left, row.bottom - 1, nullptr);
                LineTo(dc, row.right, row.bottom - 1);
                int gx = 0;
                for (const LvColumn& c : st_.columns) {
                    gx += c.cx;
                    MoveToEx(dc, gx - 1, row.top, nullptr);
                    LineTo(dc, gx - 1, row.bottom);
                }
                SelectObject(dc, old);
            }
        }
        DeleteObject(grid);
        EndPaint(h_, &ps);
    }

    // The two lowest bits of a column format hold its alignment; other format flags are masked off
    // before the comparison.
    static UINT align(int fmt) {
        return (fmt & 3) == LVCFMT_RIGHT ? DT_RIGHT : (fmt & 3) == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    }

    // A click on a column header: LVN_COLUMNCLICK to the parent.
    bool hitHeader(POINT pt, UINT msg) {
        if (msg != WM_LBUTTONDOWN || pt.y < 0 || pt.y >= headerHeight(h_)) return false;
        int x = 0;
        for (size_t c = 0; c < st_.columns.size(); ++c) {
            x += st_.columns[c].cx;
            if (pt.x < x) {
                NMLISTVIEW nm{};
                nm.iItem = -1;
                nm.iSubItem = static_cast<int>(c);
                notify(h_, &nm.hdr, LVN_COLUMNCLICK);
                break;
            }
        }
        return true;
    }

    LRESULT proc(UINT msg, WPARAM w, LPARAM l);

  private:
    HWND h_;
    ListState& st_;
    // Stands in for a missing sub-item text, so that the code that reads texts can bind a
    // reference in either case without making a temporary.
    std::string empty_;
};

LRESULT ListView::proc(UINT msg, WPARAM w, LPARAM l) {
    // Indices arrive in an unsigned WPARAM. Going through intptr_t brings back the sign, so a
    // caller's -1 is -1 here and fails the range checks.
    auto index = [](WPARAM v) { return static_cast<int>(static_cast<intptr_t>(v)); };
    switch (msg) {
        case LVM_INSERTCOLUMNA: {
            auto* c = reinterpret_cast<const LVCOLUMNA*>(l);
            if (!c) return -1;
            int at = std::clamp(index(w), 0, static_cast<int>(st_.columns.size()));
            LvColumn col;
            if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
            if (c->mask & LVCF_WIDTH) col.cx = c->cx;
            if (c->mask & LVCF_FMT) col.fmt = c->fmt;
            st_.columns.insert(st_.columns.begin() + at, col);
            // Rows that reach as far as the new column get an empty text at its place, which keeps
            // the later texts under their own columns. Shorter rows need nothing, as their missing
            // texts already read as empty.
            for (LvItem& it : st_.items)
                if (static_cast<int>(it.texts.size()) > at)
                    it.texts.insert(it.texts.begin() + at, std::string());
            InvalidateRect(h_, nullptr, TRUE);
            return at;
        }
        case LVM_DELETECOLUMN: {
            int c = index(w);
            if (c < 0 || c >= static_cast<int>(st_.columns.size())) return FALSE;
            st_.columns.erase(st_.columns.begin() + c);
            for (LvItem& it : st_.items)
                if (static_cast<int>(it.texts.size()) > c) it.texts.erase(it.texts.begin() + c);
            InvalidateRect(h_, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETCOLUMNA: {
            auto* c = reinterpret_cast<LVCOLUMNA*>(l);
            int i = index(w);
            if (!c || i < 0 || i >= static_cast<int>(st_.columns.size())) return FALSE;
            const LvColumn& col = st_.columns[static_cast<size_t>(i)];
            if (c->mask & LVCF_TEXT) copyText(col.text, c->pszText, c->cchTextMax);
            if (c->mask & LVCF_WIDTH) c->cx = col.cx;
            if (c->mask & LVCF_FMT) c->fmt = col.fmt;
            return TRUE;
        }
        case LVM_GETCOLUMNWIDTH: {
            int i = index(w);
            return i >= 0 && i < static_cast<int>(st_.columns.size()) ? st_.columns[static_cast<size_t>(i)].cx
                                                                      : 0;
        }
        case LVM_SETCOLUMNWIDTH: {
            int i = index(w);
            if (i < 0 || i >= static_cast<int>(st_.columns.size())) return FALSE;
            st_.columns[static_cast<size_t>(i)].cx =
                std::max(0, static_cast<int>(static_cast<short>(LOWORD(l))));
            InvalidateRect(h_, nullptr, TRUE);
            return TRUE;
        }
        case LVM_INSERTITEMA: {
            auto* in = reinterpret_cast<const LVITEMA*>(l);
            // Only whole items can be inserted; sub-item texts are set afterwards with
            // LVM_SETITEMA or LVM_SETITEMTEXTA.
            if (!in || in->iSubItem != 0) return -1;
            int at = std::clamp(in->iItem, 0, count());
            LvItem it;
            it.texts.resize(std::max<size_t>(1, st_.columns.size()));
            if ((in->mask & LVIF_TEXT) && in->pszText) it.texts[0] = in->pszText;
            if (in->mask & LVIF_IMAGE) it.image = in->iImage;
            if (in->mask & LVIF_PARAM) it.param = in->lParam;
            if (in->mask & LVIF_STATE) it.state = in->state & in->stateMask;
            // With check boxes on, a new item starts as unticked (state image 1) unless the caller
            // chose a state image itself.
            if ((st_.ex & LVS_EX_CHECKBOXES) && !(it.state & LVIS_STATEIMAGEMASK)) it.state |= 1u << 12;
            st_.items.insert(st_.items.begin() + at, it);
            NMLISTVIEW nm{};
            nm.iItem = at;
            nm.lParam = it.param;
            notify(h_, &nm.hdr, LVN_INSERTITEM);
            InvalidateRect(h_, nullptr, TRUE);
            return at;
        }
        case LVM_SETITEMA:
        case LVM_SETITEMTEXTA: {
            auto* in = reinterpret_cast<const LVITEMA*>(l);
            // The two messages name the item differently: LVM_SETITEMA in the structure,
            // LVM_SETITEMTEXTA in wParam. The latter also sets the text without looking at mask.
            int i = msg == LVM_SETITEMA ? (in ? in->iItem : -1) : index(w);
            if (!in || !valid(i) || in->iSubItem < 0) return FALSE;
            LvItem& it = st_.items[static_cast<size_t>(i)];
            if (msg == LVM_SETITEMTEXTA || (in->mask & LVIF_TEXT)) {
                // Grows the row as far as the sub-item asked for, even past the present number of
                // columns; a column added later at that index displays the text.
                if (static_cast<size_t>(in->iSubItem) >= it.texts.size())
                    it.texts.resize(static_cast<size_t>(in->iSubItem) + 1);
                it.texts[static_cast<size_t>(in->iSubItem)] = in->pszText ? in->pszText : "";
            }
            if (msg == LVM_SETITEMA && in->iSubItem == 0) {
                if (in->mask & LVIF_IMAGE) it.image = in->iImage;
                if (in->mask & LVIF_PARAM) it.param = in->lParam;
                // The state comes last because setState() notifies the parent, whose handler may
                // change the list and so leave the reference "it" dangling. Nothing uses it after
                // this call.
                if (in->mask & LVIF_STATE) setState(i, in->state, in->stateMask);
            }
            InvalidateRect(h_, nullptr, TRUE);
            return TRUE;
        }
        case LVM_GETITEMA: {
            auto* out = reinterpret_cast<LVITEMA*>(l);
            if (!out || !valid(out->iItem)) return FALSE;
            const LvItem& it = st_.items[static_cast<size_t>(out->iItem)];
            size_t sub = static_cast<size_t>(std::max(0, out->iSubItem));
            if (out->mask & LVIF_TEXT)
                copyText(sub < it.texts.size() ? it.texts[sub] : empty_, out->pszText, out->cchTextMax);
            if (out->mask & LVIF_IMAGE) out->iImage = it.image;
            if (out->mask & LVIF_PARAM) out->lParam = it.param;
            if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
            return TRUE;
        }
        case LVM_GETITEMTEXTA: {
            auto* out = reinterpret_cast<LVITEMA*>(l);
            if (!out || !valid(index(w))) return 0;
            const LvItem& it = st_.items[static_cast<size_t>(index(w))];
            size_t sub = static_cast<size_t>(std::max(0, out->iSubItem));
            const std::string& s = sub < it.texts.size() ? it.texts[sub] : empty_;
            copyText(s, out->pszText, out->cchTextMax);
            // Returns the number of characters copied, not the full length: 10 characters into a
            // buffer of 8 gives 7.
            return static_cast<LRESULT>(
                std::min<size_t>(s.size(), static_cast<size_t>(std::max(0, out->cchTextMax - 1))));
        }
        case LVM_GETITEMCOUNT:
            return count();
        case LVM_DELETEITEM: {
            int i = index(w);
            if (!valid(i)) return FALSE;
            NMLISTVIEW nm{};
            nm.iItem = i;
            nm.lParam = st_.items[static_cast<size_t>(i)].param;
            // Sent while the item still exists, with its lParam, so the parent can release
            // whatever it attached. Since the handler may itself remove rows, the index is checked
            // again before the erase.
            notify(h_, &nm.hdr, LVN_DELETEITEM);
            if (valid(i)) st_.items.erase(st_.items.begin() + i);
            st_.top = std::clamp(st_.top, 0, std::max(0, count() - 1));
            InvalidateRect(h_, nullptr, TRUE);
            return TRUE;
        }
        case LVM_DELETEALLITEMS:
            st_.items.clear();
            st_.top = 0;
            InvalidateRect(h_, nullptr, TRUE);
            return TRUE;
        case LVM_SETITEMSTATE: {
            auto* in = reinterpret_cast<const LVITEMA*>(l);
            if (!in) return FALSE;
            // An index of -1 applies the change to every item, each with its own notifications.
            // The count is read again on each pass because a handler may shorten the list.
            if (index(w) == -1) {
                for (int i = 0; i < count(); ++i) setState(i, in->state, in->stateMask);
                return TRUE;
            }
            return valid(index(w)) && setState(index(w), in->state, in->stateMask);
        }
        case LVM_GETITEMSTATE:
            return valid(index(w)) ? st_.items[static_cast<size_t>(index(w))].state & static_cast<UINT>(l)
                                   : 0;
        case LVM_GETNEXTITEM: {
            UINT flags = LOWORD(l);
            UINT want =
                (flags & LVNI_SELECTED ? LVIS_SELECTED : 0) | (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0);
            // The search starts after the given index, so -1 covers the whole list and passing
            // back the last result walks through all matches. An item must have every wanted bit;
            // with neither flag given, the next item matches whatever its state.
            for (int i = std::max(-1, index(w)) + 1; i < count(); ++i)
                if ((st_.items[static_cast<size_t>(i)].state & want) == want) return i;
            return -1;
        }
        case LVM_GETSELECTEDCOUNT: {
            int n = 0;
            for (const LvItem& it : st_.items) n += (it.state & LVIS_SELECTED) ? 1 : 0;
            return n;
        }
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            // A wParam of 0 means all bits are replaced; otherwise only the bits in it change. The
            // old style is returned.
            DWORD old = st_.ex, mask = w ? static_cast<DWORD>(w) : 0xFFFFFFFFu;
            st_.ex = (st_.ex & ~mask) | (static_cast<DWORD>(l) & mask);
            // Items that were added before check boxes were switched on get the unticked image
            // now, while those with a state image keep it.
            if ((st_.ex & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
                for (LvItem& it : st_.items)
                    if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= 1u << 12;
            InvalidateRect(h_, nullptr, TRUE);
            return static_cast<LRESULT>(old);
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return static_cast<LRESULT>(st_.ex);
        case LVM_SETIMAGELIST: {
            HIMAGELIST* slot = w == LVSIL_SMALL   ? &st_.small
                               : w == LVSIL_STATE ? &st_.stateList
                                                  : &st_.normal;
            // The previous list goes back to the caller. No image list is destroyed here, neither
            // on replacement nor with the window.
            HIMAGELIST old = *slot;
            *slot = reinterpret_cast<HIMAGELIST>(l);
            InvalidateRect(h_, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case LVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(w == LVSIL_SMALL   ? st_.small
                                             : w == LVSIL_STATE ? st_.stateList
                                                                : st_.normal);
        case LVM_GETITEMRECT: {
            auto* r = reinterpret_cast<RECT*>(l);
            if (!r || !valid(index(w))) return FALSE;
            *r = itemRect(index(w), r->left);
            return TRUE;
        }
        case LVM_GETITEMPOSITION: {
            auto* p = reinterpret_cast<POINT*>(l);
            if (!p || !valid(index(w))) return FALSE;
            RECT r = itemRect(index(w), LVIR_BOUNDS);
            *p = POINT{r.left, r.top};
            return TRUE;
        }
        case LVM_HITTEST: {
            auto* ht = reinterpret_cast<LVHITTESTINFO*>(l);
            if (!ht) return -1;
            ht->iItem = hitTest(ht->pt, &ht->flags);
            ht->iSubItem = 0;
            return ht->iItem;
        }
        case LVM_SCROLL: {
            // Report view scrolls by whole rows.
            int rows = static_cast<int>(l) / rowHeight(st_);
            st_.top = std::clamp(st_.top + rows, 0, std::max(0, count() - 1));
            InvalidateRect(h_, nullptr, TRUE);
            return TRUE;
        }
        case LVM_ENSUREVISIBLE:
            if (!valid(index(w))) return FALSE;
            ensureVisible(index(w));
            InvalidateRect(h_, nullptr, TRUE);
            return TRUE;
        case LVM_GETTOPINDEX:
            return st_.top;
        case LVM_GETCOUNTPERPAGE:
            return perPage();
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(h_);
            // Client coordinates are signed 16-bit values, so the cast to short keeps points left
            // of or above the window negative.
            POINT pt{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            if (hitHeader(pt, msg)) return 0;
            bool onCheck = false;
            int i = hitTest(pt, nullptr, &onCheck);
            // The second press of a double click leaves the selection alone, because the first
            // press has already made it. The right button selects but never flips a check box.
            if (msg != WM_LBUTTONDBLCLK) userPick(i, onCheck && msg == WM_LBUTTONDOWN);
            NMITEMACTIVATE nm{};
            nm.iItem = i;
            nm.ptAction = pt;
            nm.uKeyFlags = static_cast<UINT>(w);
            // Sent after the selection has changed, so a parent that asks for the selected item in
            // its handler gets the clicked one. Clicks on empty space are reported too, with item
            // -1.
            notify(h_, &nm.hdr,
                   msg == WM_LBUTTONDOWN   ? NM_CLICK
                   : msg == WM_RBUTTONDOWN ? NM_RCLICK
                                           : NM_DBLCLK);
            return 0;
        }
        case WM_KEYDOWN: {
            int focus =
                static_cast<int>(SendMessageA(h_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
            // -2 marks a key that is not for navigation and goes on to the default handling. With
            // no focused item the search gives -1, so in a list with rows Down picks row 0.
            int next = w == VK_DOWN   ? focus + 1
                       : w == VK_UP   ? focus - 1
                       : w == VK_HOME ? 0
                       : w == VK_END  ? count() - 1
                                      : -2;
            if (next == -2) break;
            next = std::clamp(next, 0, count() - 1);
            if (valid(next)) {
                userPick(next, false);
                ensureVisible(next);
                InvalidateRect(h_, nullptr, TRUE);
            }
            return 0;
        }
        case WM_KEYUP:
            // Space flips the focused item's check box on release, by the same route as a click on
            // the box, so it also selects that item.
            if (w == VK_SPACE && (st_.ex & LVS_EX_CHECKBOXES)) {
                int focus = static_cast<int>(
                    SendMessageA(h_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
                if (valid(focus)) userPick(focus, true);
                return 0;
            }
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(h_, nullptr, TRUE);
            break;
        case WM_PAINT:
            paint();
            return 0;
        default:
            break;
    }
    return DefWindowProcA(h_, msg, w, l);
}

LRESULT CALLBACK listViewProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // The last message the window gets. It is handled before a ListView is built, as the
    // constructor would look up the state, and create it again if it were gone.
    if (msg == WM_NCDESTROY) {
        listViews().erase(h);
        return DefWindowProcA(h, msg, w, l);
    }
    return ListView(h).proc(msg, w, l);
}

// ---- tab strip ----
struct TabState {
    std::vector<std::string> tabs;
    int sel = -1;
};
std::unordered_map<HWND, TabState>& tabStrips() {
    static std::unordered_map<HWND, TabState> m;
    return m;
}
constexpr int kTabHeight = 20;

// Tabs are as wide as their text plus 12, so the position of tab i comes from measuring every tab
// before it. Texts 30 and 40 pixels wide give x 2 to 44 and 44 to 96. Painting, hit testing and
// TCM_GETITEMRECT share this, which keeps them in agreement.
RECT tabRect(HWND h, const TabState& st, int i) {
    HDC dc = GetDC(h);
    int x = 2;
    RECT r{};
    for (int k = 0; k <= i && k < static_cast<int>(st.tabs.size()); ++k) {
        SIZE sz{};
        const std::string& t = st.tabs[static_cast<size_t>(k)];
        GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
        r = RECT{x, 2, x + sz.cx + 12, kTabHeight};
        x = r.right;
    }
    ReleaseDC(h, dc);
    return r;
}

// The one place a tab is chosen. On the user's behalf the parent may refuse through
// TCN_SELCHANGING, and hears TCN_SELCHANGE once the index is stored, so its handler can read the
// new selection. Choosing the current tab again does nothing.
void selectTab(HWND h, int i, bool user) {
    TabState& st = tabStrips()[h];
    if (i < 0 || i >= static_cast<int>(st.tabs.size()) || i == st.sel) return;
    NMHDR hdr{};
    if (user && notify(h, &hdr, TCN_SELCHANGING)) return;
    st.sel = i;
    InvalidateRect(h, nullptr, TRUE);
    if (user) notify(h, &hdr, TCN_SELCHANGE);
}

LRESULT CALLBACK tabProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    TabState& st = tabStrips()[h];
    const int n = static_cast<int>(st.tabs.size());
    const int i = static_cast<int>(static_cast<intptr_t>(w));
    switch (msg) {
        case TCM_INSERTITEMA: {
            auto* it = reinterpret_cast<const TCITEMA*>(l);
            int at = std::clamp(i, 0, n);
            st.tabs.insert(st.tabs.begin() + at, it && it->pszText ? it->pszText : "");
            // The selection follows its tab: inserting at or before the selected position moves
            // the index up by one, so the same tab stays selected.
            if (st.sel < 0)
                st.sel = 0;
            else if (st.sel >= at && n > 0)
                ++st.sel;
            InvalidateRect(h, nullptr, TRUE);
            return at;
        }
        case TCM_DELETEITEM:
            if (i < 0 || i >= n) return FALSE;
            st.tabs.erase(st.tabs.begin() + i);
            if (st.sel >= static_cast<int>(st.tabs.size())) st.sel = static_cast<int>(st.tabs.size()) - 1;
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        case TCM_GETITEMCOUNT:
            return n;
        case TCM_GETCURSEL:
            return st.sel;
        case TCM_SETCURSEL: {
            int old = st.sel;
            if (i < 0 || i >= n) return -1;
            // A change made by the program sends no notifications. The return value is the
            // previous index, or -1 if the requested one is out of range.
            selectTab(h, i, false);
            return old;
        }
        case TCM_GETITEMRECT:
            if (i < 0 || i >= n || !l) return FALSE;
            *reinterpret_cast<RECT*>(l) = tabRect(h, st, i);
            return TRUE;
        case WM_LBUTTONDOWN: {
            POINT pt{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            for (int k = 0; k < n; ++k) {
                RECT r = tabRect(h, st, k);
                if (PtInRect(&r, pt)) {
                    selectTab(h, k, true);
                    break;
                }
            }
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT rc{};
            GetClientRect(h, &rc);
            FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
            RECT body{0, kTabHeight, rc.right, rc.bottom};
            DrawEdge(dc, &body, EDGE_RAISED, BF_RECT);
            SetBkMode(dc, TRANSPARENT);
            for (int k = 0; k < n; ++k) {
                RECT r = tabRect(h, st, k);
                // The selected tab is drawn 2 pixels larger on each side, so it stands out and
                // overlaps its neighbours and the body's edge.
                if (k == st.sel) InflateRect(&r, 2, 2);
                DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
                const std::string& t = st.tabs[static_cast<size_t>(k)];
                DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &r,
                          DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
            EndPaint(h, &ps);
            return 0;
        }
        case WM_NCDESTROY:
            tabStrips().erase(h);
            break;
        default:
            break;
    }
    return DefWindowProcA(h, msg, w, l);
}

// ---- tool tips ----
// A tool is a window (TTF_IDISHWND) or a rectangle of one; the tip shows after the initial delay
// of the mouse resting on a tool, and goes after the pop delay, on a click or when the mouse leaves.
struct Tool {
    HWND hwnd;
    UINT_PTR id;
    UINT flags;
    RECT rect;
    std::string text;
};
struct TipState {
    std::vector<Tool> tools;
    bool active = true;
    int initial = 500, autopop = 5000;
    // Index into tools of the tool under the mouse, or -1. It stays set after the tip is hidden,
    // so it does not say whether a tip is visible; shown does. Removing a tool has to adjust it,
    // since showTip() uses it as an index.
    int current = -1;
    bool shown = false;
};
std::unordered_map<HWND, TipState>& tips() {
    static std::unordered_map<HWND, TipState> m;
    return m;
}
constexpr UINT_PTR kShowTimer = 1, kPopTimer = 2;

int findTool(const TipState& st, HWND hwnd, UINT_PTR id) {
    for (size_t i = 0; i < st.tools.size(); ++i)
        if (st.tools[i].hwnd == hwnd && st.tools[i].id == id) return static_cast<int>(i);
    return -1;
}
// Returns the first match in the order of adding, so of two overlapping rectangles the earlier
// tool wins. PtInRect leaves out the right and bottom edges, so tools that touch do not share a
// pixel.
int toolAt(const TipState& st, const MSG& m) {
    for (size_t i = 0; i < st.tools.size(); ++i) {
        const Tool& t = st.tools[i];
        if (t.flags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(t.id) == m.hwnd) return static_cast<int>(i);
        } else if (t.hwnd == m.hwnd) {
            POINT pt{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
            if (PtInRect(&t.rect, pt)) return static_cast<int>(i);
        }
    }
    return -1;
}
// Kills both timers as well as hiding the window, so a tip still waiting for its delay is
// cancelled too. It leaves st.current alone.
void hideTip(HWND h, TipState& st) {
    KillTimer(h, kShowTimer);
    KillTimer(h, kPopTimer);
    if (st.shown) ShowWindow(h, SW_HIDE);
    st.shown = false;
}
// Runs when the initial delay is over. The text becomes the window's title, from which WM_PAINT
// reads it, and the window is sized to it: a text of 50 by 13 pixels gives 58 by 17. It is placed
// 20 pixels below the cursor and shown without activation, so the user's window keeps the focus.
void showTip(HWND h, TipState& st) {
    if (st.current < 0 || !st.active) return;
    const std::string& text = st.tools[static_cast<size_t>(st.current)].text;
    SetWindowTextA(h, text.c_str());
    HDC dc = GetDC(h);
    SIZE sz{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &sz);
    ReleaseDC(h, dc);
    POINT pt{};
    GetCursorPos(&pt);
    SetWindowPos(h, HWND_TOPMOST, pt.x, pt.y + 20, sz.cx + 8, sz.cy + 4, SWP_NOACTIVATE);
    ShowWindow(h, SW_SHOWNOACTIVATE);
    st.shown = true;
    SetTimer(h, kPopTimer, static_cast<UINT>(st.autopop), nullptr);
}

LRESULT CALLBACK tipProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    TipState& st = tips()[h];
    switch (msg) {
        case TTM_ADDTOOLA: {
            auto* ti = reinterpret_cast<const TOOLINFOA*>(l);
            if (!ti) return FALSE;
            Tool t{ti->hwnd, ti->uId, ti->uFlags, ti->rect, ti->lpszText ? ti->lpszText : ""};
            // Adding a tool that is already known replaces its entry in place, so the indices,
            // st.current among them, keep their meaning.
            int at = findTool(st, t.hwnd, t.id);
            if (at >= 0)
                st.tools[static_cast<size_t>(at)] = t;
            else
                st.tools.push_back(t);
            return TRUE;
        }
        case TTM_DELTOOLA: {
            auto* ti = reinterpret_cast<const TOOLINFOA*>(l);
            int at = ti ? findTool(st, ti->hwnd, ti->uId) : -1;
            if (at < 0) return 0;
            // Keeps st.current on the same tool once the entry is gone: with current at 3,
            // deleting tool 1 makes it 2. If the current tool itself goes, its tip is hidden
            // first.
            if (at == st.current)
                hideTip(h, st), st.current = -1;
            else if (at < st.current)
                --st.current;
            st.tools.erase(st.tools.begin() + at);
            return 0;
        }
        case TTM_UPDATETIPTEXTA: {
            auto* ti = reinterpret_cast<const TOOLINFOA*>(l);
            int at = ti ? findTool(st, ti->hwnd, ti->uId) : -1;
            if (at < 0) return 0;
            st.tools[static_cast<size_t>(at)].text = ti->lpszText ? ti->lpszText : "";
            // A visible tip needs its window title changed as well, because painting reads the
            // title and not the tool's text.
            if (st.shown && at == st.current) SetWindowTextA(h, ti->lpszText ? ti->lpszText : "");
            return 0;
        }
        case TTM_GETTEXTA: {
            auto* ti = reinterpret_cast<TOOLINFOA*>(l);
            int at = ti ? findTool(st, ti->hwnd, ti->uId) : -1;
            if (!ti || !ti->lpszText) return 0;
            // An unknown tool gives an empty string. wParam is the buffer size in characters, with
            // 80 assumed when it is 0.
            copyText(at >= 0 ? st.tools[static_cast<size_t>(at)].text : std::string(), ti->lpszText,
                     w ? static_cast<int>(w) : 80);
            return 0;
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(st.tools.size());
        case TTM_ACTIVATE:
            st.active = w != 0;
            if (!st.active) hideTip(h, st);
            return 0;
        case TTM_SETDELAYTIME: {
            // The delay is a signed 16-bit number of milliseconds, so 32767 is the longest that
            // can be given.
            int ms = static_cast<short>(LOWORD(l));
            if (w == TTDT_INITIAL) st.initial = ms;
            if (w == TTDT_AUTOPOP) st.autopop = ms;
            // One value sets both delays, the pop delay at ten times the initial one: 300 gives
            // 300 and 3000. A negative value restores the defaults of 500 and 5000.
            if (w == TTDT_AUTOMATIC) st.initial = ms < 0 ? 500 : ms, st.autopop = ms < 0 ? 5000 : ms * 10;
            return 0;
        }
        case TTM_GETDELAYTIME:
            return w == TTDT_AUTOPOP ? st.autopop : st.initial;
        case TTM_POP:
            hideTip(h, st);
            return 0;
        case TTM_RELAYEVENT: {
            auto* m = reinterpret_cast<const MSG*>(l);
            if (!m) return 0;
            if (m->message == WM_MOUSEMOVE) {
                int at = toolAt(st, *m);
                // Moving within one tool neither restarts the delay nor brings back a tip that was
                // clicked away or timed out; the mouse must leave the tool and return for that.
                // Moving to another tool, or off all of them, hides the tip and starts over.
                if (at == st.current) return 0;
                hideTip(h, st);
                st.current = at;
                if (at >= 0 && st.active) SetTimer(h, kShowTimer, static_cast<UINT>(st.initial), nullptr);
            } else if (m->message == WM_LBUTTONDOWN || m->message == WM_RBUTTONDOWN ||
                       m->message == WM_MBUTTONDOWN || m->message == WM_LBUTTONUP) {
                hideTip(h, st);
            }
            return 0;
        }
        case WM_TIMER:
            if (w == kShowTimer) {
                // Windows timers repeat until they are killed, so this makes the delay fire once.
                KillTimer(h, kShowTimer);
                showTip(h, st);
            } else if (w == kPopTimer) {
                hideTip(h, st);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT rc{};
            GetClientRect(h, &rc);
            FillRect(dc, &rc, GetSysColorBrush(COLOR_INFOBK));
            FrameRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
            // Holds up to 511 characters of the title that showTip() set.
            char buf[512] = {};
            GetWindowTextA(h, buf, sizeof buf);
            DrawTextA(dc, buf, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_NCDESTROY:
            tips().erase(h);
            break;
        default:
            break;
    }
    return DefWindowProcA(h, msg, w, l);
}

}  // namespace

// The entry point for code outside this file that acts for the user: it takes the same path as a
// click, so the parent is notified and may refuse.
void userSelectTab(HWND tab, int i) {
    selectTab(tab, i, true);
}

// Has to run before the first window of these classes is created, as CreateWindow finds a class by
// its registered name.
void registerCommonControlClasses() {
    struct Entry {
        const char* name;
        WNDPROC proc;
    };
    const Entry entries[] = {
        {WC_LISTVIEWA, listViewProc}, {WC_TABCONTROLA, tabProc}, {TOOLTIPS_CLASSA, tipProc}};
    for (const Entry& e : entries) {
        WNDCLASSA wc{};
        // Without this style a second quick press would arrive as another WM_LBUTTONDOWN, and the
        // list view would never see WM_LBUTTONDBLCLK or send NM_DBLCLK.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = e.proc;
        wc.lpszClassName = e.name;
        RegisterClassA(&wc);
    }
}

}  // namespace kivo::gui::detail

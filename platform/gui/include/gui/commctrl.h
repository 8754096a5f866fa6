// The common controls: image lists, list views ("SysListView32"), tab strips ("SysTabControl32")
// and tool tips ("tooltips_class32"), with their messages, records and notifications.
#pragma once

#include "gui/controls.h"
#include "gui/gdi.h"
#include "win/types.h"

// ---- image lists ----
struct KivoImageList;
// The structure is only declared here, so callers can pass the pointer around but not look inside.
// ImageList_Create makes one and ImageList_Destroy ends it.
typedef KivoImageList* HIMAGELIST;
#define ILC_MASK 0x0001
// The depths are values of one field, not separate flags: ILC_COLOR24 (0x18) is ILC_COLOR8 and
// ILC_COLOR16 together. Compare the whole field; ILC_MASK is the bit that combines with it.
#define ILC_COLOR 0x0000
#define ILC_COLOR4 0x0004
#define ILC_COLOR8 0x0008
#define ILC_COLOR16 0x0010
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
#define ILD_MASK 0x0010
#define ILD_OVERLAYMASK 0x0F00
// Puts the overlay number in bits 8 to 11: 3 becomes 0x0300 and 15 becomes 0x0F00, while 16 gives
// 0x1000, outside ILD_OVERLAYMASK.
#define INDEXTOOVERLAYMASK(i) ((i) << 8)
// An RGB COLORREF has a zero top byte, so neither this nor CLR_DEFAULT can be mistaken for a real
// colour.
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
// Each image-wide strip of the bitmap becomes one image; the mask's set (white) pixels are the
// transparent ones. Returns the first new index, -1 on failure.
int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
// As ImageList_Add, with the pixels of colour crMask transparent.
int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);  // -1: all
int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl);
// Overlay 1..15 is image i, drawn over another by INDEXTOOVERLAYMASK(overlay) in the style.
BOOL WINAPI ImageList_SetOverlayImage(HIMAGELIST himl, int iImage, int iOverlay);
BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);

// ---- list views ----
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
// The four views share two bits. LVS_LIST (3) contains the bit of LVS_REPORT (1), and LVS_ICON is
// 0, so mask the style with this and compare for equality.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_TRACKSELECT 0x00000008
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_TWOCLICKACTIVATE 0x00000080

#define LVM_FIRST 0x1000
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
// The caller puts an LVIR_ code in the left field of the RECT before sending; the answer
// overwrites it.
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_GETITEMPOSITION (LVM_FIRST + 16)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)

// LVIF_ bits go in the item's mask and name the fields that count. Columns have their own set:
// 0x0004 is LVIF_PARAM here but LVCF_TEXT there.
#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
// The same bits as ILD_OVERLAYMASK, so INDEXTOOVERLAYMASK serves item states too.
#define LVIS_OVERLAYMASK 0x0F00
// The state image number sits in bits 12 to 15 and counts from 1, with 0 for none: image 2 is
// 0x2000.
#define LVIS_STATEIMAGEMASK 0xF000
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2
#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMICON 0x0002
#define LVHT_ONITEMLABEL 0x0004
// Covers the icon (0x2), the label (0x4) and 0x8, so test it with a bitwise and; an equality test
// would miss a hit on one part.
#define LVHT_ONITEM 0x000E

// Notification codes are unsigned and count down from zero: this wraps to 0xFFFFFFFE. Compare them
// with the UINT code in NMHDR, not with a wider signed value.
#define NM_CLICK (0U - 2U)
#define NM_DBLCLK (0U - 3U)
#define NM_RCLICK (0U - 5U)
// List view codes run down from here, so LVN_COLUMNCLICK is 0U - 108U, clear of the NM_ codes
// above and the TCN_ codes below.
#define LVN_FIRST (0U - 100U)
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)

// When text is read, pszText is the caller's buffer and cchTextMax its size in characters. In
// state changes, only the bits set in stateMask count.
typedef struct tagLVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
} LVITEMA, LVITEM, *LPLVITEM;
typedef struct tagLVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
} LVCOLUMNA, LVCOLUMN, *LPLVCOLUMN;
// The NMHDR must stay first: the parent receives a pointer to it, checks the code, then casts to
// the full record.
typedef struct tagNMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;
// Matches NMLISTVIEW field for field up to lParam, then adds uKeyFlags, so the shared part reads
// the same through either type.
typedef struct tagNMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;
// The caller fills in pt, in client coordinates; the hit test fills in the rest.
typedef struct tagLVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
} LVHITTESTINFO, *LPLVHITTESTINFO;

// ---- tab strips ----
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_INSERTITEMA (TCM_FIRST + 7)
#define TCIF_TEXT 0x0001
#define TCN_FIRST (0U - 550U)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)  // a nonzero answer keeps the current tab
typedef struct tagTCITEMA {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
} TCITEMA, TCITEM;

// ---- tool tips ----
#define TTS_ALWAYSTIP 0x01
// Says that uId holds a window handle instead of a number chosen by the caller.
#define TTF_IDISHWND 0x0001
// The tip watches the tool window's mouse messages itself; without this flag the owner has to pass
// them on with TTM_RELAYEVENT.
#define TTF_SUBCLASS 0x0010
// Numbers from WM_USER up are private to a window class, so send these only to tool tip windows.
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_ADDTOOLA (WM_USER + 4)
#define TTM_DELTOOLA (WM_USER + 5)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTEXTA (WM_USER + 11)
#define TTM_UPDATETIPTEXTA (WM_USER + 12)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_POP (WM_USER + 28)
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3
// The caller sets cbSize first. A tool is identified by hwnd and uId together, so deleting or
// updating it needs the same pair used to add it.
typedef struct tagTOOLINFOA {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPSTR lpszText;
    LPARAM lParam;
} TOOLINFOA, TOOLINFO, *LPTOOLINFO;

// Creating a window by one of these names needs its class registered in the process first.
#define WC_LISTVIEWA "SysListView32"
#define WC_TABCONTROLA "SysTabControl32"
#define TOOLTIPS_CLASSA "tooltips_class32"

namespace kivo::gui::detail {
// Registers the list view, tab strip and tool tip classes in this process.
void registerCommonControlClasses();
// The user clicks tab i of a tab strip (TCN_SELCHANGING, TCN_SELCHANGE to the parent).
void userSelectTab(HWND tab, int i);
}  // namespace kivo::gui::detail

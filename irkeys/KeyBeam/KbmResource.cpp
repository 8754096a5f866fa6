// KeyBeam's resource script, registered in code: dialog templates, the tray menu, icons and strings.
#include "KbmResource.h"

#include <mfc.h>

#include <vector>

#include "KbmStrings.h"
#include "gui/resources.h"
#include "gui/winmenu.h"
#include "win/strings.h"

namespace {

// Shared by every control that is visible as soon as its page is. Controls that start hidden spell
// out WS_CHILD alone: Exit on the About page, and the status icon and Unrecognized Code text on
// the Diagnosis page.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// LVS_SHOWSELALWAYS keeps the chosen row marked after the focus moves to a button beside the list,
// and LVS_SINGLESEL limits the choice to one row.
constexpr DWORD kReport = kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;

// A page is a plain WS_CHILD window at 0,0 without a frame of its own, so its position comes from
// the window that hosts it.
DialogTemplate page(const char* caption, int cx, int cy, std::vector<DialogItem> items) {
    DialogTemplate t;
    t.caption = caption;
    t.x = t.y = 0;
    t.cx = cx;
    t.cy = cy;
    t.style = WS_CHILD;
    t.items = std::move(items);
    return t;
}

// A 16x16 icon: a filled disc of the colour on a transparent ground, with a ring when marked.
HBITMAP iconBitmap(COLORREF fill, bool ring) {
    // Starts with every pixel magenta, the same colour that is passed as RGB(255, 0, 255) at
    // registration to mark the transparent ground. The two must stay equal, and no icon may use
    // pure magenta as its fill.
    std::vector<DWORD> px(16 * 16, 0x00FF00FF);
    // COLORREF keeps red in the low byte, while a 32-bit bitmap pixel keeps blue there, so the two
    // are swapped. RGB(32, 96, 200) is 0x00C86020 as a COLORREF and becomes 0x002060C8.
    const DWORD bgr = (GetRValue(fill) << 16) | (GetGValue(fill) << 8) | GetBValue(fill);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Works in half pixels, because the centre of a 16 pixel square lies between pixels 7
            // and 8: x = 7 gives dx = -1 and x = 8 gives dx = 1.
            const int dx = 2 * x - 15, dy = 2 * y - 15, r2 = dx * dx + dy * dy;
            // 196 is 14 squared, a radius of 7 pixels. In row 7, x = 7 gives r2 = 2 and takes the
            // fill, x = 13 gives 122 and turns white when a ring is asked for, and x = 15 gives
            // 226 and stays transparent.
            if (r2 <= 196) px[y * 16 + x] = (ring && r2 >= 120) ? 0x00FFFFFF : bgr;
        }
    // CreateBitmap copies the pixels, so px may go out of scope; the caller owns the returned
    // handle.
    return CreateBitmap(16, 16, 1, 32, px.data());
}

}  // namespace

void RegisterKeyBeamResources() {
    // The ids come from the string table itself, so each lookup finds its text and a string added
    // there is registered without a change here.
    for (UINT id : KbmStringIds()) kivo::gui::registerStringResource(id, kivo::win::toUtf8(KbmString(id)));

    struct Icon {
        UINT id;
        COLORREF colour;
        bool ring;
    };
    // 136 to 138 are the IDI_CLICK range and 139 to 140 the IDI_UNKNOWN range of the header;
    // widening a range there needs a new row here.
    const Icon icons[] = {{IDR_MAINFRAME, RGB(32, 96, 200), false}, {136, RGB(40, 180, 60), false},
                          {137, RGB(40, 180, 60), true},           {138, RGB(160, 230, 120), false},
                          {139, RGB(220, 40, 40), false},          {140, RGB(220, 40, 40), true},
                          {IDI_TRAY, RGB(32, 96, 200), true}};
    for (const Icon& i : icons) {
        HBITMAP b = iconBitmap(i.colour, i.ring);
        kivo::gui::registerIconResource(i.id, b, RGB(255, 0, 255));
        // Each pass frees the bitmap it made; otherwise seven GDI objects would stay allocated
        // until the process ends.
        DeleteObject(b);
    }

    // The commands sit one level down, inside a single popup, so code that shows them must use the
    // submenu and not the top level.
    kivo::gui::registerMenuResource(
        IDR_TRAY_MENU, {{"POPUP",
                         0,
                         0,
                         {{"&About ", ID_APP_ABOUT_KBM}, {"-"}, {"&Options", ID_OPEN_OPTIONS}, {"-"},
                          {"&Shutdown", ID_APP_SHUTDOWN}}}});

    // Only caption, size and items are set; position and style keep the defaults of
    // DialogTemplate, unlike the child pages made by page().
    DialogTemplate main;
    main.caption = "KeyBeam";
    main.cx = 186;
    main.cy = 60;
    // 0xFFFF is the usual id of controls that are not addressed individually. Several controls
    // share it, so it cannot be used to look one up.
    main.items = {{"Static", "", 0xFFFF, 10, 10, 20, 20, kChild},
                  {"Static", "KeyBeam Version 2.1", 0xFFFF, 40, 14, 120, 8, kChild}};
    RegisterDialogTemplate(IDD_KEYBEAM_DIALOG, main);

    // The left ends read Long and Slow, so moving a slider to the right means a shorter delay or a
    // faster rate.
    RegisterDialogTemplate(
        IDD_PAGE_OPTIONS,
        page("Options", 230, 130,
             {{"Static", "Repeat Delay", 0xFFFF, 7, 7, 80, 8, kChild},
              {"Static", "Long", 0xFFFF, 7, 22, 24, 8, kChild},
              {"msctls_trackbar32", "", IDC_DELAY, 32, 18, 160, 16, kChild | WS_TABSTOP},
              {"Static", "Short", 0xFFFF, 196, 22, 28, 8, kChild},
              {"Static", "Repeat Rate", 0xFFFF, 7, 42, 80, 8, kChild},
              {"Static", "Slow", 0xFFFF, 7, 57, 24, 8, kChild},
              {"msctls_trackbar32", "", IDC_RATE, 32, 53, 160, 16, kChild | WS_TABSTOP},
              {"Static", "Fast", 0xFFFF, 196, 57, 28, 8, kChild},
              {"Static", "Test", 0xFFFF, 7, 80, 24, 8, kChild},
              {"Edit", "", IDC_TEST, 32, 78, 140, 12, kChild | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL},
              {"Button", "Clear", IDC_CLEAR, 178, 77, 46, 14, kPush},
              {"Button", "Run this program when Windows starts.", IDC_STARTUP, 7, 104, 200, 10,
               kChild | WS_TABSTOP | BS_AUTOCHECKBOX}}));

    // The three property lines are registered empty and show nothing until their text is set at
    // run time.
    RegisterDialogTemplate(
        IDD_PAGE_HARDWARE,
        page("Hardware", 230, 180,
             {{"Static", "Devices :", 0xFFFF, 7, 6, 80, 8, kChild},
              {WC_LISTVIEWA, "", IDC_DEVICE_LIST, 7, 16, 216, 80, kReport},
              {"Button", "Properties", 0xFFFF, 7, 100, 216, 58, kChild | BS_GROUPBOX},
              {"Static", "", IDC_MANUFACTURER, 14, 112, 200, 8, kChild},
              {"Static", "", IDC_LOCATION, 14, 124, 200, 8, kChild},
              {"Static", "", IDC_IR_STATE, 14, 136, 200, 8, kChild},
              {"Button", "Enable", IDC_ENABLE, 118, 162, 50, 14, kPush},
              {"Button", "Properties", IDC_PROPERTIES, 173, 162, 50, 14, kPush}}));

    // The combo box height of 80 includes its dropped-down list. CBS_SORT orders the schemes by
    // name, so an index in the box is not the order in which they were added.
    RegisterDialogTemplate(
        IDD_PAGE_MAPPING,
        page("Mapping", 230, 190,
             {{"Button", "Mapping Scheme", 0xFFFF, 7, 4, 216, 30, kChild | BS_GROUPBOX},
              {"ComboBox", "", IDC_SCHEME, 14, 15, 110, 80, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT},
              {"Button", "&Save As", IDC_SAVE_AS, 130, 14, 44, 14, kPush},
              {"Button", "&Delete", IDC_DELETE, 177, 14, 42, 14, kPush},
              {"Button", "Customise", 0xFFFF, 7, 38, 216, 148, kChild | BS_GROUPBOX},
              {WC_LISTVIEWA, "", IDC_MAP_LIST, 14, 49, 202, 90, kReport},
              {"Button", "Keyboard", IDC_KEY_MODE, 14, 143, 60, 10, kChild | WS_TABSTOP | BS_AUTORADIOBUTTON},
              {"Button", "Command", IDC_COMMAND_MODE, 80, 143, 60, 10, kChild | BS_AUTORADIOBUTTON},
              {"Edit", "", IDC_HOTKEY, 14, 156, 202, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
              {"Button", "Assign", IDC_ASSIGN, 122, 170, 46, 14, kPush},
              {"Button", "Remove", IDC_REMOVE, 170, 170, 46, 14, kPush}}));

    // Name, version word and number are three texts that join into one line: 40 + 40 = 80 and 80 +
    // 30 = 110. The number also stands in the main dialog's text, and both must change together.
    RegisterDialogTemplate(
        IDD_PAGE_ABOUT,
        page("About", 230, 180,
             {{"Static", "KeyBeam  ", 0xFFFF, 40, 8, 40, 8, kChild},
              {"Static", "Version ", 0xFFFF, 80, 8, 30, 8, kChild},
              {"Static", "2.1", 0xFFFF, 110, 8, 20, 8, kChild},
              {"Static", "Copyright (C) the maker of the boards.", 0xFFFF, 40, 20, 180, 8, kChild},
              {"Static", "All rights reserved.", 0xFFFF, 40, 30, 180, 8, kChild},
              {"Button", "Description", 0xFFFF, 7, 44, 216, 26, kChild | BS_GROUPBOX},
              {"Static", "Simulate keystrokes in any Windows program with an IR receiver.", 0xFFFF, 14, 55, 204, 8,
               kChild},
              {"Static", "", IDC_PLUGIN_LABEL, 7, 76, 100, 8, kChild},
              {WC_LISTVIEWA, "", IDC_PLUGIN_LIST, 7, 86, 216, 70, kReport},
              {"Button", "Exit", IDC_ABOUT_EXIT, 173, 160, 50, 14, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON}}));

    // The result fields are read-only edits, so their text can be selected and copied but not
    // typed over.
    RegisterDialogTemplate(
        IDD_PAGE_DIAGNOSIS,
        page("Diagnosis", 230, 190,
             {{"Static", "Click any remote button to test functionality.", 0xFFFF, 7, 6, 216, 8, kChild},
              {"Button", "Remote Control", 0xFFFF, 7, 18, 216, 110, kChild | BS_GROUPBOX},
              {"Static", "RC Code", 0xFFFF, 14, 31, 40, 8, kChild},
              {"Edit", "", IDC_RC_CODE, 60, 29, 156, 12, kChild | WS_BORDER | ES_READONLY},
              {"Static", "RC Key", 0xFFFF, 14, 46, 40, 8, kChild},
              {"Edit", "", IDC_RC_KEY, 60, 44, 156, 12, kChild | WS_BORDER | ES_READONLY},
              {"Static", "JOB", 0xFFFF, 14, 61, 40, 8, kChild},
              {"Edit", "", IDC_JOB, 60, 59, 156, 12, kChild | WS_BORDER | ES_READONLY},
              {"Static", "Instruction", 0xFFFF, 14, 76, 40, 8, kChild},
              {"Edit", "", IDC_INSTRUCTION, 60, 74, 156, 48, kChild | WS_BORDER | ES_READONLY | ES_MULTILINE},
              {"Button", "KEYBOARD", 0xFFFF, 7, 132, 216, 28, kChild | BS_GROUPBOX},
              {"Edit", "", IDC_KEYBOARD, 14, 143, 202, 12, kChild | WS_BORDER | ES_READONLY},
              {"Static", "", IDC_STATUS_ICON, 7, 166, 16, 16, WS_CHILD},
              {"Static", "Unrecognized Code", IDC_UNRECOGNIZED, 28, 170, 100, 8, WS_CHILD},
              {"Button", "Dump  SKEY", IDC_DUMP_SKEY, 163, 166, 60, 14, kPush}}));

    // OK and Cancel use the standard ids that Enter and Esc produce in a dialog box.
    DialogTemplate saveAs;
    saveAs.caption = "Save As ...";
    saveAs.cx = 180;
    saveAs.cy = 50;
    saveAs.items = {{"Edit", "", IDC_SAVEAS_NAME, 7, 8, 166, 12, kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
                    {"Button", "OK", IDOK, 68, 28, 50, 14, kPush | BS_DEFPUSHBUTTON},
                    {"Button", "Cancel", IDCANCEL, 123, 28, 50, 14, kPush}};
    RegisterDialogTemplate(IDD_SCHEME_SAVEAS, saveAs);
}

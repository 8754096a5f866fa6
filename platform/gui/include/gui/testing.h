// The test driver: user actions on forms and controls named by paths, readers, modal handlers,
// the responder for boxes and dialogs, pumping, virtual time and screenshots.
//
// A path is "Form/Control": the form by Name, class or caption (or another top-level window of
// this process by class or caption); the control by Name, or "#id" for a child window's id. "Form"
// alone names the form. Actions go through the window messages a user's input makes, so disabled,
// hidden or shaped-away controls do not react, and the message maps see what they would see.
// A program started with KIVO_GUI_DRIVER=1 takes the same commands from kivoguictl.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/dialogs.h"
#include "gui/forms.h"

namespace kivo::gui::testing {

// Turns the driver on for this process: idle modal loops without a handler are then logged and
// cancelled, so no test hangs. Every function here calls it.
void install();
// Forgets handlers, the responder and the dialog log.
void reset();

vcl::TControl* find(const std::string& path);
vcl::TCustomForm* findForm(const std::string& selector);
HWND windowOf(const std::string& path);

enum class Button { Left, Right, Middle };
enum class MouseAction { Down, Up, Move, DoubleClick };

void click(const std::string& path, Button b = Button::Left);
void doubleClick(const std::string& path);
// At a client point of the control (graphic controls: their own client point).
void mouse(const std::string& path, MouseAction a, int x, int y, Button b = Button::Left,
           vcl::TShiftState shift = 0);
// A key press (down, the character the loop makes of it, up) to the focused control, or to the
// control of path after focusing it; shift holds ssShift, ssAlt, ssCtrl.
void key(const std::string& path, WORD vk, vcl::TShiftState shift = 0);
// Types characters into the focused control (or path's), as WM_CHAR messages.
void type(const std::string& path, const std::string& text);
void setText(const std::string& path, const std::string& text);
void focus(const std::string& path);
// The user picks an item (combo and list boxes, list views, page tabs) or a position (track and
// scroll bars).
void select(const std::string& path, int index);
void select(const std::string& path, const std::string& item);
// Clicks a check box or radio button when its state differs.
void check(const std::string& path, bool checked);
// Presses the left button on the control, moves by (dx, dy) in steps and releases.
void drag(const std::string& path, int dx, int dy);
// Chooses an item of the popup menu that is open now ("Sub/Item", captions without '&').
void chooseMenu(const std::string& captionPath);

// Readers also answer for the system buttons and combo boxes of framework dialogs.
std::string caption(const std::string& path);
std::string text(const std::string& path);
bool enabled(const std::string& path);
bool visible(const std::string& path);
bool checked(const std::string& path);
int itemIndex(const std::string& path);
std::vector<std::string> items(const std::string& path);
// In screen coordinates.
vcl::TRect rect(const std::string& path);
// Left, Top, Width, Height, Caption, Text, Enabled, Visible, Checked, ItemIndex, Position, Min, Max,
// Color, Font.Color, Font.Style, Font.Size, Font.Name, Tag, Hint, Cursor, FormStyle, BorderStyle,
// TopIndex, Count, ModalResult, Handle, Class; empty for an unknown name.
std::string property(const std::string& path, const std::string& name);

// When a modal form (by Name, class or caption) or a popup menu ("popup" or its Name) starts its
// loop, fn runs inside it once; handlers are used in the order given.
void whenModal(const std::string& selector, std::function<void(vcl::TObject*)> fn);
// Answers boxes and dialogs (on the UI thread); an unhandled answer takes the default.
void setDialogResponder(DialogResponder responder);
std::vector<DialogRequest> dialogs();

// Handles what is queued (messages, Qt events, paints) until nothing is left.
void pump();
// Moves the virtual clock on in steps to each timer that comes due, pumping after each.
void advance(unsigned ms);
// The form or control as drawn, as a PNG; outside a window region is transparent.
bool screenshot(const std::string& path, const std::string& file);
// The same as a 32-bit bitmap (outside a window region: alpha 0); null for an unknown path. The
// caller deletes it.
HBITMAP grab(const std::string& path);
// How many frames the renderer has handed to a video window's surface.
uint64_t videoFrames(HWND videoWindow);

// Tray icons: the recorded icons and a click on one (a callback message to its window).
struct TrayIcon {
    HWND window;
    UINT id;
    UINT callbackMessage;
    std::string tip;
};
std::vector<TrayIcon> trayIcons();
bool trayClick(UINT id, UINT mouseMessage);

}  // namespace kivo::gui::testing

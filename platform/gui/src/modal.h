// Modal loops (forms, boxes, dialogs, popup menus) and the driver's hooks into them.
#pragma once

#include <functional>
#include <string>

#include "gui/classes.h"
#include "win/types.h"

namespace kivo::gui::detail {

enum class ModalKind { Form, MessageBox, Dialog, Menu };

// Turns the loop until done(); cancel() ends it early (WM_QUIT, or an idle loop under the
// in-process test driver with no handler for it, which is logged).
void runModalLoop(ModalKind kind, vcl::TObject* what, const std::function<bool()>& done,
                  const std::function<void()>& cancel, HWND window = nullptr);

// A dialog window's modal run: its owner disabled meanwhile, the window shown and active, the loop
// until done() (cancel() ends it early), then the window destroyed.
void runModalWindow(HWND window, HWND owner, const std::function<bool()>& done,
                    const std::function<void()>& cancel);

// The driver's side: runs the first matching whenModal handler for a new modal thing; true when
// one ran. Set by the test driver.
using ModalStartHook = std::function<bool(ModalKind, vcl::TObject*, HWND)>;
void setModalStartHook(ModalStartHook hook);
// What runs when the next modal loop of this thread begins (once; nullptr for none): the remote
// driver's reply to a click whose handler is still running.
void onNextModalLoop(std::function<void()> fn);
// Said by each modal loop as it begins, Qt's own (boxes, menus) included.
void noteModalLoopBegins();
// True while tests drive this process in-process (idle modal loops are cancelled).
bool& inProcessDriver();

}  // namespace kivo::gui::detail

// The one path of every box and dialog: recorded, answered by the responder on the UI thread,
// else shown by Qt when there is a display, else given its default.
#pragma once

#include <functional>
#include <vector>

#include "gui/dialogs.h"

namespace kivo::gui::detail {

// show: the Qt dialog (UI thread, display only). Returns the answer and records it.
DialogAnswer runDialog(const DialogRequest& request, const std::function<DialogAnswer()>& show);
void setDialogResponder(DialogResponder r);
std::vector<std::pair<DialogRequest, DialogAnswer>> dialogLog();
void clearDialogLog();
// Answers queued by another process (kivoguictl answer …), used before the responder.
void queueRemoteAnswer(const DialogAnswer& a);
// Installs the message-box handler of the window layer (with the application).
void installMessageBoxHandler();

}  // namespace kivo::gui::detail

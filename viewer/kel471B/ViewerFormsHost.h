// The viewer's side of the forms manager's seam: its widget factory over the main window and the
// main window's key handlers.
#pragma once

#include "IUiFormsHost.h"

// The viewer's one host, registered by the program before its main window makes its UI controller.
UiFormsHost& viewerFormsHost();
void registerViewerFormsHost();

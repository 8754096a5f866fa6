// The class library subset: forms, controls, graphics, dialogs, timers, threads, ini files and
// the registry, as the system's programs use them. Its names are global to its users.
#pragma once

#include "gui/classes.h"
#include "gui/comctrls.h"
#include "gui/controls.h"
#include "gui/extctrls.h"
#include "gui/filectrls.h"
#include "gui/forms.h"
#include "gui/gdi.h"
#include "gui/graphics.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"
#include "gui/commdlg.h"
#include "gui/dialogs.h"
#include "gui/winmenu.h"
#include "gui/shellapi.h"
#include "gui/skinctrls.h"
#include "gui/suictrls.h"
#include "gui/sysutils.h"
#include "gui/system.h"
#include "win/message.h"
#include "win/msgbox.h"
#include "win/window.h"

using namespace kivo::vcl;  // NOLINT: the class library's names are global, as its own headers make them

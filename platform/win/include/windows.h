// The Win32 API as this system uses it: every area of the platform's base layer.
#pragma once

#include "win/types.h"
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/clock.h"
#include "win/strings.h"
#include "win/sync.h"
#include "win/debug.h"
#include "win/msgbox.h"
#include "win/osinfo.h"
#include "win/registry.h"
#include "win/profile.h"
#include "win/files.h"
#include "win/module.h"
#include "win/process.h"
#include "win/window.h"
#include "win/message.h"

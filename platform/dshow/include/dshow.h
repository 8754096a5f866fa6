// The media streaming layer in one include: types, GUIDs, HRESULTs, event codes and every interface.
#pragma once

#include <objbase.h>

#include "dshow/analog.h"
#include "dshow/control.h"
#include "dshow/errors.h"
#include "dshow/events.h"
#include "dshow/interfaces.h"
#include "dshow/mediatype.h"
#include "dshow/renderers.h"
#include "dshow/types.h"
#include "dshow/uuids.h"

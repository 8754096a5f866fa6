// The player's trace categories and its start of the shared trace utility.
#pragma once

#include "trace/Trace.h"

enum TUNELY_TRACE_CATEGORY : DWORD {
    J_ERROR,
    J_WINDOW,
    J_WINDOW_V,
    J_COMMAND,
    J_DEVICE,
    J_MESSAGE,
    J_MOVIE,
    J_CROSSBAR,
    J_GNOTIFY,
    J_RELEASE,
    J_CAPBUILD,
    J_I2C,
    J_I2C_V,
    J_TVTUNER,
    J_TVTUNER_V,
    J_SCAN,
    J_SCAN_V,
    J_EEPROM,
    J_IR,
    J_POLLING,
    J_TUNER,
    J_TUNER_VERB,
    J_UI,
    J_UI_V,
    J_XML,
    J_XML_V,
    J_REG_V,
    TUNELY_TRACE_COUNT
};

using TUNELY_TRACE_CATEGORY_REC = TRACE_CATEGORY_T<32>;

extern const TUNELY_TRACE_CATEGORY_REC g_TunelyTraceCategories[TUNELY_TRACE_COUNT];

// TraceInit with the player's table.
DWORD TunelyTraceInit(HINSTANCE instance);

// KeyBeam's trace categories (the order of its table) and the table handed to TraceInit.
#pragma once

#include "trace/Trace.h"

using KBM_TRACE_CATEGORY = TRACE_CATEGORY_T<64>;

enum KbmTraceCategory : DWORD {
    J_ERROR,
    J_WINDOW,
    J_WINDOW_V,
    J_COMMAND,
    J_COMMAND_V,
    J_DEVICE,
    J_DEVICE_V,
    J_MESSAGE,
    J_NOTIFY,
    J_RELEASE,
    J_I2C,
    J_I2C_V,
    J_POLLING,
    J_UI,
    J_UI_V,
    J_XML,
    J_XML_V,
    J_XML_V2,
    J_REG,
    J_DATA,
    J_DATA_V,
    J_KEYBEAM,
    J_KEYBEAM_V,
    J_TIMEOUT,
    J_RECEIVE,
    J_RECEIVE_V,
    J_DISPATCH,
    J_DISPATCH_V,
    KBM_TRACE_COUNT
};

extern const KBM_TRACE_CATEGORY g_kbmTraceTable[KBM_TRACE_COUNT];

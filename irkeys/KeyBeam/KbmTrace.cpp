// KeyBeam's trace category table: every category on by default.
#include "KbmTrace.h"

// Gives each trace category its name and a first value of 1. The rows must follow the order of
// KbmTraceCategory, from J_ERROR at 0 to J_DISPATCH_V at 27; a forgotten row would compile and
// leave a zeroed entry at the end.
const KBM_TRACE_CATEGORY g_kbmTraceTable[KBM_TRACE_COUNT] = {
    {1, L"J_ERROR"},     {1, L"J_WINDOW"},   {1, L"J_WINDOW_V"},   {1, L"J_COMMAND"}, {1, L"J_COMMAND_V"},
    {1, L"J_DEVICE"},    {1, L"J_DEVICE_V"}, {1, L"J_MESSAGE"},    {1, L"J_NOTIFY"},  {1, L"J_RELEASE"},
    {1, L"J_I2C"},       {1, L"J_I2C_V"},    {1, L"J_POLLING"},    {1, L"J_UI"},      {1, L"J_UI_V"},
    {1, L"J_XML"},       {1, L"J_XML_V"},    {1, L"J_XML_V2"},     {1, L"J_REG"},     {1, L"J_DATA"},
    {1, L"J_DATA_V"},    {1, L"J_KEYBEAM"},  {1, L"J_KEYBEAM_V"},  {1, L"J_TIMEOUT"}, {1, L"J_RECEIVE"},
    {1, L"J_RECEIVE_V"}, {1, L"J_DISPATCH"}, {1, L"J_DISPATCH_V"},
};

// The player's 27 trace categories, all on by default.
#include "TunelyTrace.h"

// Supplies the shared trace utility with its category table, whose rows follow the order of
// TUNELY_TRACE_CATEGORY; a category added to the enum alone would shift the names or leave a zero
// row.
const TUNELY_TRACE_CATEGORY_REC g_TunelyTraceCategories[TUNELY_TRACE_COUNT] = {
    {1, L"J_ERROR"},    {1, L"J_WINDOW"},     {1, L"J_WINDOW_V"}, {1, L"J_COMMAND"}, {1, L"J_DEVICE"},
    {1, L"J_MESSAGE"},  {1, L"J_MOVIE"},      {1, L"J_CROSSBAR"}, {1, L"J_GNOTIFY"}, {1, L"J_RELEASE"},
    {1, L"J_CAPBUILD"}, {1, L"J_I2C"},        {1, L"J_I2C_V"},    {1, L"J_TVTUNER"}, {1, L"J_TVTUNER_V"},
    {1, L"J_SCAN"},     {1, L"J_SCAN_V"},     {1, L"J_EEPROM"},   {1, L"J_IR"},      {1, L"J_POLLING"},
    {1, L"J_TUNER"},    {1, L"J_TUNER_VERB"}, {1, L"J_UI"},       {1, L"J_UI_V"},    {1, L"J_XML"},
    {1, L"J_XML_V"},    {1, L"J_REG_V"},
};

// InitInstance calls this before its first TracePrint.
DWORD TunelyTraceInit(HINSTANCE instance) {
    return TraceInit(instance, g_TunelyTraceCategories, TUNELY_TRACE_COUNT);
}

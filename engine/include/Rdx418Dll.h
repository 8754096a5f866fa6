// Exports of the capture engine library, each also under its name with a leading underscore.
#pragma once

#include "ICmdQueue.h"
#include "KivoExport.h"

class IStreamFilterList;

KIVO_DECLARE_EXPORT_TWICE(int, initRdx418Dll, (ICmdQueue * mailbox))
KIVO_DECLARE_EXPORT_TWICE(void, closeRdx418Dll, ())
KIVO_DECLARE_EXPORT_TWICE(IStreamFilterList*, rdx418Dll_getStreamFilterList, ())

// Exports of the cmdQueue library, each also under its name with a leading underscore.
#pragma once

#include <cstdint>

#include "ICmdQueue.h"
#include "KivoExport.h"

// The accepted answer of cmdQueueDll_sendUiCmd; callers compare with it.
inline constexpr int CMDQUEUE_POST_ACCEPTED = 10;

KIVO_DECLARE_EXPORT_TWICE(void, cmdQueueDll_initCmdQueueDll, ())
KIVO_DECLARE_EXPORT_TWICE(void, cmdQueueDll_closeCmdQueueDll, ())
KIVO_DECLARE_EXPORT_TWICE(int, cmdQueueDll_sendUiCmd,
                          (int command, intptr_t parameter, ICmdCallBack* callback))
KIVO_DECLARE_EXPORT_TWICE(bool, cmdQueueDll_getCurrentCmd, (int* command, intptr_t* parameter))
KIVO_DECLARE_EXPORT_TWICE(bool, cmdQueueDll_isDsProcessing, ())
KIVO_DECLARE_EXPORT_TWICE(ICmdQueue*, cmdQueueDll_getCmdQueue, ())

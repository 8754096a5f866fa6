// The COM layer in one include: GUIDs, HRESULTs, IUnknown, ComPtr, the runtime, BSTR/VARIANT,
// property bags, monikers and the running object table, streams and storages.
#pragma once

#include "win/types.h"
#include "com/hresult.h"
#include "com/guid.h"
#include "com/unknown.h"
#include "com/comptr.h"
#include "com/combase.h"
#include "com/classfactory.h"
#include "com/runtime.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "com/dispatch.h"
#include "com/propbag.h"
#include "com/stream.h"
#include "com/storage.h"
#include "com/persist.h"
#include "com/moniker.h"
#include "com/rot.h"
#include "com/shelllink.h"

// clockref: the COM server of the rate-controllable reference clock.
#include "MySystemClock.h"
#include "com/server.h"

namespace {

const kivo::com::ClassEntry kClasses[] = {{CLSID_KivoRefClock, "KivoRefClock",
                                           clockref::MySystemClock::create, nullptr, "kivo.KivoRefClock.1",
                                           true}};

}  // namespace

// The unload question is traced, so a debug log shows what keeps the module loaded.
KIVO_COM_SERVER_TRACING_UNLOAD(kClasses, "DLLCanUnloadNow called - IsLocked = %d, Active objects = %d")

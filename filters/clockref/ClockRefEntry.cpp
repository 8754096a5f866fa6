// clockref: the COM server of the rate-controllable reference clock.
#include "MySystemClock.h"
#include "com/server.h"

namespace {

const kivo::com::ClassEntry kClasses[] = {{CLSID_KivoRefClock, "KivoRefClock",
                                           clockref::MySystemClock::create, nullptr, "kivo.KivoRefClock.1",
                                           true}};

}  // namespace

KIVO_COM_SERVER(kClasses)

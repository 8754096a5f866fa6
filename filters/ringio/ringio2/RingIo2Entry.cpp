// Exports of ringio2: the process's one buffer, under its name and with a leading underscore.
#include "CAsyncIo.h"
#include "KivoPropStore.h"

namespace {

// Made at the first call rather than at load, so the platform is set up before its events are.
ringio2::CAsyncIo& theBuffer() {
    static ringio2::CAsyncIo buffer(kivoPropStore);
    return buffer;
}

}  // namespace

KIVO_EXPORT ringio2::ICAsyncIo* Td_get_ISyncIo() {
    return &theBuffer();
}
KIVO_EXPORT_ALIAS(Td_get_ISyncIo)

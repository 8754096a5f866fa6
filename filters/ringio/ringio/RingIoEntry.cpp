// Exports of ringio: the process's one stream queue, under its name and with a leading underscore.
#include "CAsyncIo.h"
#include "KivoPropStore.h"

namespace {

// Made at the first call rather than at load, so the platform is set up before its events are.
ringio::CAsyncIo& theQueue() {
    static ringio::CAsyncIo queue(kivoPropStore);
    return queue;
}

}  // namespace

KIVO_EXPORT ringio::ICAsyncIo* Td_get_ISyncIo() {
    return &theQueue();
}
KIVO_EXPORT_ALIAS(Td_get_ISyncIo)

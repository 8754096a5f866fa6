// The engine library's exports and its process-wide objects: the soft-decoder list from load to
// unload and at most one worker from initRdx418Dll to closeRdx418Dll.
#include "Rdx418Dll.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "DsThread.h"
#include "IHardwareProp.h"
#include "MsgStatus.h"
#include "StreamFilterList.h"
#include "TunerCom.h"
#include "win/clock.h"

namespace {

struct EngineLibrary {
    std::recursive_mutex lock;
    std::unique_ptr<DsThread> worker;
    std::unique_ptr<StreamFilterList> decoders;
    bool exitHandlerSet = false;

    EngineLibrary() : decoders(std::make_unique<StreamFilterList>(true)) {}
    // Unloading (or the end of the process) stops a worker that is still running; the list's own
    // destructor then saves its choices.
    ~EngineLibrary() { stopWorker(true); }

    bool stopWorker(bool atExit) {
        std::unique_ptr<DsThread> w;
        {
            std::lock_guard guard(lock);
            w = std::move(worker);
        }
        if (!w) return false;
        StatusBase::abortUiAckWaits(true);
        w->terminate();
        if (atExit)
            w->waitForAtExit();
        else
            w->waitFor();
        w.reset();
        StatusBase::abortUiAckWaits(false);
        return true;
    }
};

EngineLibrary& library() {
    static EngineLibrary instance;
    return instance;
}

// The list exists from the library's load on.
[[maybe_unused]] const bool g_loaded = (library(), true);

// A program that ends without closeRdx418Dll: the worker is stopped and joined before the static
// objects it uses (registered after the engine's first start, so it runs before their destructors).
void closeAtExit() {
    if (library().stopWorker(true)) tunerCom_saveHardwareProp(-1, -1, 1);
}

}  // namespace

KIVO_EXPORT void closeRdx418Dll() {
    if (library().stopWorker(false)) tunerCom_saveHardwareProp(-1, -1, 1);
}
KIVO_EXPORT_ALIAS(closeRdx418Dll)

KIVO_EXPORT int initRdx418Dll(ICmdQueue* mailbox) {
    closeRdx418Dll();
    EngineLibrary& lib = library();
    DsThread* worker = nullptr;
    {
        std::lock_guard guard(lib.lock);
        lib.worker = std::make_unique<DsThread>(mailbox);
        worker = lib.worker.get();
    }
    for (int i = 0; i < 51 && !worker->isReady(); ++i) Sleep(100);
    {
        std::lock_guard guard(lib.lock);
        if (!lib.exitHandlerSet) {
            lib.exitHandlerSet = true;
            std::atexit(closeAtExit);
        }
    }
    IHardwareProp* hardware = tunerCom_getHardwareProp();
    return hardware ? hardware->getErrorMsgLevel() : 3;
}
KIVO_EXPORT_ALIAS(initRdx418Dll)

KIVO_EXPORT IStreamFilterList* rdx418Dll_getStreamFilterList() {
    return library().decoders.get();
}
KIVO_EXPORT_ALIAS(rdx418Dll_getStreamFilterList)

// Entry of the channel database library: the database singleton made at load and freed at unload, and the
// four exports, each under its name and again with a leading underscore.
#include "GTunerDb.h"

#include "CountryTvDataBase.h"
#include "DvbtFreqTableDb.h"
#include "FmFreqTableDb.h"
#include "TunerDb.h"
#include "TunerFreqTableDb.h"

namespace {

GTunerDb* g_tunerDb = nullptr;

// Process attach: the loader runs it when the library is loaded (at program start when linked).
__attribute__((constructor)) void tunerDbProcessAttach() {
    if (g_tunerDb == nullptr) g_tunerDb = new GTunerDb;
}

// Process detach.
__attribute__((destructor)) void tunerDbProcessDetach() {
    delete g_tunerDb;
    g_tunerDb = nullptr;
}

}  // namespace

KIVO_EXPORT ICountryTvDataBase* tunerDb_getCountryTvDataBase() {
    return g_tunerDb ? g_tunerDb->getCountryTvDataBase() : nullptr;
}
KIVO_EXPORT_ALIAS(tunerDb_getCountryTvDataBase)

KIVO_EXPORT ITunerFreqTableDb* tunerDb_getFreqTableDataBase() {
    return g_tunerDb ? g_tunerDb->getFreqTableDataBase() : nullptr;
}
KIVO_EXPORT_ALIAS(tunerDb_getFreqTableDataBase)

KIVO_EXPORT ITunerFreqTableDb* tunerDb_getDvbtFreqTableDataBase() {
    return g_tunerDb ? g_tunerDb->getDvbtFreqTableDataBase() : nullptr;
}
KIVO_EXPORT_ALIAS(tunerDb_getDvbtFreqTableDataBase)

KIVO_EXPORT ITunerFreqTableDb* tunerDb_getFmFreqTableDataBase() {
    return g_tunerDb ? g_tunerDb->getFmFreqTableDataBase() : nullptr;
}
KIVO_EXPORT_ALIAS(tunerDb_getFmFreqTableDataBase)

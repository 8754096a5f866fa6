// Exports of the channel database library: its four databases, each exported twice (name and _name).
#pragma once

#include "ICountryTvDataBase.h"
#include "ITunerFreqTableDb.h"
#include "KivoExport.h"

KIVO_DECLARE_EXPORT_TWICE(ICountryTvDataBase*, tunerDb_getCountryTvDataBase, ())
KIVO_DECLARE_EXPORT_TWICE(ITunerFreqTableDb*, tunerDb_getFreqTableDataBase, ())
KIVO_DECLARE_EXPORT_TWICE(ITunerFreqTableDb*, tunerDb_getDvbtFreqTableDataBase, ())
KIVO_DECLARE_EXPORT_TWICE(ITunerFreqTableDb*, tunerDb_getFmFreqTableDataBase, ())

// Signatures for callers that resolve the exports at run time.
using TunerDbGetCountryFn = ICountryTvDataBase* (*)();
using TunerDbGetPlanFn = ITunerFreqTableDb* (*)();

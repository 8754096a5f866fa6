// The channel database library's one owner object.
#include "GTunerDb.h"

#include "CountryTvDataBase.h"
#include "DvbtFreqTableDb.h"
#include "FmFreqTableDb.h"
#include "TunerFreqTableDb.h"

GTunerDb::GTunerDb()
    : countryDb_(new CountryTvDataBase),
      freqDb_(new TunerFreqTableDb),
      dvbtDb_(new DvbtFreqTableDb),
      fmDb_(new FmFreqTableDb) {}

GTunerDb::~GTunerDb() {
    delete countryDb_;
    countryDb_ = nullptr;
    delete freqDb_;  // writes the sample plan file when the user has none
    freqDb_ = nullptr;
    delete dvbtDb_;
    dvbtDb_ = nullptr;
    delete fmDb_;
    fmDb_ = nullptr;
}

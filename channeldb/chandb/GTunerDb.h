// The channel database library's one owner object: the country, analog, DVB-T and FM databases.
#pragma once

class CountryTvDataBase;
class TunerFreqTableDb;
class DvbtFreqTableDb;
class FmFreqTableDb;

class GTunerDb {
  public:
    // Creates the country, analog, DVB-T and FM databases in this order.
    GTunerDb();
    // Deletes them in the same order.
    virtual ~GTunerDb();
    GTunerDb(const GTunerDb&) = delete;
    GTunerDb& operator=(const GTunerDb&) = delete;

    CountryTvDataBase* getCountryTvDataBase() { return countryDb_; }
    TunerFreqTableDb* getFreqTableDataBase() { return freqDb_; }
    DvbtFreqTableDb* getDvbtFreqTableDataBase() { return dvbtDb_; }
    FmFreqTableDb* getFmFreqTableDataBase() { return fmDb_; }

  private:
    CountryTvDataBase* countryDb_ = nullptr;
    TunerFreqTableDb* freqDb_ = nullptr;
    DvbtFreqTableDb* dvbtDb_ = nullptr;
    FmFreqTableDb* fmDb_ = nullptr;
};

// The country database: lookups over the country rows and the country list ordered by local name.
#pragma once

#include "CountryTable.h"
#include "ICountryTvDataBase.h"
#include "SettingString.h"

class CountryTvDataBase : public ICountryTvDataBase {
  public:
    // Each country choice carries its row's index in countryChSys as data (a row address does not fit the
    // choice's int on a 64-bit build).
    CountryTvDataBase();
    ~CountryTvDataBase() override = default;

    int getUserCountryId() override;
    int getCountryIdByDialCode(int dialCode) override;
    int getDialCode(int countryId) override;
    ISettingData* getCountryList() override;
    void getCountrySetting(int countryId, int listIndex, CountrySetting* out) override;

  private:
    int userCountryId_;
    SettingString countryList_;
};

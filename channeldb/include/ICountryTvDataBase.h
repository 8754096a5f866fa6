// The country database as other libraries see it: the country record they fill and the lookups in slot order.
#pragma once

#include <cstdint>

class ISettingData;

// Filled by ICountryTvDataBase::getCountrySetting into a record that the caller allocates; its layout is
// shared by the libraries.
struct CountrySetting {
    int32_t airTunerSys;
    int32_t cableTunerSys;
    int32_t airChSys;
    int32_t cableChSys;
    int32_t flag;  // 1 air, 0 cable
    int32_t cableMtsSys;
    int32_t airMtsSys;
    int32_t isPal;  // 1 when airTunerSys is a 50 Hz system
    int32_t countryId;
    int32_t dialCode;
    char englishName[128];
    char localCountryName[128];
    int32_t reserved[2];
};

class ICountryTvDataBase {
  public:
    virtual int getUserCountryId() = 0;
    // geoId of the first row with that dialling code; -1 when none.
    virtual int getCountryIdByDialCode(int dialCode) = 0;
    // Dialling code of the first row with that geoId; -1 when none.
    virtual int getDialCode(int countryId) = 0;
    virtual ISettingData* getCountryList() = 0;
    // listIndex in list order wins when it is in range; callers that know none pass -1.
    virtual void getCountrySetting(int countryId, int listIndex, CountrySetting* out) = 0;
    virtual ~ICountryTvDataBase() = default;
};

// 1 when a TV system code is a 50 Hz system (the isPal of CountrySetting), else 0.
inline int isPalTvSystem(int tvSystem) {
    switch (tvSystem) {
        case 0x1241:
        case 0x2241:
        case 0x4211:
        case 0x4241:
        case 0x8211:
        case 0x8241:
        case 0x9211:
        case 0x9241:
        case 0xA211:
        case 0xC111:
        case 0xC121:
        case 0xC211:
        case 0xC221:
            return 1;
        default:
            return 0;
    }
}

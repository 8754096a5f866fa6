// The country database: lookups over the country rows and the country list ordered by local name.
#include "CountryTvDataBase.h"

#include <cstring>
#include <map>
#include <string>

#include "DbInvariant.h"
#include "WinVersions.h"

namespace {

// Finds country rows by geo id, dialling code or list position and fills a settings record with a
// country's tuner systems, channel plans and names. The constructor must run first: it writes the
// local names that Windows gives into the shared table countryChSys and builds the ordered list
// from them. The lookups then scan that table in row order, so the first matching row wins.
constexpr const char* kSource = "tunerDb\\countryData";
// Added to a country's list key while the key is taken (rows that share a geoId).
constexpr int kListKeyBump = 0x1000000;

// Copies a name into a fixed field; a name that does not fit is a broken invariant and is cut.
void copyName(char* field, size_t fieldSize, const char* name, const char* expression, int line) {
    // Zeroing the whole field and copying at most fieldSize - 1 bytes keeps the result terminated.
    // A null name leaves an empty string.
    std::memset(field, 0, fieldSize);
    size_t length = name ? std::strlen(name) : 0;
    if (length >= fieldSize) {
        reportBrokenInvariant(expression, kSource, line);
        length = fieldSize - 1;
    }
    if (length) std::memcpy(field, name, length);
}

}  // namespace

CountryTvDataBase::CountryTvDataBase()
    : userCountryId_(WinVersionsApi().getUserGeoId()), countryList_(nullptr, userCountryId_) {
    // Byte-wise order of "<local name> <dialling code>"; the first row of a key text stays.
    std::map<std::string, int> byKeyText;
    for (int i = 0; i < COUNTRY_TABLE_ROWS; ++i) {
        ChannelType& row = countryChSys[i];
        // The zeroed buffer has one byte more than the size passed on, so a name that fills that
        // size still ends in a zero, and copyName then reports and cuts it.
        char name[sizeof(row.localCountryName) + 1] = {};
        WinVersionsApi().getGeoName(row.geoId, row.lcid, name, sizeof(row.localCountryName));
        copyName(row.localCountryName, sizeof(row.localCountryName), name,
                 "length<sizeof(countryChSys[i].localCountryName)", 1646);
        std::string keyText = std::string(row.localCountryName) + " " + std::to_string(row.dialCode);
        // emplace keeps the earlier entry, so rows with the same name and dialling code share one
        // list item. The later row gets no list key here but stays in the table.
        byKeyText.emplace(std::move(keyText), i);
    }
    for (const auto& [keyText, index] : byKeyText) {
        ChannelType& row = countryChSys[index];
        // With two rows of geoId 244, the second gets 244 + 16777216 = 16777460. Such a key is not
        // the row's geoId, so the row is reached through the item's data.
        int listKey = row.geoId;
        while (countryList_.hasKey(listKey)) listKey += kListKeyBump;
        row.listKey = listKey;
        countryList_.addItem(listKey, keyText.c_str(), index, true);
    }
}

int CountryTvDataBase::getUserCountryId() {
    return userCountryId_;
}

int CountryTvDataBase::getCountryIdByDialCode(int dialCode) {
    for (const ChannelType& row : countryChSys)
        if (row.dialCode == dialCode) return row.geoId;
    return -1;
}

int CountryTvDataBase::getDialCode(int countryId) {
    for (const ChannelType& row : countryChSys)
        if (row.geoId == countryId) return row.dialCode;
    return -1;
}

ISettingData* CountryTvDataBase::getCountryList() {
    return &countryList_;
}

void CountryTvDataBase::getCountrySetting(int countryId, int listIndex, CountrySetting* out) {
    if (out == nullptr) return;
    std::memset(out, 0, sizeof(*out));
    // Defaults go in before the search, so an unknown country still yields usable plan ids, with
    // countryId and dialCode 0 and empty names.
    out->airTunerSys = 0xC122;
    out->cableTunerSys = 0xC122;
    out->airChSys = 890;
    out->cableChSys = 990;
    out->flag = 0;

    const ChannelType* row = nullptr;
    // A valid list position takes precedence over countryId; a position out of range, such as -1,
    // selects the search by geoId.
    if (listIndex >= 0 && listIndex < countryList_.getItemCount()) {
        int index = countryList_.getItemData(listIndex);
        if (index >= 0 && index < COUNTRY_TABLE_ROWS) row = &countryChSys[index];
    } else {
        for (const ChannelType& r : countryChSys) {
            if (r.geoId == countryId) {
                row = &r;
                break;
            }
        }
    }
    if (row != nullptr) {
        out->flag = row->flag;
        out->cableTunerSys = row->cableTunerSys;
        out->airTunerSys = row->airTunerSys;
        out->airChSys = row->airChSys;
        out->cableChSys = row->cableChSys;
        out->cableMtsSys = row->cableMtsSys;
        out->airMtsSys = row->airMtsSys;
        out->countryId = row->geoId;
        out->dialCode = row->dialCode;
        copyName(out->englishName, sizeof(out->englishName), row->englishName,
                 "length<sizeof(countrySetting.englishName)", 1090);
        copyName(out->localCountryName, sizeof(out->localCountryName), row->localCountryName,
                 "length<sizeof(countrySetting.localCountryName)", 1094);
    }
    // This comes after the row is copied because it depends on the final air system, whether from
    // the row or the default.
    out->isPal = isPalTvSystem(out->airTunerSys);
}

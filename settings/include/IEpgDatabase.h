// The iEPG station table of TVPI_st.txt: per region pair, its stations' channels and identifiers,
// and the region pair the user chose.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "RegData.h"

namespace kivo::vcl {
class TStrings;
}

inline constexpr const char* IEPG_STATION_FILE_NAME = "TVPI_st.txt";

struct IEPG_Ch {
    std::string name;
    int chNo = 0;
    // Each identifier followed by "|".
    std::string appendix;
};

// std::string compares as unsigned bytes, a prefix first: the table's order.
class RegionChs {
  public:
    // A station whose name is present already leaves the present one.
    void add(const IEPG_Ch& station) { stations_.emplace(station.name, station); }
    IEPG_Ch* find(const std::string& name);
    void erase(const std::string& name) { stations_.erase(name); }
    std::map<std::string, IEPG_Ch>& stations() { return stations_; }

  private:
    std::map<std::string, IEPG_Ch> stations_;
};

class IEpgDatabase {
  public:
    // EFOpenError when the file cannot be read, EConvertError for a channel that is not an integer.
    explicit IEpgDatabase(const char* path);
    // Stores the chosen regions.
    ~IEpgDatabase();
    IEpgDatabase(const IEpgDatabase&) = delete;
    IEpgDatabase& operator=(const IEpgDatabase&) = delete;

    int getRegions(kivo::vcl::TStrings* out);
    int getSubRegions(const char* region1, kivo::vcl::TStrings* out);
    std::string getRegion1() { return region1_.getValue(); }
    std::string getRegion2() { return region2_.getValue(); }
    void setRegion1(const std::string& text) { region1_.setValue(text.c_str()); }
    void setRegion2(const std::string& text) { region2_.setValue(text.c_str()); }
    RegionChs* findRegion(const char* region1, const char* region2);
    RegionChs* getOrAddRegion(const char* region1, const char* region2);
    void restoreRegions();
    // EFCreateError when the file cannot be written; the old file then stays whole.
    void save();

  private:
    void load();

    std::map<std::string, std::unique_ptr<RegionChs>> regions_;
    std::string path_;
    StringRegData region1_{"iEpgRegion1", ""};
    StringRegData region2_{"iEpgRegion2", ""};
    std::string loadedRegion1_;
    std::string loadedRegion2_;
};

// Windows version code, media player version, dotted versions, restart and power-off, GEO lookups.
#pragma once

#include "win/types.h"

inline constexpr int WINDOWS_VERSION_95 = 95;
inline constexpr int WINDOWS_VERSION_98 = 98;
inline constexpr int WINDOWS_VERSION_98SE = 982;
inline constexpr int WINDOWS_VERSION_ME = 982000;
inline constexpr int WINDOWS_VERSION_NT4 = 351;
inline constexpr int WINDOWS_VERSION_2000 = 2000;
inline constexpr int WINDOWS_VERSION_XP = 20005;
inline constexpr int WINDOWS_VERSION_OTHER = 1000;

// GEO id of the United States: the answer when the user's country is not known.
inline constexpr int GEO_ID_UNITED_STATES = 244;
// Pseudo GEO id of an area without one, named by its own text.
inline constexpr int GEO_ID_SHENZHEN = -755;

// The code of the running Windows, computed at the first call and kept for the module's life.
int getWindowsVersion();
// The code of a version record's fields (platform id, major, minor and service text).
int windowsVersionCodeOf(DWORD platformId, DWORD majorVersion, DWORD minorVersion, const char* serviceText);
// Forgets the kept code, so that the next getWindowsVersion asks the platform again (tests).
void forgetWindowsVersion();

// The installed media player's version as major * 100 + minor (0 when unknown).
int getMediaPlayerVersion(int* major, int* minor);
// "a.b.c" as a * 100000 + b * 1000 + c; 0 with fewer than two dots.
int versionStringToNumber(const char* text);

void rebootWindows();
void hibernateWindows();
void shutdownWindows();

// The GEO lookups, with the country table as fallback where the platform has no GEO functions.
class WinVersionsApi {
  public:
    WinVersionsApi();
    ~WinVersionsApi();
    WinVersionsApi(const WinVersionsApi&) = delete;
    WinVersionsApi& operator=(const WinVersionsApi&) = delete;

    int getUserGeoId();
    // Writes a display name of geoId into buffer (at most bufferSize - 1 characters); returns geoId.
    int getGeoName(int geoId, int langId, char* buffer, int bufferSize);

    bool hasGeoFunctions() const { return geoInfoEntry_ != nullptr && userGeoIdEntry_ != nullptr; }

  private:
    using GetGeoInfoAFn = int(WINAPI*)(GEOID location, GEOTYPE geoType, LPSTR data, int size, LANGID langId);
    using GetUserGeoIDFn = GEOID(WINAPI*)(GEOCLASS geoClass);

    bool geoVersion() const;

    int windowsVersion_;
    GetGeoInfoAFn geoInfoEntry_ = nullptr;
    GetUserGeoIDFn userGeoIdEntry_ = nullptr;
    HMODULE kernelModule_ = nullptr;
};

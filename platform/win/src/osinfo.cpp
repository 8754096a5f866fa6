// The configured Windows version, GEO and locale tables, the system DLLs' entry points, power requests.
#include "win/osinfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

#include "win/clock.h"
#include "win/debug.h"
#include "win/error.h"
#include "win/kernel_object.h"
#include "win/msgbox.h"
#include "win/strings.h"
#include "win/sync.h"

namespace kivo::win {

namespace {

// ---------- version ----------

struct Version {
    // Owns its service pack text, so a version parsed from a passing string can outlive that
    // string. Copies are handed out by currentVersion(), and no caller keeps a pointer into the
    // shared settings.
    DWORD platform, major, minor, build;
    std::string csd;
};

// Row form of Version with plain pointers to literals. parseVersion() turns a matching row into a
// Version.
struct NamedVersion {
    const char* name;
    DWORD platform, major, minor, build;
    const char* csd;
};

// Names must be lower case here, because parseVersion() lowers the request before comparing. The
// csd text matters beyond display: servicePackMajor() reads the number out of it, and for nt4 that
// number decides whether the extended structure is accepted.
const NamedVersion kVersions[] = {
    {"95", VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, ""},
    {"98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, ""},
    {"98se", VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, " A "},
    {"me", VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, ""},
    {"nt4", VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Service Pack 6"},
    {"2000", VER_PLATFORM_WIN32_NT, 5, 0, 2195, "Service Pack 4"},
    {"xp", VER_PLATFORM_WIN32_NT, 5, 1, 2600, ""},
    {"xpsp1", VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 1"},
    {"xpsp2", VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 2"},
    {"xpsp3", VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 3"},
    {"2003", VER_PLATFORM_WIN32_NT, 5, 2, 3790, "Service Pack 2"},
    {"vista", VER_PLATFORM_WIN32_NT, 6, 0, 6002, "Service Pack 2"},
    {"7", VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Service Pack 1"},
    {"8", VER_PLATFORM_WIN32_NT, 6, 2, 9200, ""},
    {"10", VER_PLATFORM_WIN32_NT, 10, 0, 19045, ""},
};

// Used when KIVO_WINVER is unset, empty or not understood. The debug message in load() names this
// version in words, so the two have to change together.
const Version kDefaultVersion = {VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 2"};

// Accepts one to nine decimal digits and nothing else: no sign, no spaces. The largest input,
// 999999999, fits in 32 bits, so std::stoul cannot throw and the cast to DWORD loses nothing. On
// failure *out is left alone.
bool parseNumber(const std::string& s, DWORD* out) {
    if (s.empty() || s.size() > 9) return false;
    // The cast to unsigned char is required, as isdigit has undefined behaviour for negative char
    // values such as UTF-8 bytes.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *out = static_cast<DWORD>(std::stoul(s));
    return true;
}

// Tries the table of names first and the numeric form second, so "7" and "10" are names and not
// incomplete numbers. *out is written only on success, which lets callers pass a version that is
// already in use. Names match in any case, while the text after the colon keeps its case.
bool parseVersion(const std::string& spec, Version* out) {
    std::string lower = spec;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const NamedVersion& v : kVersions)
        if (lower == v.name) {
            *out = {v.platform, v.major, v.minor, v.build, v.csd};
            return true;
        }
    // platform.major.minor.build[:CSD]
    std::string numbers = spec, csd;
    // Only the first colon separates, so the service pack text may hold further colons.
    // "2.5.1.2600:Service Pack 3" splits into "2.5.1.2600" and "Service Pack 3"; without a colon
    // csd stays empty.
    size_t colon = spec.find(':');
    if (colon != std::string::npos) {
        numbers = spec.substr(0, colon);
        csd = spec.substr(colon + 1);
    }
    DWORD parts[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t dot = numbers.find('.', start);
        // The first three parts must be followed by a dot and the fourth must not. "5.1.2600"
        // fails at i = 2, where a dot is missing, and "2.5.1.2600.1" fails at i = 3, where one is
        // left over.
        if ((i < 3) != (dot != std::string::npos)) return false;
        if (!parseNumber(numbers.substr(start, dot == std::string::npos ? std::string::npos : dot - start),
                         &parts[i]))
            return false;
        // After the fourth part dot is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        start = dot + 1;
    }
    // A csd of 127 characters is the longest that still leaves room for the terminator in the 128
    // characters of szCSDVersion. The build is held to 16 bits, the width it gets in the 95/98/Me
    // form of dwBuildNumber.
    if (parts[0] > VER_PLATFORM_WIN32_NT || csd.size() >= 128 || parts[3] > 0xFFFF) return false;
    *out = {parts[0], parts[1], parts[2], parts[3], csd};
    return true;
}

// Gives the number after the prefix: "Service Pack 6" gives 6, and " A " or an empty text gives 0.
// atoi stops at the first character that is no digit, so "Service Pack 6a" is 6 as well.
WORD servicePackMajor(const std::string& csd) {
    static const char prefix[] = "Service Pack ";
    // rfind with position 0 can match at the very start only, which makes it a prefix test that
    // does not scan the rest.
    if (csd.rfind(prefix, 0) != 0) return 0;
    // sizeof counts the terminator of the prefix, hence the minus one to land on the first digit.
    return static_cast<WORD>(std::atoi(csd.c_str() + sizeof(prefix) - 1));
}

// ---------- GEO and locale tables ----------
// GEO ids from Microsoft's published table of geographical locations; the ISO codes are
// checked against the iso-codes package by the tests.

struct Geo {
    // Key of the table for findGeo(), and the value that Locale::geo refers to.
    GEOID id;
    const char* iso2;
    const char* iso3;
    const char* friendly;
    const char* official;
    // Kept as a number and printed without padding, so Australia answers "36" and not "036".
    int unNumber;
};

// clang-format off
const Geo kGeos[] = {
    {244, "US", "USA", "United States", "United States of America", 840},
    {242, "GB", "GBR", "United Kingdom", "United Kingdom of Great Britain and Northern Ireland", 826},
    {94, "DE", "DEU", "Germany", "Federal Republic of Germany", 276},
    {84, "FR", "FRA", "France", "French Republic", 250},
    {118, "IT", "ITA", "Italy", "Italian Republic", 380},
    {217, "ES", "ESP", "Spain", "Kingdom of Spain", 724},
    {176, "NL", "NLD", "Netherlands", "Kingdom of the Netherlands", 528},
    {21, "BE", "BEL", "Belgium", "Kingdom of Belgium", 56},
    {223, "CH", "CHE", "Switzerland", "Swiss Confederation", 756},
    {14, "AT", "AUT", "Austria", "Republic of Austria", 40},
    {221, "SE", "SWE", "Sweden", "Kingdom of Sweden", 752},
    {177, "NO", "NOR", "Norway", "Kingdom of Norway", 578},
    {61, "DK", "DNK", "Denmark", "Kingdom of Denmark", 208},
    {77, "FI", "FIN", "Finland", "Republic of Finland", 246},
    {191, "PL", "POL", "Poland", "Republic of Poland", 616},
    {75, "CZ", "CZE", "Czech Republic", "Czech Republic", 203},
    {109, "HU", "HUN", "Hungary", "Republic of Hungary", 348},
    {203, "RU", "RUS", "Russia", "Russian Federation", 643},
    {235, "TR", "TUR", "Turkey", "Republic of Turkey", 792},
    {98, "GR", "GRC", "Greece", "Hellenic Republic", 300},
    {193, "PT", "PRT", "Portugal", "Portuguese Republic", 620},
    {68, "IE", "IRL", "Ireland", "Ireland", 372},
    {122, "JP", "JPN", "Japan", "Japan", 392},
    {134, "KR", "KOR", "Korea", "Republic of Korea", 410},
    {45, "CN", "CHN", "People's Republic of China", "People's Republic of China", 156},
    {237, "TW", "TWN", "Taiwan", "Taiwan", 158},
    {104, "HK", "HKG", "Hong Kong S.A.R.", "Hong Kong Special Administrative Region", 344},
    {215, "SG", "SGP", "Singapore", "Republic of Singapore", 702},
    {113, "IN", "IND", "India", "Republic of India", 356},
    {12, "AU", "AUS", "Australia", "Commonwealth of Australia", 36},
    {183, "NZ", "NZL", "New Zealand", "New Zealand", 554},
    {39, "CA", "CAN", "Canada", "Canada", 124},
    {166, "MX", "MEX", "Mexico", "United Mexican States", 484},
    {32, "BR", "BRA", "Brazil", "Federative Republic of Brazil", 76},
    {11, "AR", "ARG", "Argentina", "Argentine Republic", 32},
    {46, "CL", "CHL", "Chile", "Republic of Chile", 152},
    {209, "ZA", "ZAF", "South Africa", "Republic of South Africa", 710},
    {117, "IL", "ISR", "Israel", "State of Israel", 376},
    {29, "BY", "BLR", "Belarus", "Republic of Belarus", 112},
    {241, "UA", "UKR", "Ukraine", "Ukraine", 804},
    {227, "TH", "THA", "Thailand", "Kingdom of Thailand", 764},
    {167, "MY", "MYS", "Malaysia", "Malaysia", 458},
    {111, "ID", "IDN", "Indonesia", "Republic of Indonesia", 360},
    {201, "PH", "PHL", "Philippines", "Republic of the Philippines", 608},
    {251, "VN", "VNM", "Vietnam", "Socialist Republic of Vietnam", 704},
};
// clang-format on

struct Locale {
    // Key for findLocale(). GetLocaleInfo answers for the ids in this column only, though the
    // configured default may be some other id.
    LCID lcid;
    const char* language;         // LOCALE_SLANGUAGE
    const char* englishLanguage;  // LOCALE_SENGLANGUAGE
    const char* abbrevLanguage;
    // Native names are UTF-8 bytes. The A functions copy those bytes unchanged, so their counts
    // are bytes and not characters; the W functions pass the text through toWide() first.
    const char* nativeLanguage;
    const char* dialCode;  // LOCALE_ICOUNTRY
    const char* country;   // LOCALE_SCOUNTRY, LOCALE_SENGCOUNTRY
    const char* abbrevCountry;
    const char* nativeCountry;
    // Code pages, the dial code and the measure are stored as decimal text. localeText() returns
    // the text as it stands, or converts it when the caller asks for a number.
    const char* oemCodePage;
    const char* ansiCodePage;
    const char* list;
    const char* measure;
    const char* decimal;
    const char* thousand;
    const char* iso639;
    const char* iso3166;
    // Links the locale to its row in kGeos, and each value used here has one. Several locales may
    // share a place: 2055 and 4108 both point to 223.
    GEOID geo;
};

// UTF-8 for the no-break space, used as a thousands separator. In the table below, some literals
// are split, as in "\xC3\xA7" "ais", because a hex escape runs on through every following hex
// digit and would swallow the "a".
#define NBSP "\xC2\xA0"
// clang-format off
const Locale kLocales[] = {
    {1033, "English (United States)", "English", "ENU", "English", "1", "United States", "USA", "United States", "437", "1252", ",", "1", ".", ",", "en", "US", 244},
    {2057, "English (United Kingdom)", "English", "ENG", "English", "44", "United Kingdom", "GBR", "United Kingdom", "850", "1252", ",", "0", ".", ",", "en", "GB", 242},
    {3081, "English (Australia)", "English", "ENA", "English", "61", "Australia", "AUS", "Australia", "850", "1252", ",", "0", ".", ",", "en", "AU", 12},
    {4105, "English (Canada)", "English", "ENC", "English", "2", "Canada", "CAN", "Canada", "850", "1252", ",", "0", ".", ",", "en", "CA", 39},
    {1031, "German (Germany)", "German", "DEU", "Deutsch", "49", "Germany", "DEU", "Deutschland", "850", "1252", ";", "0", ",", ".", "de", "DE", 94},
    {2055, "German (Switzerland)", "German", "DES", "Deutsch", "41", "Switzerland", "CHE", "Schweiz", "850", "1252", ";", "0", ".", "'", "de", "CH", 223},
    {1036, "French (France)", "French", "FRA", "fran\xC3\xA7" "ais", "33", "France", "FRA", "France", "850", "1252", ";", "0", ",", NBSP, "fr", "FR", 84},
    {4108, "French (Switzerland)", "French", "FRS", "fran\xC3\xA7" "ais", "41", "Switzerland", "CHE", "Suisse", "850", "1252", ";", "0", ".", "'", "fr", "CH", 223},
    {1040, "Italian (Italy)", "Italian", "ITA", "italiano", "39", "Italy", "ITA", "Italia", "850", "1252", ";", "0", ",", ".", "it", "IT", 118},
    {3082, "Spanish (Spain)", "Spanish", "ESN", "espa\xC3\xB1ol", "34", "Spain", "ESP", "Espa\xC3\xB1" "a", "850", "1252", ";", "0", ",", ".", "es", "ES", 217},
    {2058, "Spanish (Mexico)", "Spanish", "ESM", "Espa\xC3\xB1ol", "52", "Mexico", "MEX", "M\xC3\xA9xico", "850", "1252", ",", "0", ".", ",", "es", "MX", 166},
    {1043, "Dutch (Netherlands)", "Dutch", "NLD", "Nederlands", "31", "Netherlands", "NLD", "Nederland", "850", "1252", ";", "0", ",", ".", "nl", "NL", 176},
    {1046, "Portuguese (Brazil)", "Portuguese", "PTB", "Portugu\xC3\xAAs", "55", "Brazil", "BRA", "Brasil", "850", "1252", ";", "0", ",", ".", "pt", "BR", 32},
    {2070, "Portuguese (Portugal)", "Portuguese", "PTG", "portugu\xC3\xAAs", "351", "Portugal", "PRT", "Portugal", "850", "1252", ";", "0", ",", ".", "pt", "PT", 193},
    {1049, "Russian (Russia)", "Russian", "RUS", "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", "7", "Russia", "RUS", "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F", "866", "1251", ";", "0", ",", NBSP, "ru", "RU", 203},
    {1058, "Ukrainian (Ukraine)", "Ukrainian", "UKR", "\xD1\x83\xD0\xBA\xD1\x80\xD0\xB0\xD1\x97\xD0\xBD\xD1\x81\xD1\x8C\xD0\xBA\xD0\xB0", "380", "Ukraine", "UKR", "\xD0\xA3\xD0\xBA\xD1\x80\xD0\xB0\xD1\x97\xD0\xBD\xD0\xB0", "866", "1251", ";", "0", ",", NBSP, "uk", "UA", 241},
    {1045, "Polish (Poland)", "Polish", "PLK", "polski", "48", "Poland", "POL", "Polska", "852", "1250", ";", "0", ",", NBSP, "pl", "PL", 191},
    {1029, "Czech (Czech Republic)", "Czech", "CSY", "\xC4\x8D" "e\xC5\xA1tina", "420", "Czech Republic", "CZE", "\xC4\x8C" "esk\xC3\xA1 republika", "852", "1250", ";", "0", ",", NBSP, "cs", "CZ", 75},
    {1038, "Hungarian (Hungary)", "Hungarian", "HUN", "magyar", "36", "Hungary", "HUN", "Magyarorsz\xC3\xA1g", "852", "1250", ";", "0", ",", NBSP, "hu", "HU", 109},
    {1053, "Swedish (Sweden)", "Swedish", "SVE", "svenska", "46", "Sweden", "SWE", "Sverige", "850", "1252", ";", "0", ",", NBSP, "sv", "SE", 221},
    {1030, "Danish (Denmark)", "Danish", "DAN", "dansk", "45", "Denmark", "DNK", "Danmark", "850", "1252", ";", "0", ",", ".", "da", "DK", 61},
    {1044, "Norwegian, Bokm\xC3\xA5l (Norway)", "Norwegian (Bokm\xC3\xA5l)", "NOR", "norsk (bokm\xC3\xA5l)", "47", "Norway", "NOR", "Norge", "850", "1252", ";", "0", ",", NBSP, "nb", "NO", 177},
    {1035, "Finnish (Finland)", "Finnish", "FIN", "suomi", "358", "Finland", "FIN", "Suomi", "850", "1252", ";", "0", ",", NBSP, "fi", "FI", 77},
    {1055, "Turkish (Turkey)", "Turkish", "TRK", "T\xC3\xBCrk\xC3\xA7" "e", "90", "Turkey", "TUR", "T\xC3\xBCrkiye", "857", "1254", ";", "0", ",", ".", "tr", "TR", 235},
    {1032, "Greek (Greece)", "Greek", "ELL", "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", "30", "Greece", "GRC", "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1", "737", "1253", ";", "0", ",", ".", "el", "GR", 98},
    {1037, "Hebrew (Israel)", "Hebrew", "HEB", "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA", "972", "Israel", "ISR", "\xD7\x99\xD7\xA9\xD7\xA8\xD7\x90\xD7\x9C", "862", "1255", ",", "0", ".", ",", "he", "IL", 117},
    {1041, "Japanese (Japan)", "Japanese", "JPN", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "81", "Japan", "JPN", "\xE6\x97\xA5\xE6\x9C\xAC", "932", "932", ",", "0", ".", ",", "ja", "JP", 122},
    {1042, "Korean (Korea)", "Korean", "KOR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "82", "Korea", "KOR", "\xEB\x8C\x80\xED\x95\x9C\xEB\xAF\xBC\xEA\xB5\xAD", "949", "949", ",", "0", ".", ",", "ko", "KR", 134},
    {1028, "Chinese (Taiwan)", "Chinese", "CHT", "\xE4\xB8\xAD\xE6\x96\x87(\xE7\xB9\x81\xE9\xAB\x94)", "886", "Taiwan", "TWN", "\xE8\x87\xBA\xE7\x81\xA3", "950", "950", ",", "0", ".", ",", "zh", "TW", 237},
    {2052, "Chinese (People's Republic of China)", "Chinese", "CHS", "\xE4\xB8\xAD\xE6\x96\x87(\xE7\xAE\x80\xE4\xBD\x93)", "86", "People's Republic of China", "CHN", "\xE4\xB8\xAD\xE5\x8D\x8E\xE4\xBA\xBA\xE6\xB0\x91\xE5\x85\xB1\xE5\x92\x8C\xE5\x9B\xBD", "936", "936", ",", "0", ".", ",", "zh", "CN", 45},
    {3076, "Chinese (Hong Kong S.A.R.)", "Chinese", "ZHH", "\xE4\xB8\xAD\xE6\x96\x87(\xE9\xA6\x99\xE6\xB8\xAF)", "852", "Hong Kong S.A.R.", "HKG", "\xE9\xA6\x99\xE6\xB8\xAF", "950", "950", ",", "0", ".", ",", "zh", "HK", 104},
    {1054, "Thai (Thailand)", "Thai", "THA", "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", "66", "Thailand", "THA", "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", "874", "874", ",", "0", ".", ",", "th", "TH", 227},
};
// clang-format on
#undef NBSP

// Linear search; the result points into the static table and stays valid for the whole run. Null
// means the id has no row, which can happen even for the configured user id.
const Geo* findGeo(GEOID id) {
    for (const Geo& g : kGeos)
        if (g.id == id) return &g;
    return nullptr;
}

// Matches the whole LCID, sort bits included. Callers resolve LOCALE_USER_DEFAULT and its kin
// first, since those have no row here.
const Locale* findLocale(LCID lcid) {
    for (const Locale& l : kLocales)
        if (l.lcid == lcid) return &l;
    return nullptr;
}

// The first match wins, so the row order of kLocales decides for places with several languages.
// For Switzerland (223) that is German, 2055, ahead of French, 4108. Null is normal for places
// without a locale row, such as Belgium (21).
const Locale* localeOfGeo(GEOID id) {
    for (const Locale& l : kLocales)
        if (l.geo == id) return &l;
    return nullptr;
}

// ---------- settings ----------

struct Privilege {
    const char* name;
    // Low part of the LUID; the high part is always 0 in this table. LookupPrivilegeValueA() gives
    // the number out and AdjustTokenPrivileges() takes it back.
    DWORD luid;
    bool held;  // what a normal user's token holds (disabled until adjusted)
};

// A row with held = false can still be looked up by name, but enabling it fails with
// ERROR_NOT_ALL_ASSIGNED. This is how a program learns that the user lacks the privilege.
const Privilege kPrivileges[] = {
    {"SeSecurityPrivilege", 8, false},     {"SeTakeOwnershipPrivilege", 9, false},
    {"SeLoadDriverPrivilege", 10, false},  {"SeSystemtimePrivilege", 12, false},
    {"SeBackupPrivilege", 17, false},      {"SeRestorePrivilege", 18, false},
    {"SeShutdownPrivilege", 19, true},     {"SeDebugPrivilege", 20, false},
    {"SeChangeNotifyPrivilege", 23, true}, {"SeRemoteShutdownPrivilege", 24, false},
    {"SeUndockPrivilege", 25, true},       {"SeIncreaseWorkingSetPrivilege", 33, true},
    {"SeTimeZonePrivilege", 34, true},
};
// Must equal the luid of SeShutdownPrivilege in the table above, since shutdownAllowed() looks for
// this number among the enabled ones.
constexpr DWORD kShutdownLuid = 19;

// State of the whole process, with mutex guarding every other field. Functions that read a
// configured value call load() under the lock first. The mutex is not recursive, so code that
// holds it must not call currentLcid(), record() or another function that locks it.
struct Settings {
    std::mutex mutex;
    bool loaded = false;
    Version version;
    bool geo = true;
    // Counts only while geoIdSet is true. Otherwise currentGeoId() derives the place from lcid, so
    // a reset does not need to restore this value.
    GEOID geoId = 244;
    bool geoIdSet = false;
    LCID lcid = 1033;
    // LUIDs that are switched on now. The set belongs to the process and not to a token handle, so
    // what is enabled through one handle holds for every other one and survives closing it.
    std::set<DWORD> enabledPrivileges;
    std::deque<testing::PowerRequest> log;
};

// Created at first use and never destroyed, so calls made by other static destructors at exit
// still find a live mutex and log.
Settings& settings() {
    static Settings* s = new Settings;
    return *s;
}

// Reads the environment at first use (and after a reset). Caller holds s.mutex.
void load(Settings& s) {
    // Without this early return each access would read the environment again and undo what the
    // testing setters or AdjustTokenPrivileges() changed.
    if (s.loaded) return;
    s.loaded = true;
    s.version = kDefaultVersion;
    // An unset or empty variable silently keeps the default. Only a non-empty text that fails to
    // parse reaches the message.
    if (const char* spec = std::getenv("KIVO_WINVER"); spec && *spec && !parseVersion(spec, &s.version)) {
        s.version = kDefaultVersion;
        OutputDebugStringA(
            (std::string("KIVO_WINVER \"") + spec + "\" is not understood; using Windows XP SP2").c_str());
    }
    const char* noGeo = std::getenv("KIVO_NO_GEO");
    // Only the exact text "1" switches the GEO functions off; "0", "true" or an empty value leave
    // them on.
    s.geo = !(noGeo && std::strcmp(noGeo, "1") == 0);
    s.lcid = 1033;
    if (const char* lcid = std::getenv("KIVO_LCID"); lcid && *lcid) {
        char* end = nullptr;
        // Base 0 accepts hex as well as decimal, so "1031" and "0x407" both select German. A
        // leading zero means octal. Trailing text such as "1031x" fails the *end test below and
        // leaves 1033 in place. The upper limit is 20 bits: 16 for the language and 4 for the sort
        // order.
        unsigned long v = std::strtoul(lcid, &end, 0);
        // Any locale id is answered; GetLocaleInfo knows the ones of its table.
        if (end && !*end && v > 0 && v <= 0xFFFFF) s.lcid = static_cast<LCID>(v);
    }
    s.geoIdSet = false;
    if (const char* geo = std::getenv("KIVO_GEOID"); geo && *geo) {
        char* end = nullptr;
        // Decimal only, unlike KIVO_LCID. Zero, negative numbers and trailing text are ignored,
        // and the place then follows the locale.
        long v = std::strtol(geo, &end, 10);
        // Any GEO id is answered; GetGeoInfo knows the ones of its table.
        if (end && !*end && v > 0 && v < 0x7FFFFFFF) {
            s.geoId = static_cast<GEOID>(v);
            s.geoIdSet = true;
        }
    }
    // Each load starts with no privilege enabled, so a program has to call AdjustTokenPrivileges()
    // before an NT version lets it shut down.
    s.enabledPrivileges.clear();
}

// Returns a copy taken under the lock, so the caller can use the strings without holding it.
Version currentVersion() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s);
    return s.version;
}

LCID currentLcid() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s);
    return s.lcid;
}

// An explicitly set id wins, whether or not the table knows it. Otherwise the locale decides: with
// KIVO_LCID=1031 alone the answer is 94, Germany. A locale without a row, such as 1034, falls back
// to 244.
GEOID currentGeoId() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s);
    if (s.geoIdSet) return s.geoId;
    // Reads s.lcid directly; currentLcid() would try to lock the mutex already held here.
    const Locale* l = findLocale(s.lcid);
    return l ? l->geo : 244;
}

// Appends one entry to the log that testing::powerRequests() returns. It takes the mutex itself,
// so callers must have released it. The meaning of flags and argument depends on the function
// named.
void record(const char* function, DWORD flags, DWORD argument, bool succeeded) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.push_back({function, flags, argument, succeeded});
    // A long run keeps calling SetThreadExecutionState; keep the recent past only.
    if (s.log.size() > 4096) s.log.pop_front();
}

// A request to end or suspend the session also goes to the debug sink, so that a test of another
// process sees it.
void recordSessionRequest(const char* function, DWORD flags, DWORD argument, bool succeeded) {
    record(function, flags, argument, succeeded);
    // The argument is kept in the log but not printed here. A suspend gives "power request:
    // SetSuspendState flags=0x0 ok=1". snprintf cuts a longer line instead of overrunning the
    // buffer.
    char line[96];
    std::snprintf(line, sizeof line, "power request: %s flags=0x%lx ok=%d", function,
                  static_cast<unsigned long>(flags), succeeded ? 1 : 0);
    // Comes after record() has returned, so the settings mutex is not held while the debug sink
    // runs.
    OutputDebugStringA(line);
}

// NT platforms ask for the shut-down privilege before powering off.
bool shutdownAllowed() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s);
    // 95, 98 and Me have no privileges, so there the request is allowed without looking at the
    // enabled set.
    if (s.version.platform != VER_PLATFORM_WIN32_NT) return true;
    return s.enabledPrivileges.count(kShutdownLuid) != 0;
}

// Tells whether the version knows the OSVERSIONINFOEX form: NT 5.0 and later, or NT 4 from Service
// Pack 6. The nt4 row passes by its csd text; "2.4.0.1381" without that text does not.
bool extendedSupported(const Version& v) {
    if (v.platform != VER_PLATFORM_WIN32_NT) return false;
    return v.major >= 5 || servicePackMajor(v.csd) >= 6;
}

// Shared by the A and W functions; Char selects the text form. It fills the part that the basic
// and extended structures have in common, and fillExtended() adds the rest. Every check comes
// before the first write, so on failure the caller's structure is unchanged.
template <class Info, class Char>
BOOL fillVersion(Info* info, size_t basicSize, size_t extendedSize) {
    if (!info) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    Version v = currentVersion();
    const DWORD size = info->dwOSVersionInfoSize;
    // The caller must set dwOSVersionInfoSize beforehand, and only two exact sizes count. The
    // extended size is refused on versions that do not know it, so a program that tries it first
    // and retries with the basic size takes the same path as on the real system.
    if (size != basicSize && (size != extendedSize || !extendedSupported(v))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // On 95/98/Me the build number below is packed: for 98 it is 4 << 24 | 10 << 16 | 1998 =
    // 0x040A07CE. NT versions give the plain build, such as 2600.
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwPlatformId = v.platform;
    // Windows 95/98/Me keep the version numbers in the high word of the build number.
    info->dwBuildNumber = v.platform == VER_PLATFORM_WIN32_WINDOWS
                              ? (v.major << 24) | (v.minor << 16) | (v.build & 0xFFFF)
                              : v.build;
    std::basic_string<Char> csd;
    if constexpr (sizeof(Char) == 1)
        csd = v.csd;
    else
        csd = toWide(v.csd);
    // Clearing the whole array first provides the terminator, as the copy stops at 127 of the 128
    // characters. It also leaves no old caller data behind a short text.
    std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), Char(0));
    std::copy_n(csd.begin(), std::min<size_t>(csd.size(), 127), info->szCSDVersion);
    return TRUE;
}

// Call only after fillVersion() has succeeded with the extended size; with the basic size these
// fields would lie beyond the caller's structure.
template <class Ex>
void fillExtended(Ex* ex) {
    Version v = currentVersion();
    ex->wServicePackMajor = servicePackMajor(v.csd);
    ex->wServicePackMinor = 0;
    // Version 5.2 is answered as a server, all others as workstations. The single-user suite bit
    // starts with 5.1, so 2000 (5.0) and the server get 0.
    bool server = v.major == 5 && v.minor == 2;
    ex->wSuiteMask = (v.major > 5 || (v.major == 5 && v.minor >= 1)) && !server ? VER_SUITE_SINGLEUSERTS : 0;
    ex->wProductType = server ? VER_NT_SERVER : VER_NT_WORKSTATION;
    ex->wReserved = 0;
}

// ---------- GEO and locale answers ----------

bool geoText(GEOID id, GEOTYPE type, std::string* out) {
    Settings& s = settings();
    {
        // The lock covers only the settings. The tables searched afterwards are constant and need
        // none.
        std::lock_guard<std::mutex> lock(s.mutex);
        load(s);
        if (!s.geo) {
            SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return false;
        }
    }
    const Geo* g = findGeo(id);
    if (!g) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // May be null, and only GEO_RFC1766 and GEO_LCID depend on it. For Belgium those two fail with
    // ERROR_INVALID_PARAMETER while the names and codes still work.
    const Locale* l = localeOfGeo(id);
    char buf[16];
    switch (type) {
        case GEO_NATION:
            *out = std::to_string(g->id);
            return true;
        case GEO_ISO2:
            *out = g->iso2;
            return true;
        case GEO_ISO3:
            *out = g->iso3;
            return true;
        case GEO_FRIENDLYNAME:
            *out = g->friendly;
            return true;
        case GEO_OFFICIALNAME:
            *out = g->official;
            return true;
        case GEO_ISO_UN_NUMBER:
            *out = std::to_string(g->unNumber);
            return true;
        case GEO_RFC1766:
            // For 223 the first locale row is 2055, so this gives "de-CH", and GEO_LCID gives
            // "00000807".
            if (!l) break;
            *out = std::string(l->iso639) + "-" + l->iso3166;
            return true;
        case GEO_LCID:
            if (!l) break;
            std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(l->lcid));
            *out = buf;
            return true;
        default:
            break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

// Looks up one locale item. On success *out holds the text, and *isNumber tells the caller whether
// to return *number in its place. On failure the last error is set and the out parameters may
// already have been changed, so they must not be used.
bool localeText(LCID lcid, DWORD type, std::string* out, bool* isNumber, DWORD* number) {
    // The pseudo ids stand for the configured locale, and the invariant locale is answered with
    // the row of 1033. The configured id can lack a row too, in which case the default locale
    // fails below just like an unknown id.
    if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_NEUTRAL)
        lcid = currentLcid();
    else if (lcid == LOCALE_INVARIANT)
        lcid = 1033;
    const Locale* l = findLocale(lcid);
    if (!l) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Has to be read before the next line strips the modifier bits, which would otherwise keep the
    // switch from matching. The other two modifiers have no effect on the answer.
    const bool wantNumber = (type & LOCALE_RETURN_NUMBER) != 0;
    type &= ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
    char buf[16];
    *isNumber = false;
    switch (type) {
        case LOCALE_ILANGUAGE:
            // The text is hexadecimal, "0409" for 1033, so the number is set right here. The
            // decimal conversion after the switch would turn that text into 409.
            std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(LANGIDFROMLCID(l->lcid)));
            *out = buf;
            *number = LANGIDFROMLCID(l->lcid);
            *isNumber = true;
            break;
        case LOCALE_SLANGUAGE:
            *out = l->language;
            break;
        case LOCALE_SENGLANGUAGE:
            *out = l->englishLanguage;
            break;
        case LOCALE_SABBREVLANGNAME:
            *out = l->abbrevLanguage;
            break;
        case LOCALE_SNATIVELANGNAME:
            *out = l->nativeLanguage;
            break;
        // From here on *isNumber means that the item has a numeric form. Cases that set it without
        // filling *number rely on the conversion after the switch.
        case LOCALE_ICOUNTRY:
        case LOCALE_IDEFAULTCOUNTRY:
            *out = l->dialCode;
            *isNumber = true;
            break;
        case LOCALE_SCOUNTRY:
        case LOCALE_SENGCOUNTRY:
            *out = l->country;
            break;
        case LOCALE_SABBREVCTRYNAME:
            *out = l->abbrevCountry;
            break;
        case LOCALE_SNATIVECTRYNAME:
            *out = l->nativeCountry;
            break;
        case LOCALE_IDEFAULTLANGUAGE:
            std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(LANGIDFROMLCID(l->lcid)));
            *out = buf;
            *number = LANGIDFROMLCID(l->lcid);
            *isNumber = true;
            break;
        case LOCALE_IDEFAULTCODEPAGE:
            *out = l->oemCodePage;
            *isNumber = true;
            break;
        case LOCALE_IDEFAULTANSICODEPAGE:
            *out = l->ansiCodePage;
            *isNumber = true;
            break;
        case LOCALE_SLIST:
            *out = l->list;
            break;
        case LOCALE_IMEASURE:
            *out = l->measure;
            *isNumber = true;
            break;
        case LOCALE_SDECIMAL:
            *out = l->decimal;
            break;
        case LOCALE_STHOUSAND:
            *out = l->thousand;
            break;
        case LOCALE_SISO639LANGNAME:
            *out = l->iso639;
            break;
        case LOCALE_SISO3166CTRYNAME:
            *out = l->iso3166;
            break;
        case LOCALE_IGEOID:
            *out = std::to_string(l->geo);
            *isNumber = true;
            break;
        default:
            SetLastError(ERROR_INVALID_FLAGS);
            return false;
    }
    // Converts the decimal items, such as "1252" to 1252. The two language ids are left out
    // because their text is hexadecimal and their number is already set.
    if (*isNumber && type != LOCALE_ILANGUAGE && type != LOCALE_IDEFAULTLANGUAGE)
        *number = static_cast<DWORD>(std::strtoul(out->c_str(), nullptr, 10));
    // A number was asked for but the item is text only, such as LOCALE_SLIST. After this check
    // *isNumber changes its meaning to what the caller requested, so "1252" is still returned as
    // text unless LOCALE_RETURN_NUMBER was given.
    if (wantNumber && !*isNumber) {
        SetLastError(ERROR_INVALID_FLAGS);
        return false;
    }
    *isNumber = wantNumber;
    return true;
}

// Copies text plus terminator; cch 0 asks for the size. Returns the count or 0 with the last error.
template <class Char>
int copyOut(const std::basic_string<Char>& text, Char* data, int cch) {
    // Counted in units of Char with the terminator: "US" needs 3. A buffer that is too small gets
    // nothing, not a cut text.
    const int needed = static_cast<int>(text.size()) + 1;
    // Tested before the pointer, so a size query may pass a null buffer.
    if (cch == 0) return needed;
    if (cch < 0 || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cch < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), data);
    data[text.size()] = Char(0);
    return needed;
}

// Writes the raw DWORD instead of text. The size is still counted in characters, so it is 4 for
// char and sizeof(DWORD) / sizeof(wchar_t) for the W form. No terminator is added.
template <class Char>
int numberOut(DWORD number, Char* data, int cch) {
    const int needed = static_cast<int>(sizeof(DWORD) / sizeof(Char));
    if (cch == 0) return needed;
    if (!data || cch < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // memcpy because the caller's character buffer need not be aligned for a DWORD.
    std::memcpy(data, &number, sizeof number);
    return needed;
}

// ---------- tokens ----------

class TokenObject : public KernelObject {
  public:
    // Remembers only the access asked for, which AdjustTokenPrivileges() checks later. Which
    // privileges are on is kept in Settings.
    explicit TokenObject(DWORD access) : access(access) {}
    // A token has no event to wait for, so it never reports itself as signaled.
    bool isSignaled(DWORD) const override { return false; }
    const DWORD access;
};

// Finds rows whether held or not; the caller has to check held itself.
const Privilege* findPrivilege(DWORD luid) {
    for (const Privilege& p : kPrivileges)
        if (p.luid == luid) return &p;
    return nullptr;
}

// ---------- system DLLs ----------

template <class F>
FARPROC proc(F* f) {
    // Goes through void (*)(), which GCC treats as matching any function type, so
    // -Wcast-function-type stays quiet. Callers must cast the result back to the real signature
    // before calling it.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

// Reduces a module name to the form used in the export table:
// "C:\\Windows\\System32\\KERNEL32.DLL" becomes "kernel32". Null gives an empty string, which
// matches no module.
std::string moduleBase(const char* module) {
    std::string m = module ? module : "";
    size_t slash = m.find_last_of("/\\");
    // The path has to go before the extension is tested. Only ".dll" is removed; any other
    // extension stays and makes the lookup fail.
    if (slash != std::string::npos) m.erase(0, slash + 1);
    for (char& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (m.size() > 4 && m.compare(m.size() - 4, 4, ".dll") == 0) m.erase(m.size() - 4);
    return m;
}

struct Export {
    const char* module;
    const char* name;
    FARPROC address;
};

// Built once at first use and never freed, so the returned reference stays valid until the process
// ends. A new entry needs its module in lower case without ".dll", and its name in the exact case
// programs ask for.
const std::vector<Export>& exports() {
    static const std::vector<Export>* table = new std::vector<Export>{
        {"kernel32", "GetGeoInfoA", proc(&GetGeoInfoA)},
        {"kernel32", "GetGeoInfoW", proc(&GetGeoInfoW)},
        {"kernel32", "GetUserGeoID", proc(&GetUserGeoID)},
        {"kernel32", "GetVersion", proc(&GetVersion)},
        {"kernel32", "GetVersionExA", proc(&GetVersionExA)},
        {"kernel32", "GetVersionExW", proc(&GetVersionExW)},
        {"kernel32", "GetUserDefaultLCID", proc(&GetUserDefaultLCID)},
        {"kernel32", "GetSystemDefaultLCID", proc(&GetSystemDefaultLCID)},
        {"kernel32", "GetUserDefaultLangID", proc(&GetUserDefaultLangID)},
        {"kernel32", "GetSystemDefaultLangID", proc(&GetSystemDefaultLangID)},
        {"kernel32", "GetUserDefaultUILanguage", proc(&GetUserDefaultUILanguage)},
        {"kernel32", "GetSystemDefaultUILanguage", proc(&GetSystemDefaultUILanguage)},
        {"kernel32", "GetLocaleInfoA", proc(&GetLocaleInfoA)},
        {"kernel32", "GetLocaleInfoW", proc(&GetLocaleInfoW)},
        {"kernel32", "GetTickCount", proc(&GetTickCount)},
        {"kernel32", "GetTickCount64", proc(&GetTickCount64)},
        {"kernel32", "QueryPerformanceCounter", proc(&QueryPerformanceCounter)},
        {"kernel32", "QueryPerformanceFrequency", proc(&QueryPerformanceFrequency)},
        {"kernel32", "Sleep", proc(&Sleep)},
        {"kernel32", "OutputDebugStringA", proc(&OutputDebugStringA)},
        {"kernel32", "OutputDebugStringW", proc(&OutputDebugStringW)},
        {"kernel32", "IsDebuggerPresent", proc(&IsDebuggerPresent)},
        {"kernel32", "FormatMessageA", proc(&FormatMessageA)},
        {"kernel32", "GetCurrentThreadId", proc(&GetCurrentThreadId)},
        {"kernel32", "CreateEventA", proc(&CreateEventA)},
        {"kernel32", "SetEvent", proc(&SetEvent)},
        {"kernel32", "ResetEvent", proc(&ResetEvent)},
        {"kernel32", "WaitForSingleObject", proc(&WaitForSingleObject)},
        {"kernel32", "WaitForMultipleObjects", proc(&WaitForMultipleObjects)},
        {"kernel32", "CloseHandle", proc(&CloseHandle)},
        {"kernel32", "SetThreadExecutionState", proc(&SetThreadExecutionState)},
        {"kernel32", "SetSystemPowerState", proc(&SetSystemPowerState)},
        {"user32", "MessageBoxA", proc(&MessageBoxA)},
        {"user32", "MessageBoxW", proc(&MessageBoxW)},
        {"user32", "MessageBeep", proc(&MessageBeep)},
        {"user32", "ExitWindowsEx", proc(&ExitWindowsEx)},
        {"advapi32", "OpenProcessToken", proc(&OpenProcessToken)},
        {"advapi32", "LookupPrivilegeValueA", proc(&LookupPrivilegeValueA)},
        {"advapi32", "AdjustTokenPrivileges", proc(&AdjustTokenPrivileges)},
        {"winmm", "timeGetTime", proc(&timeGetTime)},
        {"winmm", "timeBeginPeriod", proc(&timeBeginPeriod)},
        {"winmm", "timeEndPeriod", proc(&timeEndPeriod)},
        {"winmm", "timeGetDevCaps", proc(&timeGetDevCaps)},
        {"powrprof", "SetSuspendState", proc(&SetSuspendState)},
    };
    return *table;
}

// Per thread, so one thread's request does not show up as the previous state of another. It starts
// as ES_CONTINUOUS, which makes the first successful call return a value other than 0.
thread_local EXECUTION_STATE t_executionState = ES_CONTINUOUS;

}  // namespace

// Answers according to the configured version, so programs that probe for a function take the
// branch they would take there. The module matches in any case and with or without a path, the
// entry name only exactly. Null means not found. The checks run on every call, so a changed
// setting affects later lookups but not pointers already handed out.
FARPROC systemProcAddress(const char* module, const char* name) {
    if (!name) return nullptr;
    std::string base = moduleBase(module);
    std::string entry = name;
    if ((entry == "GetGeoInfoA" || entry == "GetGeoInfoW" || entry == "GetUserGeoID") && !geoAvailable())
        return nullptr;
    // GetTickCount64 exists from version 6.0 on, so under the default 5.1 a program gets null and
    // has to use its fallback.
    if (entry == "GetTickCount64" && currentVersion().major < 6) return nullptr;
    for (const Export& e : exports())
        if (base == e.module && entry == e.name) return e.address;
    return nullptr;
}

// Looks at the module name only. It stays true for kernel32 even when systemProcAddress() hides
// some of its entries.
bool isSystemModule(const char* module) {
    std::string base = moduleBase(module);
    for (const Export& e : exports())
        if (base == e.module) return true;
    return false;
}

bool geoAvailable() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s);
    return s.geo;
}

// Reads KIVO_DXVER on every call, so neither load() nor resetOsInfo() matters here. Returns false
// for "none" or a text without two numbers joined by a dot, and *version is then unchanged. A null
// version just asks whether DirectX is there.
bool GetDirectXVersion(DWORD* version) {
    const char* spec = std::getenv("KIVO_DXVER");
    std::string v = spec && *spec ? spec : "9.0c";
    unsigned major = 0, minor = 0;
    char letter = 0;
    if (v == "none" || std::sscanf(v.c_str(), "%u.%u%c", &major, &minor, &letter) < 2) return false;
    // Major goes to the high word, minor to the second byte and the letter to the lowest byte,
    // with a = 1. "9.0c" gives 0x00090003, and "8.1" has no letter and gives 0x00080100.
    if (version) *version = major << 16 | minor << 8 | (letter >= 'a' && letter <= 'z' ? letter - 'a' + 1 : 0);
    return true;
}

namespace testing {

bool setWindowsVersion(const std::string& spec) {
    Version v;
    // Parsed before the lock is taken and before anything is stored, so a bad spec leaves the
    // current version in force.
    if (!parseVersion(spec, &v)) return false;
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Loading first is essential: if the settings were still unloaded, the next reader would load
    // them and overwrite the value set here. The setters below do the same for that reason.
    load(s);
    s.version = v;
    return true;
}

void setGeoAvailable(bool available) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s);
    s.geo = available;
}

// Pins the place: later changes of the locale no longer affect GetUserGeoID() until resetOsInfo().
void setUserGeoId(GEOID id) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s);
    s.geoId = id;
    s.geoIdSet = true;
}

// Takes any id without checking it against kLocales. The user's place follows along unless it has
// been pinned by setUserGeoId() or KIVO_GEOID.
void setUserLcid(LCID lcid) {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    load(s);
    s.lcid = lcid;
}

// Returns a copy, oldest entry first, so other threads can go on recording while the caller looks
// at it.
std::vector<PowerRequest> powerRequests() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    return std::vector<PowerRequest>(s.log.begin(), s.log.end());
}

// Only marks the settings as stale; the environment is read at the next access. Tests that change
// a KIVO_ variable must therefore call this afterwards. The execution state of each thread is not
// part of Settings and stays as it was.
void resetOsInfo() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = false;
    s.log.clear();
    s.enabledPrivileges.clear();
}

}  // namespace testing

}  // namespace kivo::win

using namespace kivo::win;

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if (!fillVersion<OSVERSIONINFOA, char>(info, sizeof(OSVERSIONINFOA), sizeof(OSVERSIONINFOEXA)))
        return FALSE;
    // The size can be the extended one only if fillVersion() accepted it, so the cast reaches into
    // memory the caller has declared. Both structures begin with the same fields.
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA))
        fillExtended(reinterpret_cast<OSVERSIONINFOEXA*>(info));
    return TRUE;
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
    if (!fillVersion<OSVERSIONINFOW, wchar_t>(info, sizeof(OSVERSIONINFOW), sizeof(OSVERSIONINFOEXW)))
        return FALSE;
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW))
        fillExtended(reinterpret_cast<OSVERSIONINFOEXW*>(info));
    return TRUE;
}

// Packs major into the lowest byte, minor into the next and the build into the high word. XP gives
// 0x0A280105 (build 2600 = 0x0A28), and 98 gives 0x80000A04.
DWORD WINAPI GetVersion() {
    Version v = currentVersion();
    DWORD low = (v.minor << 8) | (v.major & 0xFF);
    // The top bit marks the platforms other than NT, so an NT build is masked to 15 bits to keep
    // that bit clear.
    DWORD high = v.platform == VER_PLATFORM_WIN32_NT ? (v.build & 0x7FFF) : 0x8000;
    return (high << 16) | low;
}

GEOID WINAPI GetUserGeoID(GEOCLASS GeoClass) {
    if (!geoAvailable()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return GEOID_NOT_AVAILABLE;
    }
    // Only the nation class is known; other classes return GEOID_NOT_AVAILABLE without touching
    // the last error.
    if (GeoClass != GEOCLASS_NATION) return GEOID_NOT_AVAILABLE;
    return currentGeoId();
}

// The language argument is ignored and names come back in English. The return value counts the
// terminator, and 0 means failure.
int WINAPI GetGeoInfoA(GEOID Location, GEOTYPE GeoType, LPSTR lpGeoData, int cchData, LANGID) {
    std::string text;
    if (!geoText(Location, GeoType, &text)) return 0;
    return copyOut<char>(text, lpGeoData, cchData);
}

int WINAPI GetGeoInfoW(GEOID Location, GEOTYPE GeoType, LPWSTR lpGeoData, int cchData, LANGID) {
    std::string text;
    if (!geoText(Location, GeoType, &text)) return 0;
    // Converted before measuring, so the size reported for cchData 0 is in wide characters.
    return copyOut<wchar_t>(toWide(text), lpGeoData, cchData);
}

// User, system and thread locale are one configured value here, and so are the language ids below.
// A program therefore cannot see them differ.
LCID WINAPI GetUserDefaultLCID() {
    return currentLcid();
}
LCID WINAPI GetSystemDefaultLCID() {
    return currentLcid();
}
LCID WINAPI GetThreadLocale() {
    return currentLcid();
}
LANGID WINAPI GetUserDefaultLangID() {
    // Keeps the low 16 bits and drops the sort order: 1031 becomes 0x0407.
    return LANGIDFROMLCID(currentLcid());
}
LANGID WINAPI GetSystemDefaultLangID() {
    return LANGIDFROMLCID(currentLcid());
}
LANGID WINAPI GetUserDefaultUILanguage() {
    return LANGIDFROMLCID(currentLcid());
}
LANGID WINAPI GetSystemDefaultUILanguage() {
    return LANGIDFROMLCID(currentLcid());
}

int WINAPI GetLocaleInfoA(LCID Locale, DWORD LCType, LPSTR lpLCData, int cchData) {
    std::string text;
    bool isNumber;
    // Only a request with LOCALE_RETURN_NUMBER takes the numeric path; otherwise even a code page
    // comes back as text.
    DWORD number = 0;
    if (!localeText(Locale, LCType, &text, &isNumber, &number)) return 0;
    if (isNumber) return numberOut<char>(number, lpLCData, cchData);
    return copyOut<char>(text, lpLCData, cchData);
}

int WINAPI GetLocaleInfoW(LCID Locale, DWORD LCType, LPWSTR lpLCData, int cchData) {
    std::string text;
    bool isNumber;
    DWORD number = 0;
    if (!localeText(Locale, LCType, &text, &isNumber, &number)) return 0;
    if (isNumber) return numberOut<wchar_t>(number, lpLCData, cchData);
    return copyOut<wchar_t>(toWide(text), lpLCData, cchData);
}

// Nothing is really kept awake: the call updates the thread's state and the log. Unknown bits
// return 0 and change no state, but the attempt is logged as failed.
EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE esFlags) {
    const EXECUTION_STATE known =
        ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_USER_PRESENT | ES_AWAYMODE_REQUIRED | ES_CONTINUOUS;
    if (esFlags & ~known) {
        record("SetThreadExecutionState", esFlags, GetCurrentThreadId(), false);
        return 0;
    }
    EXECUTION_STATE previous = t_executionState;
    // Without ES_CONTINUOUS the request is a one-time reset of the idle timer, so the stored state
    // stays. As the stored value thus always contains ES_CONTINUOUS, a successful return is never
    // 0.
    if (esFlags & ES_CONTINUOUS) t_executionState = esFlags;
    record("SetThreadExecutionState", esFlags, GetCurrentThreadId(), true);
    return previous;
}

// The new token does not remember which process it was opened for, only the access. The caller
// owns the handle and releases it with CloseHandle().
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle) {
    if (!TokenHandle) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // The calling process's pseudo-handle, or a handle of the table (a process we started).
    if (ProcessHandle != INVALID_HANDLE_VALUE && !lookupHandle(ProcessHandle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *TokenHandle = registerHandle(std::make_shared<TokenObject>(DesiredAccess));
    return TRUE;
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid) {
    // A null or empty system name means this machine; any other name fails as an unreachable host.
    if (lpSystemName && *lpSystemName) {
        SetLastError(ERROR_BAD_NETPATH);
        return FALSE;
    }
    if (!lpName || !lpLuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The name is compared without regard to case. Success does not mean that the user holds the
    // privilege: "SeDebugPrivilege" gives 20 here and is then refused by AdjustTokenPrivileges().
    for (const Privilege& p : kPrivileges)
        if (lstrcmpiA(p.name, lpName) == 0) {
            lpLuid->LowPart = p.luid;
            lpLuid->HighPart = 0;
            return TRUE;
        }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

// Works in stages: check the arguments, collect the changes, apply them, report the old state,
// write the log. It returns TRUE even when some privileges were refused, so callers must also look
// for ERROR_NOT_ALL_ASSIGNED in the last error.
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength) {
    auto token = lookupHandleAs<TokenObject>(TokenHandle);
    if (!token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(token->access & TOKEN_ADJUST_PRIVILEGES)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!DisableAllPrivileges && !NewState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Settings& s = settings();
    // Held from counting to applying, so the set cannot change in between and the size computed
    // from count stays right. It is a unique_lock because it has to be released before the end of
    // the function.
    std::unique_lock<std::mutex> lock(s.mutex);
    load(s);
    const DWORD count =
        DisableAllPrivileges ? static_cast<DWORD>(s.enabledPrivileges.size()) : NewState->PrivilegeCount;
    if (PreviousState) {
        // Sized for the case that every requested entry changes, with at least one element as in
        // the declared structure. One entry takes 4 + 12 = 16 bytes. A buffer that is too small
        // ends the call before anything has been changed.
        DWORD needed =
            static_cast<DWORD>(sizeof(DWORD) + std::max<DWORD>(count, 1) * sizeof(LUID_AND_ATTRIBUTES));
        if (ReturnLength) *ReturnLength = needed;
        if (BufferLength < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
    }
    std::vector<LUID_AND_ATTRIBUTES> previous;
    bool allAssigned = true;
    std::vector<std::pair<DWORD, bool>> changes;
    if (DisableAllPrivileges) {
        // Collects into a separate list because the loop below erases from this very set, which
        // would invalidate the iterator.
        for (DWORD luid : s.enabledPrivileges) changes.push_back({luid, false});
    } else {
        // The array is declared with one element; callers allocate PrivilegeCount of them.
        const LUID_AND_ATTRIBUTES* items = NewState->Privileges;
        for (DWORD i = 0; i < count; ++i) {
            // A LUID with a high part cannot come from the table, so it counts as unknown. Unknown
            // and not held entries are skipped, and the remaining ones still take effect.
            const Privilege* p = items[i].Luid.HighPart == 0 ? findPrivilege(items[i].Luid.LowPart) : nullptr;
            if (!p || !p->held) {
                allAssigned = false;
                continue;
            }
            changes.push_back({p->luid, (items[i].Attributes & SE_PRIVILEGE_ENABLED) != 0});
        }
    }
    for (auto [luid, enable] : changes) {
        bool was = s.enabledPrivileges.count(luid) != 0;
        // Only privileges whose state really changes are reported, with their old state. Passing
        // PreviousState back as NewState therefore restores them. There are never more of them
        // than count, so they fit the size checked above.
        if (was != enable) previous.push_back({{luid, 0}, was ? SE_PRIVILEGE_ENABLED : 0u});
        if (enable)
            s.enabledPrivileges.insert(luid);
        else
            s.enabledPrivileges.erase(luid);
    }
    if (PreviousState) {
        PreviousState->PrivilegeCount = static_cast<DWORD>(previous.size());
        std::copy(previous.begin(), previous.end(), PreviousState->Privileges);
    }
    // record() locks the same mutex, so logging while still holding it would deadlock.
    lock.unlock();
    for (auto [luid, enable] : changes) record("AdjustTokenPrivileges", enable ? 1 : 0, luid, true);
    // Set last and also on full success, because callers tell the two outcomes apart by this value
    // alone.
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

// Ends nothing; it records the request and answers as the configured version would. A plain
// log-off (EWX_LOGOFF is 0) has none of the three bits and needs no privilege.
BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReason) {
    const bool needsPrivilege = (uFlags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) != 0;
    const bool ok = !needsPrivilege || shutdownAllowed();
    // Recorded before the refusal is returned, so a test sees denied requests too, marked ok=0.
    recordSessionRequest("ExitWindowsEx", uFlags, dwReason, ok);
    if (!ok) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    return TRUE;
}

// Needs the shut-down privilege on NT versions for suspend and power-off alike. The log holds
// fSuspend as flags and fForce as argument, each reduced to 0 or 1.
BOOL WINAPI SetSystemPowerState(BOOL fSuspend, BOOL fForce) {
    const bool ok = shutdownAllowed();
    recordSessionRequest("SetSystemPowerState", fSuspend ? 1 : 0, fForce ? 1 : 0, ok);
    if (!ok) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return FALSE;
    }
    return TRUE;
}

// Logs bHibernate as flags and bForce as argument. The third parameter, which concerns wake
// events, has no effect and is not logged.
BOOLEAN WINAPI SetSuspendState(BOOLEAN bHibernate, BOOLEAN bForce, BOOLEAN) {
    const bool ok = shutdownAllowed();
    recordSessionRequest("SetSuspendState", bHibernate ? 1 : 0, bForce ? 1 : 0, ok);
    if (!ok) {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return 0;
    }
    return 1;
}

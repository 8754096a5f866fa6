// Facts about the "machine": Windows version, GEO and locale, power and shut-down requests.
//
// The version comes from KIVO_WINVER (default Windows XP SP2). Its syntax is a name —
// "95", "98", "98se", "me", "nt4", "2000", "xp", "xpsp1", "xpsp2", "xpsp3", "2003",
// "vista", "7", "8", "10" — or "platform.major.minor.build[:CSD text]", e.g.
// "2.5.1.2600:Service Pack 2". The user's GEO id comes from KIVO_GEOID (default: the
// country of the user's locale), the locale from KIVO_LCID (default 1033). KIVO_NO_GEO=1
// makes the system look like one without GEO functions (kernel32 lacks them).
// Power and shut-down requests are only recorded: nothing here ever acts on the host.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003
#define VER_SUITE_SINGLEUSERTS 0x00000100

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

// wchar_t is 32 bits here, so the wide forms are larger than on Windows.
typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

typedef OSVERSIONINFOA OSVERSIONINFO;
typedef LPOSVERSIONINFOA LPOSVERSIONINFO;
typedef OSVERSIONINFOEXA OSVERSIONINFOEX;
typedef LPOSVERSIONINFOEXA LPOSVERSIONINFOEX;

// dwOSVersionInfoSize must be the size of the basic or the extended form; anything else
// fails with ERROR_INSUFFICIENT_BUFFER. As on those systems, Windows 95/98/Me and NT 4
// before Service Pack 6 know only the basic form.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
#define GetVersionEx GetVersionExA
DWORD WINAPI GetVersion();

// GEO
#define GEOCLASS_NATION 16
#define GEOCLASS_REGION 14
#define GEOID_NOT_AVAILABLE (-1)

#define GEO_NATION 0x0001
#define GEO_LATITUDE 0x0002
#define GEO_LONGITUDE 0x0003
#define GEO_ISO2 0x0004
#define GEO_ISO3 0x0005
#define GEO_RFC1766 0x0006
#define GEO_LCID 0x0007
#define GEO_FRIENDLYNAME 0x0008
#define GEO_OFFICIALNAME 0x0009
#define GEO_TIMEZONES 0x000A
#define GEO_OFFICIALLANGUAGES 0x000B
#define GEO_ISO_UN_NUMBER 0x000C
#define GEO_PARENT 0x000D

GEOID WINAPI GetUserGeoID(GEOCLASS GeoClass);
// Answers GEO_NATION, GEO_ISO2, GEO_ISO3, GEO_RFC1766, GEO_LCID, GEO_FRIENDLYNAME,
// GEO_OFFICIALNAME and GEO_ISO_UN_NUMBER. Returns the characters written including the
// terminator (cchData 0: the size needed).
int WINAPI GetGeoInfoA(GEOID Location, GEOTYPE GeoType, LPSTR lpGeoData, int cchData, LANGID LangId);
int WINAPI GetGeoInfoW(GEOID Location, GEOTYPE GeoType, LPWSTR lpGeoData, int cchData, LANGID LangId);

// Locale
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SORT_DEFAULT 0x0
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)
#define MAKELCID(lgid, srtid) \
    (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(srtid)) << 16) | static_cast<WORD>(lgid)))
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_NEUTRAL 0x0000
#define LOCALE_INVARIANT 0x007f

#define LOCALE_NOUSEROVERRIDE 0x80000000u
#define LOCALE_USE_CP_ACP 0x40000000u
#define LOCALE_RETURN_NUMBER 0x20000000u

#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SABBREVLANGNAME 0x00000003
#define LOCALE_SNATIVELANGNAME 0x00000004
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_SCOUNTRY 0x00000006
#define LOCALE_SENGCOUNTRY 0x00001002
#define LOCALE_SABBREVCTRYNAME 0x00000007
#define LOCALE_SNATIVECTRYNAME 0x00000008
#define LOCALE_IDEFAULTLANGUAGE 0x00000009
#define LOCALE_IDEFAULTCOUNTRY 0x0000000A
#define LOCALE_IDEFAULTCODEPAGE 0x0000000B
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_SLIST 0x0000000C
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A
#define LOCALE_IGEOID 0x0000005B

LCID WINAPI GetUserDefaultLCID();
LCID WINAPI GetSystemDefaultLCID();
LCID WINAPI GetThreadLocale();
LANGID WINAPI GetUserDefaultLangID();
LANGID WINAPI GetSystemDefaultLangID();
LANGID WINAPI GetUserDefaultUILanguage();
LANGID WINAPI GetSystemDefaultUILanguage();
// Texts are UTF-8 (the layer's ANSI code page). Returns the characters written including the
// terminator (cchData 0: the size needed); LOCALE_RETURN_NUMBER writes a DWORD (2 wide / 4 narrow chars).
int WINAPI GetLocaleInfoA(LCID Locale, DWORD LCType, LPSTR lpLCData, int cchData);
int WINAPI GetLocaleInfoW(LCID Locale, DWORD LCType, LPWSTR lpLCData, int cchData);
#define GetLocaleInfo GetLocaleInfoA

// Power and shut-down (recorded, never carried out)
#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_DISPLAY_REQUIRED 0x00000002u
#define ES_USER_PRESENT 0x00000004u
#define ES_AWAYMODE_REQUIRED 0x00000040u
#define ES_CONTINUOUS 0x80000000u

#define EWX_LOGOFF 0x00000000u
#define EWX_SHUTDOWN 0x00000001u
#define EWX_REBOOT 0x00000002u
#define EWX_FORCE 0x00000004u
#define EWX_POWEROFF 0x00000008u
#define EWX_FORCEIFHUNG 0x00000010u

#define TOKEN_ASSIGN_PRIMARY 0x0001u
#define TOKEN_DUPLICATE 0x0002u
#define TOKEN_IMPERSONATE 0x0004u
#define TOKEN_QUERY 0x0008u
#define TOKEN_QUERY_SOURCE 0x0010u
#define TOKEN_ADJUST_PRIVILEGES 0x0020u
#define TOKEN_ADJUST_GROUPS 0x0040u
#define TOKEN_ADJUST_DEFAULT 0x0080u
#define TOKEN_ALL_ACCESS 0xF01FFu

#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001u
#define SE_PRIVILEGE_ENABLED 0x00000002u
#define SE_PRIVILEGE_REMOVED 0x00000004u
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"

typedef struct _LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
} LUID_AND_ATTRIBUTES, *PLUID_AND_ATTRIBUTES;

typedef struct _TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

typedef UCHAR BOOLEAN;

// Returns the calling thread's previous state; ES_CONTINUOUS keeps the new one.
EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE esFlags);
BOOL WINAPI OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
BOOL WINAPI LookupPrivilegeValueA(LPCSTR lpSystemName, LPCSTR lpName, PLUID lpLuid);
#define LookupPrivilegeValue LookupPrivilegeValueA
// Sets the last error to ERROR_SUCCESS on success, as callers check it.
BOOL WINAPI AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                  DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength);
// On NT platforms shutting down, rebooting, powering off and suspending need the shut-down
// privilege enabled first (else ERROR_PRIVILEGE_NOT_HELD), as on Windows.
BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReason);
BOOL WINAPI SetSystemPowerState(BOOL fSuspend, BOOL fForce);
BOOLEAN WINAPI SetSuspendState(BOOLEAN bHibernate, BOOLEAN bForce, BOOLEAN bWakeupEventsDisabled);

namespace kivo::win {

// What a system DLL (kernel32, user32, advapi32, winmm, powrprof; with or without ".dll",
// any case, any folder) exports under `name`, for LoadLibrary/GetProcAddress; null when
// it has no such entry (GetGeoInfoA and GetUserGeoID are absent while GEO is off).
FARPROC systemProcAddress(const char* module, const char* name);
// Whether `module` names one of those system DLLs.
bool isSystemModule(const char* module);
// Whether GEO functions exist on the configured system.
bool geoAvailable();

// The installed DirectX version as major << 16 | minor << 8 | letter (a = 1, b = 2 ...): 9.0c
// (0x00090003) unless KIVO_DXVER names another ("8.1", "9.0b", "none" for no DirectX). False
// when there is none.
bool GetDirectXVersion(DWORD* version);

namespace testing {

struct PowerRequest {
    std::string function;  // "SetThreadExecutionState", "ExitWindowsEx", "SetSystemPowerState",
                           // "SetSuspendState", "AdjustTokenPrivileges"
    DWORD flags = 0;       // esFlags, uFlags, fSuspend, bHibernate; enabled (1) or not (0)
    DWORD argument = 0;    // the thread id, dwReason, fForce, bForce; the privilege's LUID
    bool succeeded = false;
};

// Sets the configured version as KIVO_WINVER would; false (and unchanged) when not understood.
bool setWindowsVersion(const std::string& spec);
void setGeoAvailable(bool available);
void setUserGeoId(GEOID id);
void setUserLcid(LCID lcid);
std::vector<PowerRequest> powerRequests();
// Forgets the settings (KIVO_WINVER, KIVO_GEOID, KIVO_LCID, KIVO_NO_GEO are read again), the
// shut-down privilege and the power log.
void resetOsInfo();

}  // namespace testing

}  // namespace kivo::win

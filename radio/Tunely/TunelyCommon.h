// Records, constants and small helpers shared by the player's device and graph units.
#pragma once

#include <dshow.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TunelyTrace.h"

// Window message by which the graph's events reach the player window (WM_USER + 88).
constexpr UINT WM_MOVIE_NOTIFY = WM_USER + 88;

// String-table texts of the player's message boxes.
enum : UINT {
    IDS_DEVICE_NOT_FOUND = 129,
    IDS_NEED_WINDOWS_2000 = 142,
    IDS_NEED_DIRECTX = 143,
    IDS_COMPONENT_MISSING = 144,
    IDS_AUDIO_DEVICE_NOT_FOUND = 149,
};
// Registers the texts above with the string table (once per process is enough; repeating is harmless).
void RegisterTunelyStrings();
// A text of the player's string table (empty when it has none).
std::string LoadTunelyString(UINT id);

// Device types of GetDeviceType.
enum : int {
    DEVICE_TYPE_OTHER = 0,
    DEVICE_TYPE_SAA713X = 1,
    DEVICE_TYPE_HERON = 2,
    DEVICE_TYPE_EM2820 = 3,
};

// One capture or audio device of the player.
struct DEVICE_INFO {
    WCHAR name[100];
    IMoniker* pIMoniker;
    int eDeviceType;
    long lTunerModes;
};

// A preset as stored in the registry: 204 bytes, little-endian, the name in UTF-16.
#pragma pack(push, 1)
struct TUNELY_PRESET {
    uint32_t dwFrequency;
    char16_t szName[100];
};
#pragma pack(pop)
static_assert(sizeof(TUNELY_PRESET) == 204);

constexpr DWORD kPresetBandMin = 76000000, kPresetBandMax = 108000000;
inline bool IsPresetEmpty(const TUNELY_PRESET& p) {
    return p.dwFrequency < kPresetBandMin || p.dwFrequency > kPresetBandMax;
}
// A preset's name up to its terminator or the end of the field (a stored one may have none).
std::wstring PresetName(const TUNELY_PRESET& p);
// Stores a name, cut to leave room for the terminator.
void SetPresetName(TUNELY_PRESET& p, const std::wstring& name);

// A list of media types that owns its copies.
class MediaTypeList {
  public:
    MediaTypeList() = default;
    MediaTypeList(const MediaTypeList& other) { *this = other; }
    MediaTypeList& operator=(const MediaTypeList& other);
    ~MediaTypeList() { Clear(); }
    void Add(const AM_MEDIA_TYPE& mt);
    void Clear();
    size_t GetCount() const { return types_.size(); }
    bool IsEmpty() const { return types_.empty(); }
    AM_MEDIA_TYPE* GetAt(size_t i) const { return i < types_.size() ? types_[i] : nullptr; }

  private:
    std::vector<AM_MEDIA_TYPE*> types_;
};

// One Windows Media audio profile: the system profile index and its display name.
struct WMA_PROFILE_ENTRY {
    DWORD dwIndex;
    WCHAR szName[152];
};
using WmaProfileList = std::vector<WMA_PROFILE_ENTRY>;

// The program's error report; the texts go nowhere, as they always did.
void ReportError(const WCHAR* format, ...);

// Releases p (when set), clears it and traces the count Release gave under name.
template <class T>
void TraceRelease(T*& p, const WCHAR* name) {
    if (!p) return;
    ULONG n = p->Release();
    p = nullptr;
    TracePrint(J_RELEASE, L"Release (%s)=>%d", name, static_cast<int>(n));
}

// Copies at most size - 1 characters of src into dst and ends it.
void CopyWide(WCHAR* dst, size_t size, const WCHAR* src);

// Reads a text value of a moniker's property bag; false when the bag or value is missing.
bool ReadMonikerString(IMoniker* moniker, const WCHAR* value, std::wstring* out);

// The name of a new recording: "FM %3d.%02d-%04d_%02d%02d_%02d%02d_%02d.%s" from the frequency, the
// local start time and the recorder's extension.
std::wstring MakeRecordFileName(DWORD hz, const SYSTEMTIME& start, const WCHAR* extension);
// folder, a "\" unless it ends with one, and name.
std::wstring JoinRecordPath(const std::wstring& folder, const std::wstring& name);

// The player's shared records and helpers: media type lists, text copies, property-bag reads, strings.
#include "TunelyCommon.h"

#include <cwchar>

#include "gui/resources.h"

using kivo::com::ComPtr;

// Gives the player's units their common value handling: deep-copied media type lists, bounded text
// copies, moniker property reads, string-table texts, recording names and preset names. The
// helpers keep no state between calls, apart from the string table that RegisterTunelyStrings
// fills and LoadTunelyString reads, so registration has to come first. The preset functions
// convert between the fixed UTF-16 field of a stored preset and wide strings with one element per
// character.
MediaTypeList& MediaTypeList::operator=(const MediaTypeList& other) {
    // Clearing first would free the very types about to be copied.
    if (this == &other) return *this;
    Clear();
    for (AM_MEDIA_TYPE* mt : other.types_) Add(*mt);
    return *this;
}

// A failed copy is skipped, so the list holds no null entries and a null from GetAt means the
// index was past the end.
void MediaTypeList::Add(const AM_MEDIA_TYPE& mt) {
    if (AM_MEDIA_TYPE* copy = CreateMediaType(&mt)) types_.push_back(copy);
}

void MediaTypeList::Clear() {
    for (AM_MEDIA_TYPE* mt : types_) DeleteMediaType(mt);
    types_.clear();
}

void ReportError(const WCHAR*, ...) {}

// A null source stores an empty text. The size check must come first, because size - 1 would wrap
// round at zero. With size 5, a six-letter text keeps four letters and the terminator.
void CopyWide(WCHAR* dst, size_t size, const WCHAR* src) {
    if (!dst || size == 0) return;
    size_t n = src ? std::wcslen(src) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::wmemcpy(dst, src, n);
    dst[n] = 0;
}

bool ReadMonikerString(IMoniker* moniker, const WCHAR* value, std::wstring* out) {
    if (!moniker) return false;
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)(&bag))) || !bag)
        return false;
    VARIANT v;
    // Gives VariantClear a valid empty variant to work on even when Read fails.
    VariantInit(&v);
    bool ok = SUCCEEDED(bag->Read(value, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal;
    // The text is copied before VariantClear frees the BSTR; on failure the caller's string stays
    // as it was.
    if (ok) *out = v.bstrVal;
    VariantClear(&v);
    return ok;
}

std::string LoadTunelyString(UINT id) {
    char t[256] = {};
    LoadStringA(nullptr, id, t, sizeof t);
    return t;
}

void RegisterTunelyStrings() {
    using kivo::gui::registerStringResource;
    registerStringResource(IDS_DEVICE_NOT_FOUND, "Device is not found.");
    registerStringResource(IDS_NEED_WINDOWS_2000,
                           "This software only can run on Windows 2000 , Windows XP or above.");
    registerStringResource(IDS_NEED_DIRECTX,
                           "You need install DirectX 9.0b or above before run this software.");
    registerStringResource(IDS_COMPONENT_MISSING,
                           "Some componts is not found. please reinstall software again.");
    registerStringResource(IDS_AUDIO_DEVICE_NOT_FOUND, "Audio device is not found.");
}

// Digits below 10 kHz are cut, not rounded, and the megahertz are padded to three places: 89300000
// gives 89 and 300000 / 10000 = 30, so the name starts with "FM  89.30-".
std::wstring MakeRecordFileName(DWORD hz, const SYSTEMTIME& t, const WCHAR* extension) {
    WCHAR name[128];
    swprintf(name, 128, L"FM %3d.%02d-%04d_%02d%02d_%02d%02d_%02d.%ls", static_cast<int>(hz / 1000000),
             static_cast<int>(hz % 1000000 / 10000), t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
             extension);
    return name;
}

std::wstring JoinRecordPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

std::wstring PresetName(const TUNELY_PRESET& p) {
    std::wstring name;
    for (size_t i = 0; i < 100 && p.szName[i]; ++i) {
        const char32_t c = p.szName[i];
        // Joins a surrogate pair into one character: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. An unpaired half is kept as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < 100 && p.szName[i + 1] >= 0xDC00 && p.szName[i + 1] < 0xE000) {
            name += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (p.szName[i + 1] - 0xDC00));
            ++i;
        } else {
            name += static_cast<wchar_t>(c);
        }
    }
    return name;
}

void SetPresetName(TUNELY_PRESET& p, const std::wstring& name) {
    size_t n = 0;
    for (wchar_t wc : name) {
        const auto c = static_cast<char32_t>(wc);
        if (c >= 0x10000) {
            // At most 99 units are used, and a pair that no longer fits whole is dropped rather
            // than split.
            if (n + 2 > 99) break;
            p.szName[n++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            p.szName[n++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            if (n + 1 > 99) break;
            p.szName[n++] = static_cast<char16_t>(c);
        }
    }
    // Clears the whole rest of the field, so no part of a longer earlier name stays in the stored
    // record.
    for (size_t i = n; i < 100; ++i) p.szName[i] = 0;
}

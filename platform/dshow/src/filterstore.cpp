// Filter registrations kept in the registry, where a module's DllRegisterServer puts them for every
// process: HKEY_CLASSES_ROOT\CLSID\{category}\Instance\{CLSID} with FriendlyName, CLSID and FilterData.
//
// FilterData is this layer's own record: "KFD1", merit, pin count, then per pin its flags, name, media
// types, mediums and category.
#include <cstring>

#include <windows.h>

#include "dshow/registration.h"
#include "dshow/uuids.h"

namespace kivo::dshow {

namespace {

// Saves, lists and deletes filter registrations under a category's Instance key, turning each
// filter's merit and pins into one binary value and back. Storing encodes a FilterRecord and
// writes it beside its name and CLSID; listing walks the subkeys and decodes each blob through
// Reader. encode and decode must handle the same fields in the same order, since the bytes carry
// no tags. All three public functions build their path with instanceKey, so a GUID_NULL category
// lands on the legacy filter category for storing, erasing and listing alike.
std::string instanceKey(const CLSID& category) {
    return "CLSID\\" + com::guidToString(category == GUID_NULL ? CLSID_LegacyAmFilterCategory : category) +
           "\\Instance";
}

// Appends the low byte first whatever the host's byte order, so 0x00200000 becomes 00 00 20 00;
// Reader::u32 reassembles it the same way.
void put32(std::vector<BYTE>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void putGuid(std::vector<BYTE>& b, const GUID& g) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&g);
    b.insert(b.end(), p, p + sizeof(GUID));
}

// Bounds-checked cursor over a vector it only refers to, so the vector must outlive it. A read
// past the end returns zero, leaves pos alone and clears ok; nothing sets ok again, so callers can
// do several reads and test once.
struct Reader {
    const std::vector<BYTE>& b;
    size_t pos = 0;
    bool ok = true;
    uint32_t u32() {
        if (pos + 4 > b.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[pos + i]) << (8 * i);
        pos += 4;
        return v;
    }
    GUID guid() {
        GUID g{};
        if (pos + sizeof(GUID) > b.size()) {
            ok = false;
            return g;
        }
        std::memcpy(&g, b.data() + pos, sizeof(GUID));
        pos += sizeof(GUID);
        return g;
    }
};

// Counts read from the registry are bounded, so a damaged value cannot make us allocate without limit.
constexpr uint32_t kMaxItems = 256;

std::vector<BYTE> encode(const FilterRecord& r) {
    std::vector<BYTE> b = {'K', 'F', 'D', '1'};
    put32(b, r.merit);
    put32(b, static_cast<uint32_t>(r.pins.size()));
    for (const FilterPinRecord& p : r.pins) {
        put32(b, (p.output ? REG_PINFLAG_B_OUTPUT : 0) | (p.rendered ? REG_PINFLAG_B_RENDERER : 0) |
                     (p.zero ? REG_PINFLAG_B_ZERO : 0) | (p.many ? REG_PINFLAG_B_MANY : 0));
        put32(b, static_cast<uint32_t>(p.name.size()));
        // Each character takes four bytes, so the record does not depend on the width of wchar_t:
        // "Tee" costs 4 bytes of length plus 12 of text.
        for (wchar_t c : p.name) put32(b, static_cast<uint32_t>(c));
        put32(b, static_cast<uint32_t>(p.types.size()));
        for (const PinTypes& t : p.types) {
            putGuid(b, t.major);
            putGuid(b, t.sub);
        }
        put32(b, static_cast<uint32_t>(p.mediums.size()));
        for (const REGPINMEDIUM& m : p.mediums) {
            putGuid(b, m.clsMedium);
            put32(b, m.dw1);
            put32(b, m.dw2);
        }
        putGuid(b, p.category);
    }
    return b;
}

// Returns false for a bad header, an excessive count or a truncated record. By then r may already
// hold the merit and some pins, so the caller must discard it. Bytes after the last pin are
// ignored.
bool decode(const std::vector<BYTE>& b, FilterRecord* r) {
    // 12 is the tag, merit and pin count at 4 bytes each, which is also the full size of a record
    // with no pins.
    if (b.size() < 12 || std::memcmp(b.data(), "KFD1", 4) != 0) return false;
    Reader in{b, 4};
    r->merit = in.u32();
    uint32_t pins = in.u32();
    if (pins > kMaxItems) return false;
    // Once a read fails, later counts may come back as 0 and the ok tests end the loops; the
    // half-filled pin is still pushed, but the final return rejects the record.
    for (uint32_t i = 0; i < pins && in.ok; ++i) {
        FilterPinRecord p;
        uint32_t flags = in.u32();
        p.output = flags & REG_PINFLAG_B_OUTPUT;
        p.rendered = flags & REG_PINFLAG_B_RENDERER;
        p.zero = flags & REG_PINFLAG_B_ZERO;
        p.many = flags & REG_PINFLAG_B_MANY;
        uint32_t len = in.u32();
        if (len > 1024) return false;
        for (uint32_t c = 0; c < len && in.ok; ++c) p.name += static_cast<wchar_t>(in.u32());
        uint32_t types = in.u32();
        if (types > kMaxItems) return false;
        for (uint32_t t = 0; t < types && in.ok; ++t) {
            GUID major = in.guid();
            GUID sub = in.guid();
            p.types.push_back({major, sub});
        }
        uint32_t mediums = in.u32();
        if (mediums > kMaxItems) return false;
        for (uint32_t m = 0; m < mediums && in.ok; ++m) {
            REGPINMEDIUM md{};
            md.clsMedium = in.guid();
            md.dw1 = in.u32();
            md.dw2 = in.u32();
            p.mediums.push_back(md);
        }
        p.category = in.guid();
        r->pins.push_back(std::move(p));
    }
    return in.ok;
}

}  // namespace

HRESULT storeFilterRegistration(const FilterRecord& r) {
    std::string key = instanceKey(r.category) + "\\" + com::guidToString(r.clsid);
    HKEY h = nullptr;
    // Opens the key if it already exists, so registering the same CLSID again in a category
    // overwrites its values. Any failure here is reported as ERROR_CANTWRITE, whatever the
    // registry returned.
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(ERROR_CANTWRITE);
    std::string name = com::wideToUtf8(r.name), clsid = com::guidToString(r.clsid);
    std::vector<BYTE> data = encode(r);
    // The size includes the terminating NUL, as REG_SZ data requires. Each later write runs only
    // if the previous one succeeded, so s keeps the first error.
    LSTATUS s = RegSetValueExA(h, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                               static_cast<DWORD>(name.size() + 1));
    if (s == ERROR_SUCCESS)
        s = RegSetValueExA(h, "CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid.c_str()),
                           static_cast<DWORD>(clsid.size() + 1));
    if (s == ERROR_SUCCESS)
        s = RegSetValueExA(h, "FilterData", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(h);
    return s == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(s));
}

// Removes the filter's key with everything below it; a key that does not exist also gives false.
bool eraseFilterRegistration(const CLSID& category, const CLSID& clsid) {
    std::string key = instanceKey(category) + "\\" + com::guidToString(clsid);
    return RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str()) == ERROR_SUCCESS;
}

// A category whose key cannot be opened yields an empty list. Returned records carry the category
// as passed in, so GUID_NULL stays GUID_NULL.
std::vector<FilterRecord> storedFilterRegistrations(const CLSID& category) {
    std::vector<FilterRecord> out;
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, instanceKey(category).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return out;
    for (DWORD i = 0;; ++i) {
        char sub[256];
        // Reset on every pass because RegEnumKeyExA replaces it with the length of the name it
        // found.
        DWORD len = sizeof(sub);
        if (RegEnumKeyExA(h, i, sub, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        FilterRecord r;
        r.category = category;
        // The CLSID comes from the subkey's name, not from its CLSID value; names that do not
        // parse as a GUID are skipped.
        if (!com::stringToGuid(sub, &r.clsid)) continue;
        HKEY k = nullptr;
        if (RegOpenKeyExA(h, sub, 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
        char name[512] = {};
        // One byte is held back so the zeroed buffer stays terminated. A longer name fails the
        // query and leaves r.name empty, but the filter is still listed.
        DWORD type = 0, cb = sizeof(name) - 1;
        if (RegQueryValueExA(k, "FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(name), &cb) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            r.name = com::utf8ToWide(std::string(name, strnlen(name, sizeof(name))));
        std::vector<BYTE> data(64 * 1024);
        cb = static_cast<DWORD>(data.size());
        bool good = RegQueryValueExA(k, "FilterData", nullptr, &type, data.data(), &cb) == ERROR_SUCCESS &&
                    type == REG_BINARY;
        RegCloseKey(k);
        // Cut to the bytes actually read, so that decode sees a truncated record end instead of
        // reading the buffer's zero padding as fields.
        data.resize(good ? cb : 0);
        // A registration without our record still lists the filter (by name), with no pins.
        if (good && !decode(data, &r)) continue;
        out.push_back(std::move(r));
    }
    RegCloseKey(h);
    return out;
}

}  // namespace kivo::dshow

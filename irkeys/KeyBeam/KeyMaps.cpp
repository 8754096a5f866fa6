// The key-name table under its lock, and the C library's way of reading numbers with a 32-bit long.
#include "KeyMaps.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>

bool CKeyCodeTable::Lookup(const std::wstring& name, BYTE& vk) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = map_.find(name);
    if (it == map_.end()) return false;
    vk = it->second;
    return true;
}

void CKeyCodeTable::Replace(KbmKeyCodeMap map) {
    std::lock_guard<std::mutex> guard(lock_);
    map_.swap(map);
}

KbmKeyCodeMap CKeyCodeTable::Copy() const {
    std::lock_guard<std::mutex> guard(lock_);
    return map_;
}

int32_t KbmToInt32(const std::wstring& text) {
    errno = 0;
    long long v = std::wcstoll(text.c_str(), nullptr, 0);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t KbmToUInt32(const std::wstring& text) {
    const wchar_t* p = text.c_str();
    while (std::iswspace(*p)) ++p;
    bool negative = *p == L'-';
    if (*p == L'-' || *p == L'+') ++p;
    errno = 0;
    unsigned long long v = std::wcstoull(p, nullptr, 0);
    if (errno == ERANGE || v > UINT32_MAX) return UINT32_MAX;
    uint32_t u = static_cast<uint32_t>(v);
    return negative ? static_cast<uint32_t>(0u - u) : u;
}

std::wstring::size_type KbmSplit(const std::wstring& text, wchar_t sep, std::vector<std::wstring>& pieces) {
    pieces.clear();
    std::wstring::size_type start = 0;
    while (start <= text.size()) {
        std::wstring::size_type end = text.find(sep, start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces.size();
}

std::wstring KbmUpper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

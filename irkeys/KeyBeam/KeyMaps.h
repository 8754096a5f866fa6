// The name maps of the key conversion, the key-name table the executive reads, and their text readers.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win/types.h"

// Ordered by plain code-unit comparison, so upper and lower case differ.
using KbmStringMap = std::map<std::wstring, std::wstring>;
using KbmKeyCodeMap = std::map<std::wstring, BYTE>;

// The key names of KEYCODE.xml; replaced whole on a data reload while the executive may read it.
class CKeyCodeTable {
  public:
    bool Lookup(const std::wstring& name, BYTE& vk) const;
    void Replace(KbmKeyCodeMap map);
    KbmKeyCodeMap Copy() const;

  private:
    mutable std::mutex lock_;
    KbmKeyCodeMap map_;
};

// Text read with an automatic base ("0x" hexadecimal, leading 0 octal, else decimal; leading white
// space skipped, reading stops at the first character that does not fit), as the C library reads a
// 32-bit long: signed values saturate at the 32-bit limits, unsigned ones at 0xFFFFFFFF.
int32_t KbmToInt32(const std::wstring& text);
uint32_t KbmToUInt32(const std::wstring& text);

// Splits at sep, leaving out empty pieces; the number of pieces.
std::wstring::size_type KbmSplit(const std::wstring& text, wchar_t sep, std::vector<std::wstring>& pieces);
// Upper case, as scheme names are held.
std::wstring KbmUpper(std::wstring text);

// Windows wide printf conventions over glibc, and the bound of the buffer.
#include "trace/WideFormat.h"

#include <gtest/gtest.h>

#include <string>

using kivo::irtrace::formatWideArgs;
using kivo::irtrace::toHostWideFormat;

// In Windows wide formats %s takes a wide string and %S a narrow one, while glibc reads %s as
// narrow in both families, so the length marks must be rewritten. Flags, width and precision stay
// as they are. %n is dropped, since it would write through an argument.
TEST(WideFormat, MapsWindowsConversionsToTheHostOnes) {
    struct Case {
        const wchar_t* windows;
        const wchar_t* host;
    } cases[] = {
        {L"%s", L"%ls"},
        {L"%10s", L"%10ls"},
        {L"%-4.2s", L"%-4.2ls"},
        {L"%S", L"%s"},
        {L"%hs", L"%s"},
        {L"%ls", L"%ls"},
        {L"%ws", L"%ls"},
        {L"%c", L"%lc"},
        {L"%C", L"%c"},
        {L"%hc", L"%c"},
        {L"%I64d", L"%lld"},
        {L"%I64x", L"%llx"},
        {L"%I32u", L"%u"},
        {L"%Iu", L"%zu"},
        {L"%%s", L"%%s"},
        {L"100%% %d", L"100%% %d"},
        {L"0x%08x", L"0x%08x"},
        {L"%n", L""},
        {L"trailing %", L"trailing %"},
    };
    // The number shown on a failure is the length of the Windows pattern, which helps to find the
    // row.
    for (const Case& c : cases)
        EXPECT_EQ(toHostWideFormat(c.windows), c.host) << std::wstring(c.windows).size();
}

TEST(WideFormat, FormatsWideAndNarrowArguments) {
    wchar_t buf[64];
    // 1LL << 40 is 1099511627776, too large for 32 bits, so a lost %I64d length would show.
    size_t n = formatWideArgs(buf, 64, L"%s|%hs|%S|%c|%I64d|0x%x", L"wide", "narrow", "upper", L'W',
                              1LL << 40, 255u);
    EXPECT_EQ(std::wstring(buf), L"wide|narrow|upper|W|1099511627776|0xff");
    EXPECT_EQ(n, std::wstring(buf).size());
}

TEST(WideFormat, CutsTextAtTheBufferAndTerminatesIt) {
    wchar_t buf[8];
    std::wstring longText(100, L'x');
    size_t n = formatWideArgs(buf, 8, L"%s", longText.c_str());
    // The result counts the characters stored, without the zero: 7 in a buffer of 8, not the 100
    // asked for.
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(std::wstring(buf), L"xxxxxxx");
    // A buffer of one character has room for the zero alone.
    EXPECT_EQ(formatWideArgs(buf, 1, L"%s", L"abc"), 0u);
    EXPECT_EQ(buf[0], L'\0');
}

// Tests of the UTF-8 / wide conversions and the ANSI string functions.
#include "win/strings.h"

#include <gtest/gtest.h>

#include <string>

#include "win/error.h"

namespace {

// Checks the conversions between UTF-8, wchar_t and UTF-16 and the ANSI string functions against
// exact results. The conversion tests share a pattern: a call with no output buffer gives the
// needed size, a second call fills a buffer of that size, and a deliberately short buffer or bad
// argument must return 0 and set a specific last error. Wide text here holds one code point per
// wchar_t, while the char16_t functions use surrogate pairs, so the expected lengths differ
// between them. The last test covers case mapping, comparison and bounded copies, with non-ASCII
// letters wherever bytes and characters could be confused.
TEST(Strings, MultiByteToWideCharSizesAndTerminator) {
    // The literal is split before the "e" because a hex escape takes in all the hex digits that
    // follow it, and "e" is one.
    const char* text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x93\xBA";  // Grüße € 📺
    // CP_ACP is used for the size and CP_UTF8 for the conversion, and both must agree: the ANSI
    // code page is treated as UTF-8. An input length of -1 means the text runs to its terminator,
    // which is then counted.
    int need = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    ASSERT_EQ(need, 10);  // 9 characters and the terminator
    // The filler 'x' makes a terminator that was not written visible in the comparison below.
    std::wstring out(static_cast<size_t>(need), L'x');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), need), need);
    EXPECT_EQ(out, std::wstring(L"Gr\u00FC\u00DFe \u20AC \U0001F4FA") + L'\0');

    // A counted input does not include a terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 2, nullptr, 0), 2);

    wchar_t small[4];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, small, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    SetLastError(0);
    // A length of 0 is an error and not an empty conversion; only -1 asks for the length to be
    // found.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 0, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The last error is not cleared between these checks. It need not be, because each expected
    // code differs from the one before it and a stale value would fail.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, text, -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    EXPECT_EQ(MultiByteToWideChar(932, 0, text, -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Strings, InvalidUtf8IsReplacedOrRefused) {
    // The expected text has one U+FFFD for each byte that cannot be decoded, not one per broken
    // sequence: the cut two-byte tail gives two and the four bytes above the Unicode range give
    // four.
    struct Case {
        const char* bytes;
        const wchar_t* replaced;
    } cases[] = {
        {"a\xFF"
         "b",
         L"a\uFFFDb"},                                      // never valid
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                      // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"x\xE2\x82", L"x\uFFFD\uFFFD"},                    // cut sequence
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        wchar_t buf[16] = {};
        int n = MultiByteToWideChar(CP_UTF8, 0, c.bytes, -1, buf, 16);
        EXPECT_EQ(std::wstring(buf), c.replaced);
        // The count includes the terminator: "x" with two replacements is 3 characters, so 4 is
        // returned.
        EXPECT_EQ(n, static_cast<int>(std::wstring(c.replaced).size()) + 1);
        SetLastError(0);
        // With this flag the same bytes make the whole call fail where they were replaced before.
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes, -1, buf, 16), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        // toWide has no way to report an error here and follows the replacing behaviour.
        EXPECT_EQ(kivo::win::toWide(c.bytes), c.replaced);
    }
}

TEST(Strings, WideCharToMultiByte) {
    const wchar_t* text = L"Kan\u00E4l \U0001F4FA";
    int need = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(need, 12);  // K a n ä(2) l space 📺(4) terminator
    // The ASSERT above protects this array: need is passed as its size, so a value over 12 must
    // end the test before the conversion runs.
    char buf[12];
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, need, nullptr, nullptr), need);
    EXPECT_STREQ(buf, "Kan\xC3\xA4l \xF0\x9F\x93\xBA");
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, buf, 5, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // A UTF-16 surrogate pair held in two wchar_t is joined; a lone one is invalid.
    const wchar_t pair[] = {0xD83D, 0xDCFA, 0};
    // The pair combines as 0x10000 + (0x3D << 10) + 0xFA = 0x1F4FA and comes out as one four-byte
    // sequence, not two three-byte ones.
    EXPECT_EQ(kivo::win::toUtf8(pair), "\xF0\x9F\x93\xBA");
    const wchar_t lone[] = {L'a', 0xDC00, 0};
    // The lone surrogate turns into U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(kivo::win::toUtf8(lone), "a\xEF\xBF\xBD");
    SetLastError(0);
    // The strict check applies to a sizing call too, although nothing would be written.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    // The default character is refused for UTF-8 and used for the ANSI code page.
    BOOL used = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, buf, 12, "?", &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The result is 'a', '?' and the terminator, so 3 bytes, and the flag reports that a
    // substitution took place.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, buf, 12, "?", &used), 3);
    EXPECT_STREQ(buf, "a?");
    EXPECT_TRUE(used);
}

TEST(Strings, Utf16RoundTrip) {
    std::string text = "Tuner \xE2\x84\xA2 \xF0\x9F\x93\xBA";
    std::u16string u = kivo::win::utf8ToUtf16(text);
    EXPECT_EQ(u, u"Tuner \u2122 \U0001F4FA");
    // "Tuner " is 6 units, the trade mark sign 1, the space 1 and the last character a surrogate
    // pair of 2, which makes 10.
    EXPECT_EQ(u.size(), 10u);
    EXPECT_EQ(kivo::win::utf16ToUtf8(u), text);
    EXPECT_EQ(kivo::win::toUtf8(kivo::win::toWide(text)), text);
}

TEST(Strings, AnsiCaseAndCopies) {
    char text[] = "kivo Ger\xC3\xA4t \xC3\xBF ok_1";
    // The text is changed in place and the same pointer comes back. This works because both
    // accented letters keep their two-byte length, even C3 BF, whose capital is C5 B8.
    EXPECT_EQ(CharUpperA(text), text);
    EXPECT_STREQ(text, "KIVO GER\xC3\x84T \xC5\xB8 OK_1");
    CharLowerA(text);
    EXPECT_STREQ(text, "kivo ger\xC3\xA4t \xC3\xBF ok_1");
    char part[] = "abcdef";
    EXPECT_EQ(CharUpperBuffA(part, 3), 3u);
    EXPECT_STREQ(part, "ABCdef");
    // A pointer value below 0x10000 is one character.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>('q')))),
              static_cast<uintptr_t>('Q'));
    // upperAscii leaves bytes outside a to z alone, while upperAnsi also maps the accented letter.
    EXPECT_EQ(kivo::win::upperAscii("a\xC3\xA4z"), "A\xC3\xA4Z");
    EXPECT_EQ(kivo::win::upperAnsi("a\xC3\xA4z"), "A\xC3\x84Z");
    EXPECT_TRUE(kivo::win::equalsNoCase("KIVO Devices", "Kivo DEVICES"));
    EXPECT_FALSE(kivo::win::equalsNoCase("Kivo", "Kiva"));

    EXPECT_EQ(lstrcmpiA("KIVO Devices", "kivo devices"), 0);
    EXPECT_EQ(lstrcmpiA("Ger\xC3\x84T", "ger\xC3\xA4t"), 0);
    // Without case, 'c' sorts before 'D'. A plain byte comparison would answer the opposite, since
    // 'a' is greater than 'A'.
    EXPECT_LT(lstrcmpiA("abc", "ABD"), 0);
    EXPECT_GT(lstrcmpiA("abcd", "ABC"), 0);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenW(L"abc"), 3);

    char buf[5];
    // The size counts the terminator, so 5 leaves room for four characters.
    lstrcpynA(buf, "abcdefgh", 5);
    EXPECT_STREQ(buf, "abcd");
    lstrcpynA(buf, "ab", 5);
    EXPECT_STREQ(buf, "ab");
    lstrcpyA(buf, "xy");
    // Neither lstrcpyA nor lstrcatA is told the buffer size; "xyz" and its terminator take 4 of
    // the 5 bytes.
    lstrcatA(buf, "z");
    EXPECT_STREQ(buf, "xyz");
}

}  // namespace

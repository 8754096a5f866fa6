// GUID text forms: parsing and formatting, checked against Python's uuid module.
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "ComTest.h"
#include "kivotest/TestEnv.h"

namespace {

// Checks the conversion between GUID values and their braced text, through the COM functions and
// the kivo::com helpers. One sample value is the expected result of the parsing and formatting
// tests. The last test compares with a second implementation in both directions: GUIDs are written
// as text and hex bytes for a Python script, which verifies them and writes a set of its own to be
// parsed here. The hex bytes let the two sides compare memory layout and not only text.
KIVO_DEFINE_GUID_TEXT(kSample, "{B9025E87-0DE6-4A1F-8C3D-5E4F60718293}");
// Needs the text to be parsed at compile time: the first group becomes Data1 and the last two
// digits, 93, become Data4[7].
static_assert(kSample.Data1 == 0xB9025E87 && kSample.Data2 == 0x0DE6 && kSample.Data4[7] == 0x93);

// Walks the value in memory order. On a little-endian machine the sample's Data1, 0xB9025E87,
// comes out as "875e02b9", the order that Python's bytes_le uses.
std::string hexBytes(const GUID& g) {
    const auto* p = reinterpret_cast<const unsigned char*>(&g);
    std::string out;
    // Two hex digits and the terminator.
    char buf[3];
    for (size_t i = 0; i < sizeof(GUID); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
    }
    return out;
}

// Holds two results because CLSIDFromString and IIDFromString report the same bad text with
// different codes.
struct TextCase {
    const wchar_t* text;
    HRESULT clsidResult;
    HRESULT iidResult;
};

TEST(GuidTest, BracedTextParsesWithoutRegardToCaseAndBadTextIsRefused) {
    const TextCase cases[] = {
        {L"{B9025E87-0DE6-4A1F-8C3D-5E4F60718293}", S_OK, S_OK},
        {L"{b9025e87-0de6-4a1f-8c3d-5e4f60718293}", S_OK, S_OK},
        {L"{B9025e87-0De6-4a1F-8c3D-5E4f60718293}", S_OK, S_OK},
        {L"B9025E87-0DE6-4A1F-8C3D-5E4F60718293", CO_E_CLASSSTRING, E_INVALIDARG},     // no braces
        {L"{B9025E87-0DE6-4A1F-8C3D-5E4F6071829}", CO_E_CLASSSTRING, E_INVALIDARG},    // too short
        {L"{B9025E87-0DE6-4A1F-8C3D-5E4F607182933}", CO_E_CLASSSTRING, E_INVALIDARG},  // too long
        {L"{B9025E87-0DE6-4A1F-8C3D-5E4F6071829G}", CO_E_CLASSSTRING, E_INVALIDARG},   // not hex
        {L"{B9025E87_0DE6-4A1F-8C3D-5E4F60718293}", CO_E_CLASSSTRING, E_INVALIDARG},   // bad separator
        {L"{B9025E870-DE6-4A1F-8C3D-5E4F60718293}", CO_E_CLASSSTRING, E_INVALIDARG},   // shifted dash
        {L"(B9025E87-0DE6-4A1F-8C3D-5E4F60718293)", CO_E_CLASSSTRING, E_INVALIDARG},
        {L"{ 9025E87-0DE6-4A1F-8C3D-5E4F60718293}", CO_E_CLASSSTRING, E_INVALIDARG},
        {L"", CO_E_CLASSSTRING, E_INVALIDARG},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(kivo::com::wideToUtf8(c.text));
        // Preset to a value other than GUID_NULL, so the refused cases prove that the output is
        // cleared and not just left alone.
        CLSID clsid = kSample;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.clsidResult);
        EXPECT_EQ(clsid, c.clsidResult == S_OK ? kSample : GUID_NULL);
        IID iid = kSample;
        EXPECT_EQ(IIDFromString(c.text, &iid), c.iidResult);
        EXPECT_EQ(iid, c.iidResult == S_OK ? kSample : GUID_NULL);
        GUID g{};
        EXPECT_EQ(kivo::com::stringToGuid(kivo::com::wideToUtf8(c.text), &g), c.clsidResult == S_OK);
    }
    // A null text is an invalid argument, unlike the empty text above, which is a malformed class
    // string.
    EXPECT_EQ(CLSIDFromString(nullptr, nullptr), E_INVALIDARG);
}

TEST(GuidTest, FormatsUpperCaseBracedThirtyEightCharacters) {
    wchar_t buf[39];
    EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);  // no room for the terminator
    // The returned count includes the terminator: 38 characters and one more.
    ASSERT_EQ(StringFromGUID2(kSample, buf, 39), 39);
    EXPECT_STREQ(buf, L"{B9025E87-0DE6-4A1F-8C3D-5E4F60718293}");
    LPOLESTR text = nullptr;
    // The text is allocated for the caller, hence the CoTaskMemFree below.
    ASSERT_EQ(StringFromCLSID(GUID_NULL, &text), S_OK);
    EXPECT_STREQ(text, L"{00000000-0000-0000-0000-000000000000}");
    CoTaskMemFree(text);
    EXPECT_EQ(kivo::com::guidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    // The repeated sample collapses, so four entries make three; this needs both the hash and the
    // equality of GUID.
    std::unordered_set<GUID> set{kSample, GUID_NULL, IID_IUnknown, kSample};
    EXPECT_EQ(set.size(), 3u);
}

// Our text and memory layout agree with Python's uuid (str() and bytes_le) both ways.
TEST(GuidTest, AgreesWithPythonUuidBothWays) {
    const std::string dir = kivo::test::freshDir("guid");
    {
        // The enclosing block closes the file before the script opens it, so no line is left in
        // the buffer.
        std::ofstream out(dir + "/ours.txt");
        // The third word tells the script whether to demand a version 4 UUID: it does so for
        // "random" lines and not for this one.
        out << kivo::com::guidToString(kSample) << " " << hexBytes(kSample) << " fixed\n";
        for (int i = 0; i < 200; ++i) {
            GUID g;
            ASSERT_EQ(CoCreateGuid(&g), S_OK);
            out << kivo::com::guidToString(g) << " " << hexBytes(g) << " random\n";
        }
    }
    // The exit code is the number of mismatches, so 0 is the only pass. The script's own UUIDs
    // alternate between lower and upper case, which makes the parser meet both.
    const std::string script =
        "import uuid,sys\n"
        "bad=0\n"
        "for line in open(sys.argv[1]):\n"
        "  text,raw,kind=line.split()\n"
        "  u=uuid.UUID(text)\n"
        "  if '{'+str(u).upper()+'}'!=text or u.bytes_le.hex()!=raw: bad+=1\n"
        "  if kind=='random' and (u.version!=4 or u.variant!=uuid.RFC_4122): bad+=1\n"
        "out=open(sys.argv[2],'w')\n"
        "for i in range(200):\n"
        "  u=uuid.uuid4()\n"
        "  t=str(u)\n"
        "  t=t.upper() if i%2 else t\n"
        "  out.write('{'+t+'} '+u.bytes_le.hex()+'\\n')\n"
        "sys.exit(bad)\n";
    kivo::test::writeFile(dir + "/check.py", script);
    ASSERT_EQ(kivo::test::runCommand(std::string(KIVO_PYTHON3) + " " + dir + "/check.py " + dir +
                                     "/ours.txt " + dir + "/theirs.txt"),
              0);
    std::ifstream in(dir + "/theirs.txt");
    std::string text, raw;
    int n = 0;
    while (in >> text >> raw) {
        GUID g{};
        ASSERT_TRUE(kivo::com::stringToGuid(text, &g)) << text;
        EXPECT_EQ(hexBytes(g), raw) << text;
        ++n;
    }
    // Without this count a missing or short file would pass, as the loop would have little or
    // nothing to compare.
    EXPECT_EQ(n, 200);
}

}  // namespace

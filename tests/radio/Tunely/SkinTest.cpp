// The player's skin: the layout file as the DOM parser reads it (cases, limits, bad files), the
// LED panel's texts, the step guard, and regions made from skin bitmaps (also 8-bit ones).
#include <gtest/gtest.h>

#include <objbase.h>

#include <fstream>
#include <string>

#include "PlayerDlg.h"
#include "Skin.h"
#include "TunelyTrace.h"
#include "kivotest/TestEnv.h"
#include "win/msgbox.h"

namespace tunely_test {
namespace {

// These tests feed small generated files to the skin code and compare what it keeps. The layout
// tests write an XML string to a fresh directory, load it into a new CSkinLayout and look at its
// items and at the message boxes raised. The region test does the same with bitmaps built byte by
// byte, so the expected outline is known exactly. The LED text checks call static functions and
// need no set-up.
class SkinLayoutFile : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        TunelyTraceInit(nullptr);
        // The message box log outlives a single test, so it is emptied before anything is counted.
        kivo::win::testing::resetMessageBoxes();
        dir = kivo::test::freshDir("skin");
    }
    // Tear-down runs in the reverse order of SetUp: tracing ends first and COM last.
    void TearDown() override {
        TraceUninit();
        CoUninitialize();
    }
    void load(CSkinLayout& layout, const std::string& xml) {
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before Load opens it.
        std::ofstream(dir + "/layout.xml") << xml;
        layout.Load(std::wstring(dir.begin(), dir.end()), L"layout.xml");
    }
    // The default head has both a name and an image; a test passes its own head to leave one out.
    static std::string panel(const std::string& items, const std::string& head = "name=\"p\" img=\"back.bmp\"") {
        return "<?xml version=\"1.0\"?><KbmUI><PANEL " + head + ">" + items + "</PANEL></KbmUI>";
    }
    std::string dir;
};

TEST_F(SkinLayoutFile, ItemAttributesAreReadByTheirRules) {
    // An unknown type falls back to a button, a number is read up to its first non-digit ("12px"
    // gives 12, "abc" gives 0), and a colour is hexadecimal with or without 0x. The name of 25
    // letters, A to Y, is cut to 19 and ends at S.
    struct Case {
        std::string attrs;
        int type;
        DWORD x, transparent;
        std::wstring name;
    } cases[] = {
        {"type=\"button_l\"", SKIN_BUTTON_L, 0, 0, L""},
        {"TYPE=\"Slider\"", SKIN_BUTTON, 0, 0, L""},
        {"type=\"PICTURE\" pos.x=\"12px\"", SKIN_PICTURE, 12, 0, L""},
        {"pos.x=\"abc\" transparent=\"FF00FF\"", SKIN_BUTTON, 0, 0xFF00FF, L""},
        {"transparent=\"0xff00ff\" odd=\"1\"", SKIN_BUTTON, 0, 0xFF00FF, L""},
        {"transparent=\"0\" name=\"ABCDEFGHIJKLMNOPQRSTUVWXY\"", SKIN_BUTTON, 0, 0, L"ABCDEFGHIJKLMNOPQRS"},
    };
    for (const Case& c : cases) {
        CSkinLayout layout;
        load(layout, panel("<ITEM " + c.attrs + "/>"));
        ASSERT_EQ(1u, layout.m_Items.size()) << c.attrs;
        EXPECT_EQ(c.type, layout.m_Items[0].type) << c.attrs;
        EXPECT_EQ(c.x, layout.m_Items[0].x) << c.attrs;
        EXPECT_EQ(c.transparent, layout.m_Items[0].transparent) << c.attrs;
        EXPECT_EQ(c.name, layout.m_Items[0].name) << c.attrs;
    }
}

TEST_F(SkinLayoutFile, OnlyTheFirstPanelsItemsCountAndPathsStayInTheSkin) {
    CSkinLayout layout;
    load(layout, "<KbmUI><ITEM name=\"OUT\"/><PANEL name=\"a\" img=\"back.bmp\"><ITEM img=\"a.bmp\"/>"
                 "<x/><ITEM img=\"../../etc/b.bmp\"><ITEM name=\"NESTED\"/></ITEM><ITEM img=\"/abs.bmp\"/></PANEL>"
                 "<PANEL name=\"b\" img=\"c.bmp\"><ITEM/></PANEL></KbmUI>");
    // Three items remain: the one outside the panel, the nested one and the one in the second
    // panel do not count. Items whose image path is absolute or climbs out with ".." stay in the
    // list but lose their image.
    ASSERT_EQ(3u, layout.m_Items.size());
    const std::wstring wdir(dir.begin(), dir.end());
    EXPECT_EQ(wdir + L"\\a.bmp", layout.m_Items[0].img);
    EXPECT_EQ(std::wstring(), layout.m_Items[1].img);
    EXPECT_EQ(std::wstring(), layout.m_Items[2].img);
    EXPECT_EQ(wdir + L"\\back.bmp", layout.m_szPanelImage);
    EXPECT_EQ(std::wstring(L"a"), layout.m_szPanelName);
}

TEST_F(SkinLayoutFile, BadFilesGiveNoItems) {
    const std::string long300(300, 'x');
    struct Case {
        std::string xml;
        // Only XML that cannot be parsed raises the box. Well-formed files with the wrong root, no
        // panel or a panel without an image are dropped silently.
        bool box;  // the parse-error box
    } cases[] = {
        {"<KbmUI><PANEL name=\"p\" img=\"b\"><ITEM/>", true},
        {"<Other><PANEL name=\"p\" img=\"b\"><ITEM/></PANEL></Other>", false},
        {"<KbmUI><ITEM/></KbmUI>", false},
        {panel("<ITEM/>", "name=\"p\""), false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the count below belongs to this file alone.
        kivo::win::testing::resetMessageBoxes();
        CSkinLayout layout;
        load(layout, c.xml);
        EXPECT_TRUE(layout.m_Items.empty()) << c.xml;
        EXPECT_EQ(c.box ? 1u : 0u, kivo::win::testing::messageBoxLog().size()) << c.xml;
    }
    CSkinLayout missing;
    missing.Load(L"/nonexistent-skin", L"layout.xml");
    EXPECT_TRUE(missing.m_Items.empty());

    CSkinLayout longValues;
    load(longValues, panel("<ITEM name=\"" + long300 + "\" tip=\"" + long300 + "\" img=\"" + long300 + "\"/>"));
    ASSERT_EQ(1u, longValues.m_Items.size());
    // Values of 300 characters are shortened to fit rather than causing the item to be dropped.
    EXPECT_EQ(19u, std::wstring(longValues.m_Items[0].name).size());
    EXPECT_EQ(59u, std::wstring(longValues.m_Items[0].tip).size());
    EXPECT_EQ(259u, std::wstring(longValues.m_Items[0].img).size());

    std::string many;
    for (int i = 0; i < 5000; ++i) many += "<ITEM name=\"N" + std::to_string(i) + "\"/>";
    CSkinLayout big;
    load(big, panel(many));
    // The number of items has no small fixed limit, and the last one being N4999 shows that file
    // order is kept.
    ASSERT_EQ(5000u, big.m_Items.size());
    EXPECT_EQ(std::wstring(L"N4999"), big.m_Items.back().name);
}

TEST(LedPanelTexts, FrequencyEntryAndTime) {
    EXPECT_EQ("100.70", CBmpLedPanel::FormatFrequency(100700000));
    // Frequencies below 100 MHz get a leading space, so both texts are six characters wide.
    EXPECT_EQ(" 87.50", CBmpLedPanel::FormatFrequency(87500000));
    // The second argument is the number of digits still to be typed out of five, the last two
    // being decimals: 105 with 2 left shows "105." and 10520 with none left shows "105.20". With
    // nothing typed, the third argument is shown.
    EXPECT_EQ(" 10", CBmpLedPanel::FormatEntry(10, 3, "x"));
    EXPECT_EQ("105.", CBmpLedPanel::FormatEntry(105, 2, "x"));
    EXPECT_EQ("105.2", CBmpLedPanel::FormatEntry(1052, 1, "x"));
    EXPECT_EQ("105.20", CBmpLedPanel::FormatEntry(10520, 0, "x"));
    EXPECT_EQ("1", CBmpLedPanel::FormatEntry(1, 4, "x"));
    EXPECT_EQ("x", CBmpLedPanel::FormatEntry(0, 4, "x"));
    // 3600 + 120 + 5 seconds is 01:02:05; the extra 999 ms are dropped, not rounded up.
    EXPECT_EQ("01:02:05", CBmpLedPanel::FormatTime((3600 + 120 + 5) * 1000 + 999));
    // A step of 0 is replaced by 50000 Hz, while a real step passes through unchanged.
    EXPECT_EQ(50000u, EffectiveStep(0));
    EXPECT_EQ(100000u, EffectiveStep(100000));
}

// A bottom-up BMP of w × h pixels at 8 or 24 bits: green (the key) but for a red box at (1,1)-(3,2).
std::string bmp(int w, int h, int bits) {
    // BMP rows are padded to a multiple of 4 bytes: 7 pixels take 21 bytes at 24 bits and become
    // 24, or 7 bytes at 8 bits and become 8. Only the 8-bit form has a palette, 256 entries of 4
    // bytes.
    const int stride = ((w * bits / 8) + 3) & ~3, palette = bits == 8 ? 256 * 4 : 0;
    // The 14-byte file header and the 40-byte info header make 54. A 7 × 5 image at 24 bits is
    // thus 54 + 24 * 5 = 174 bytes.
    const int offset = 54 + palette, size = offset + stride * h;
    std::string f(static_cast<size_t>(size), '\0');
    // Writes the low n bytes of v, lowest first, as BMP fields are little-endian.
    auto put = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[static_cast<size_t>(at + i)] = static_cast<char>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, static_cast<uint32_t>(size), 4);
    put(10, static_cast<uint32_t>(offset), 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, static_cast<uint32_t>(bits), 2);
    if (bits == 8) {
        // Palette entries and 24-bit pixels are stored blue, green, red. Written lowest byte
        // first, 0x00FF00 sets the green byte and 0xFF0000 the red one.
        put(54, 0x0000FF00, 4);  // index 0 green
        put(58, 0x00FF0000, 4);  // index 1 red
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The first row in the file is the bottom one, so y is flipped to count from the top:
            // with h = 5, y = 4 is top row 0.
            const int top = h - 1 - y;
            const bool box = x >= 1 && x <= 3 && top >= 1 && top <= 2;
            const int at = offset + y * stride + x * bits / 8;
            if (bits == 8)
                put(at, box ? 1 : 0, 1);
            else
                put(at, box ? 0xFF0000 : 0x00FF00, 3);
        }
    return f;
}

TEST(SkinImageRegion, CoversTheOpaquePixelsAtEveryDepth) {
    for (int bits : {24, 8}) {
        const std::string path = kivo::test::freshDir("img") + "/b.bmp";
        std::ofstream(path, std::ios::binary) << bmp(7, 5, bits);
        CSkinImage image;
        ASSERT_TRUE(image.LoadSkin(std::wstring(path.begin(), path.end()))) << bits;
        // The 8-bit file must have been converted while loading, since the loaded image reports at
        // least 24 bits.
        EXPECT_GE(image.GetBPP(), 24);
        HRGN region = image.CreateRegion(SKIN_KEY_COLOUR);
        ASSERT_NE(nullptr, region) << bits;
        RECT box{};
        GetRgnBox(region, &box);
        EXPECT_EQ(1, box.left);
        EXPECT_EQ(1, box.top);
        // The right and bottom edges of a region are exclusive, so a box whose last pixel is (3,2)
        // ends at 4 and 3.
        EXPECT_EQ(4, box.right);
        EXPECT_EQ(3, box.bottom);
        EXPECT_TRUE(PtInRegion(region, 2, 2));
        EXPECT_FALSE(PtInRegion(region, 0, 0));
        // The region belongs to the caller and has to be deleted.
        DeleteObject(region);
    }
    CSkinImage truncated;
    const std::string path = kivo::test::freshDir("img") + "/t.bmp";
    // 60 of 174 bytes leaves both headers whole but only 6 bytes of pixels, so the load has to
    // fail on the missing data and not on a bad header.
    std::ofstream(path, std::ios::binary) << bmp(7, 5, 24).substr(0, 60);
    EXPECT_FALSE(truncated.LoadSkin(std::wstring(path.begin(), path.end())));
    EXPECT_FALSE(truncated.LoadSkin(L""));
}

}  // namespace
}  // namespace tunely_test

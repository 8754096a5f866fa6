// Skinned controls: bitmap lists, glyph choice of bitmap buttons, LED panels and gauges.
#include <gtest/gtest.h>

#include "GuiTestUtil.h"
#include "gui/testing.h"
#include "vcl.h"

namespace gt = kivo::gui::testing;

namespace {

// Resizes the caller's bitmap to a row of 10 by 8 pixel cells, one for each colour from left to
// right, and returns the same pointer so that the call fits inside list.Add. Two colours give a
// width of 20, with the second colour at x 10 to 19.
TBitmap* strip(TBitmap* b, std::initializer_list<TColor> colours) {
    b->setPixelFormat(pf24bit);
    b->SetSize(10 * static_cast<int>(colours.size()), 8);
    int x = 0;
    for (TColor c : colours) {
        b->Canvas()->Brush()->setColor(c);
        b->Canvas()->FillRect(Rect(x, 0, x + 10, 8));
        x += 10;
    }
    return b;
}

TEST(SkinBitmapList, SavesAndLoadsItsBitmapsAndRefusesABrokenFile) {
    std::string dir = kivo::test::freshDir("bml");
    TMMBitmapList list(nullptr);
    TBitmap a, b;
    list.Add(strip(&a, {clRed, clLime}));
    list.Add(strip(&b, {clBlue}));
    list.SaveToFile(dir + "/skin.bml");
    TMMBitmapList back(nullptr);
    back.LoadFromFile(dir + "/skin.bml");
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(0)->Width(), 20);
    // Column 15 lies in the second cell, so lime shows that the order of the cells survived the
    // round trip.
    EXPECT_EQ(back.Items(0)->Canvas()->Pixels(15, 3), clLime);
    EXPECT_EQ(back.Items(1)->Canvas()->Pixels(5, 3), clBlue);
    EXPECT_THROW(back.Items(2), EListError);
    std::string bytes = kivo::test::readFile(dir + "/skin.bml");
    // The length 12 is given because the text holds zero bytes, which would otherwise end it
    // early. After eight letters comes the count 2 in four bytes, lowest first.
    EXPECT_EQ(bytes.substr(0, 12), std::string("KIVOBML1\x02\0\0\0", 12));
    // The cut leaves the header and its count of 2 whole, so the load has to notice that the data
    // behind it runs short.
    kivo::test::writeFile(dir + "/cut.bml", bytes.substr(0, bytes.size() - 30));
    EXPECT_THROW(back.LoadFromFile(dir + "/cut.bml"), EInvalidGraphic);
    // A count that claims more bitmaps than the file holds.
    std::string lying = bytes;
    // Byte 8 is the lowest byte of the count, right after the eight letters.
    lying[8] = 3;
    kivo::test::writeFile(dir + "/lying.bml", lying);
    EXPECT_THROW(back.LoadFromFile(dir + "/lying.bml"), EInvalidGraphic);
    EXPECT_EQ(back.Count(), 2);  // a failed load keeps what was there
}

TEST(SkinButtons, TheGlyphFollowsTheStateAndTheHandlersChoice) {
    gt::install();
    auto* f = new TForm(Application);
    f->setName("Skin2");
    f->setBorderStyle(bsNone);
    f->SetBounds(0, 0, 60, 40);
    auto* list = new TMMBitmapList(f);
    TBitmap glyphs;
    list->Add(strip(&glyphs, {clRed, clGray, clBlue}));
    auto* btn = new TMMBitmapButton(f);
    btn->setName("Play");
    btn->setParent(f);
    btn->setBitmapList(list);
    btn->setBitmapIndex(0);
    btn->setNumGlyphs(3);
    btn->setAutoSize(true);
    btn->SetBounds(5, 5, btn->Width(), btn->Height());
    // The strip is 30 pixels wide and holds 3 glyphs, so the automatic size is the width of one
    // glyph, 10.
    EXPECT_EQ(btn->Width(), 10);
    int clicks = 0;
    btn->OnClick = [&](TObject*) { ++clicks; };
    f->Show();
    EXPECT_EQ(btn->GlyphIndex(), 0);
    gt::mouse("Skin2/Play", gt::MouseAction::Down, 3, 3);
    EXPECT_EQ(btn->GlyphIndex(), 2);
    gt::mouse("Skin2/Play", gt::MouseAction::Up, 3, 3);
    EXPECT_EQ(clicks, 1);
    // The index comes in by reference, so the handler can replace the button's own choice. It does
    // so only while the button is up.
    btn->OnGetGlyphIndex = [](TObject*, bool down, int& index) {
        if (!down) index = 1;
    };
    EXPECT_EQ(btn->GlyphIndex(), 1);
    std::string shot = kivo::test::freshDir("skin") + "/b.png";
    ASSERT_TRUE(gt::screenshot("Skin2", shot));
    guitest::Rgb img = guitest::decodeWithFfmpeg(shot);
    ASSERT_EQ(img.width, 60);
    // The button stands at 5, 5, so form pixel 9, 8 is its pixel 4, 3, inside the glyph; gray is
    // the cell at index 1.
    EXPECT_EQ(img.at(9, 8), static_cast<uint32_t>(clGray));
    delete f;
}

TEST(SkinPanels, LedDigitsAndGaugeFillFollowTheirValues) {
    TMMLEDPanel led(nullptr);
    struct Case {
        int value;
        const char* text;
    };
    // A value outside the range shows the nearer end of it: 1200 gives 999 and -5 gives 000.
    const Case cases[] = {{7, "007"}, {123, "123"}, {1200, "999"}, {-5, "000"}};
    for (const auto& c : cases) {
        led.setValue(c.value);
        EXPECT_EQ(led.DisplayText(), c.text) << c.value;
    }
    led.setMinValue(-50);
    led.setValue(-5);
    // With the minimum lowered, -5 is in range, and its sign takes one of the three places.
    EXPECT_EQ(led.DisplayText(), "-05");
    TMMGauge g(nullptr);
    g.SetBounds(0, 0, 200, 10);
    g.setProgress(40);
    // A progress of 40 out of 100 over a width of 200 fills 80 pixels.
    EXPECT_EQ(g.FilledRect().Width(), 80);
    g.setProgress(140);
    EXPECT_EQ(g.Progress(), 100);
}

}  // namespace

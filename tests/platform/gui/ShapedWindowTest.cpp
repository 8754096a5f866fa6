// A borderless form shaped by a region made from its picture's rows: what it shows, what the mouse
// hits and what a screenshot grabs all follow the picture, as ffmpeg's colour-key mask of it.
#include <gtest/gtest.h>

#include "GuiTestUtil.h"
#include "RowRegion.h"
#include "gui/testing.h"
#include "vcl.h"

namespace gt = kivo::gui::testing;

namespace {

TEST(ShapedWindow, ARegionFromThePicturesRowsShowsHitsAndGrabsItsShape) {
    gt::install();
    std::string dir = kivo::test::freshDir("shape");
    // A magenta ground with a disc and a bar, drawn by ffmpeg.
    std::string pic = dir + "/skin.bmp";
    ASSERT_TRUE(guitest::drawShapePicture(pic));
    auto* f = new TForm(Application);
    f->setName("Shaped");
    f->setBorderStyle(bsNone);
    f->SetBounds(50, 40, 96, 64);
    auto* image = new TImage(f);
    image->setParent(f);
    image->Picture()->LoadFromFile(pic);
    image->SetBounds(0, 0, 96, 64);
    int clicks = 0;
    image->OnClick = [&](TObject*) { ++clicks; };
    f->Show();
    ASSERT_EQ(SetWindowRgn(f->Handle(), regionOfRows(image->Picture()->Bitmap(), clFuchsia), TRUE), 1);

    std::string grab = dir + "/grab.png";
    ASSERT_TRUE(gt::screenshot("Shaped", grab));
    ASSERT_TRUE(guitest::ffmpeg("-i '" + grab + "' -f rawvideo -pix_fmt rgba '" + grab + ".rgba'"));
    ASSERT_TRUE(guitest::ffmpeg("-i '" + pic + "' -vf colorkey=0xFF00FF:0.01:0,format=rgba -f rawvideo '" +
                                pic + ".rgba'"));
    std::string got = kivo::test::readFile(grab + ".rgba"), want = kivo::test::readFile(pic + ".rgba");
    ASSERT_EQ(got.size(), 96u * 64u * 4u);
    ASSERT_EQ(want.size(), got.size());
    int differ = 0, inside = 0;
    for (size_t i = 3; i < got.size(); i += 4) {
        differ += got[i] != want[i];
        inside += static_cast<unsigned char>(got[i]) == 255;
        // Inside the shape the picture itself is shown.
        if (static_cast<unsigned char>(got[i]) == 255) differ += got.compare(i - 3, 3, want, i - 3, 3) != 0;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inside, 1000);

    // The mouse hits the shape only: the disc's centre, the bar, not the ground between.
    struct Hit {
        int x, y;
        bool inside;
    };
    for (Hit h : {Hit{30, 32, true}, Hit{75, 17, true}, Hit{75, 50, false}, Hit{2, 2, false}}) {
        int before = clicks;
        gt::mouse("Shaped", gt::MouseAction::Down, h.x, h.y);
        gt::mouse("Shaped", gt::MouseAction::Up, h.x, h.y);
        EXPECT_EQ(clicks - before, h.inside ? 1 : 0) << h.x << "," << h.y;
    }
    delete f;
}

}  // namespace

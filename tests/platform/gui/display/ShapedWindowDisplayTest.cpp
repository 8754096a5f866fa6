// A form shaped by its picture's colour key, on a real display over part of another form: the
// screen shows the picture inside the region and what is below (the other form, or the root)
// exactly outside it, and a click outside the region reaches the form below.
#include <gtest/gtest.h>

#include "../GuiTestUtil.h"
#include "XDisplay.h"
#include "kivotest/TestEnv.h"

namespace {

TEST(ShapedWindowOnDisplay, OutsideItsRegionTheScreenAndTheMouseReachWhatIsBelow) {
    std::string dir = kivo::test::freshDir("shape");
    // A magenta ground with a disc and a bar, drawn by ffmpeg; its colour-key mask is ffmpeg's too.
    std::string pic = dir + "/skin.bmp";
    ASSERT_TRUE(guitest::drawShapePicture(pic));
    ASSERT_TRUE(guitest::ffmpeg("-i '" + pic + "' -vf colorkey=0xFF00FF:0.01:0,format=rgba -f rawvideo '" +
                                pic + ".rgba'"));
    std::string mask = kivo::test::readFile(pic + ".rgba");
    ASSERT_EQ(mask.size(), 96u * 64u * 4u);

    xdisplay::Program app("shaped_window_app", {pic});
    ASSERT_TRUE(app.waitForLine("shaped"));
    unsigned long lowerWindow = xdisplay::waitForWindow("Lower Form");
    unsigned long shapedWindow = xdisplay::waitForWindow("Shaped Form");
    ASSERT_NE(lowerWindow, 0u);
    ASSERT_NE(shapedWindow, 0u);
    xdisplay::Geometry lower = xdisplay::windowGeometry(lowerWindow);
    xdisplay::Geometry shaped = xdisplay::windowGeometry(shapedWindow);
    ASSERT_EQ(shaped.width, 96);
    ASSERT_EQ(shaped.height, 64);
    auto inLower = [&](int x, int y) {
        return x >= lower.x && x < lower.x + lower.width && y >= lower.y && y < lower.y + lower.height;
    };
    // The form below must straddle the shaped one's edge, so that both grounds are seen.
    ASSERT_TRUE(inLower(shaped.x, shaped.y));
    ASSERT_FALSE(inLower(shaped.x + 95, shaped.y));
    auto expected = [&](int x, int y) -> uint32_t {
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(&mask[(static_cast<size_t>(y) * 96 + x) * 4]);
        if (p[3] == 255) return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        return inLower(shaped.x + x, shaped.y + y) ? 0x008000u : 0x000000u;  // clGreen, or the black root
    };
    int differ = 0, inside = 0;
    xdisplay::Shot shot;
    bool same = xdisplay::waitForShot(
        shaped.x, shaped.y, 96, 64,
        [&](const xdisplay::Shot& s) {
            differ = inside = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 96; ++x) {
                    differ += s.at(shaped.x + x, shaped.y + y) != expected(x, y);
                    inside += mask[(static_cast<size_t>(y) * 96 + x) * 4 + 3] == '\xff';
                }
            return differ == 0;
        },
        &shot);
    EXPECT_TRUE(same) << differ << " pixels differ from the picture inside and the ground outside";
    EXPECT_GT(inside, 1000);

    // Outside the region over the form below, the click is the lower form's; on the disc, the
    // shaped form's.
    struct Press {
        int x, y;  // in the shaped form
        std::string want;
    };
    for (const Press& p : {Press{2, 2,
                                 "lower down " + std::to_string(shaped.x + 2 - lower.x) + " " +
                                     std::to_string(shaped.y + 2 - lower.y)},
                           Press{30, 32, "shaped down 30 32"}}) {
        ASSERT_TRUE(xdisplay::xdotool("mousemove --sync " + std::to_string(shaped.x + p.x) + " " +
                                      std::to_string(shaped.y + p.y) + " click 1"));
        std::vector<std::string> other;
        EXPECT_TRUE(app.waitForLine(p.want, &other)) << p.want;
        EXPECT_TRUE(other.empty()) << other.front();
    }
}

}  // namespace

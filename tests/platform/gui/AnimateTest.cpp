// Animations step their frames on the virtual clock while active and stop after their rounds.
#include <gtest/gtest.h>

#include <memory>

#include "GuiTestUtil.h"
#include "gui/testing.h"
#include "vcl.h"
#include "win/clock.h"

namespace gt = kivo::gui::testing;

namespace {

TEST(VclAnimate, FramesAdvanceOnTheClockForTheRoundsAskedAndStartAndStopAreReported) {
    gt::install();
    gt::reset();
    kivo::win::testing::installVirtualClock();
    {
        auto form = std::make_unique<TForm>(nullptr);
        form->setName("AnimForm");
        auto* a = new TAnimate(form.get());
        a->setName("Anim");
        a->setParent(form.get());
        form->Show();
        std::vector<std::string> events;
        a->OnStart = [&](TObject*) { events.push_back("start"); };
        a->OnStop = [&](TObject*) { events.push_back("stop"); };

        a->setActive(true);  // no clip: nothing to play
        EXPECT_FALSE(a->Active());
        a->setCommonAVI(aviFindFolder);
        ASSERT_EQ(a->FrameCount(), 8);
        a->setRepetitions(2);
        a->setActive(true);
        EXPECT_EQ(a->Frame(), 0);
        gt::advance(66 * 3);
        EXPECT_EQ(a->Frame(), 3);
        gt::advance(66 * 5);  // the end of the first round starts the second
        EXPECT_EQ(a->Frame(), 0);
        EXPECT_TRUE(a->Active());
        gt::advance(66 * 8);
        EXPECT_FALSE(a->Active());
        EXPECT_EQ(a->Frame(), 7);
        EXPECT_EQ(events, (std::vector<std::string>{"start", "stop"}));
        gt::advance(1000);
        EXPECT_EQ(a->Frame(), 7);

        // Until stopped; a seek stops it.
        a->setRepetitions(0);
        a->Play(2, 4, 0);
        gt::advance(66 * 10);
        EXPECT_TRUE(a->Active());
        EXPECT_GE(a->Frame(), 2);
        EXPECT_LE(a->Frame(), 4);
        a->Seek(6);
        EXPECT_FALSE(a->Active());
        EXPECT_EQ(a->Frame(), 6);

        // The glass moves right by frame: frame 0's spot is glass, then face once at frame 7.
        std::string dir = kivo::test::freshDir("animate");
        a->Seek(0);
        ASSERT_TRUE(gt::screenshot("AnimForm/Anim", dir + "/f0.png"));
        a->Seek(7);
        ASSERT_TRUE(gt::screenshot("AnimForm/Anim", dir + "/f7.png"));
        guitest::Rgb f0 = guitest::decodeWithFfmpeg(dir + "/f0.png"),
                     f7 = guitest::decodeWithFfmpeg(dir + "/f7.png");
        ASSERT_EQ(f0.width, 272);
        ASSERT_EQ(f7.width, 272);
        EXPECT_EQ(f0.at(52, 30), static_cast<uint32_t>(clAqua));
        EXPECT_NE(f7.at(52, 30), static_cast<uint32_t>(clAqua));
        EXPECT_EQ(f7.at(52 + 7 * 26, 30), static_cast<uint32_t>(clAqua));
    }
    kivo::win::testing::removeVirtualClock();
}

}  // namespace

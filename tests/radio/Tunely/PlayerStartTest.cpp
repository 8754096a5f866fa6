// The player's start in this process on a machine without a radio device: it says "Device is not
// found.", names its registry key, reads and writes no settings and leaves the line-in as it was.
#include <gtest/gtest.h>

#include <gui/testing.h>
// The forms library's message-map macros give way to the class library's.
#undef BEGIN_MESSAGE_MAP
#undef END_MESSAGE_MAP

#include "LineInMixer.h"
#include "TunelyApp.h"
#include "boards/Machine.h"

namespace tunely_test {
namespace {

namespace gt = kivo::gui::testing;

TEST(PlayerStart, WithoutARadioDeviceItSaysSoAndStoresNothing) {
    kivo::boards::testing::useBoards("[main]\nkind=800\n");
    gt::install();
    gt::reset();
    {
        CLineInMixer mixer;
        ASSERT_TRUE(mixer.Open());
        mixer.FindLineInMute();
        ASSERT_TRUE(mixer.SetMute(0));
    }
    CTunelyApp app;
    EXPECT_FALSE(app.InitInstance());
    const auto boxes = gt::dialogs();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Device is not found.", boxes[0].text);
    EXPECT_EQ("KIVO Screenly FM Player", app.m_pszRegistryKey);
    HKEY key = nullptr;
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\KIVO Devices Co. Ltd.\\TUNELY", 0, KEY_READ, &key));
    CLineInMixer mixer;
    bool muted = true;
    mixer.Open();
    mixer.FindLineInMute();
    EXPECT_TRUE(mixer.GetMute(&muted));
    EXPECT_FALSE(muted);
}

}  // namespace
}  // namespace tunely_test

// The pull buffer on the real configuration store: its file-name settings and the position reports.
#include <gtest/gtest.h>

#include "CAsyncIo.h"
#include "IKivoProp.h"
#include "KivoPropStore.h"
#include "TunerCom.h"
#include "TunerHubAttach.h"
#include "kivotest/TestEnv.h"
#include "windows.h"

namespace vclock = kivo::win::testing;

// Opens the pull buffer from the real property store and checks that two block writes 250 ms apart
// show up there as the ticks of the first and latest write. The pause file name has to be set
// before openFromSettings, which takes it from the store. Resetting the progress clears all three
// reported values, and closing leaves both blocks in the file.
TEST(RingStore, PositionReportsReachTheStoresRuntimeValues) {
    tunerHubProcessAttach();
    ASSERT_TRUE(tunerCom_selectHardware(111, 0));
    IKivoProp* prop = tunerCom_getKivoProp();
    ASSERT_NE(nullptr, prop);
    const std::string pause = kivo::test::freshDir("store") + "/Pause.mpg";
    prop->getPauseFileNameSetting()->setValue(pause.c_str());
    vclock::installVirtualClock(7000000);
    {
        ringio2::CAsyncIo buf(kivoPropStore);
        buf.openFromSettings(prop, 2);
        ASSERT_TRUE(buf.isOpened());
        EXPECT_EQ(pause, buf.getFileName());
        EXPECT_EQ(prop, buf.getSettings());
        std::vector<uint8_t> block(65536, 0x33);
        int32_t n = 0;
        ASSERT_EQ(0, buf.write(65536, block.data(), &n));
        vclock::advanceVirtualClock(250);
        ASSERT_EQ(0, buf.write(65536, block.data(), &n));
        int a = 0, b = 0, c = 0;
        prop->getTimeShiftPosition(&a, &b, &c);
        EXPECT_EQ(7000000, a);
        EXPECT_EQ(7000250, b);
        buf.resetProgress();
        prop->getTimeShiftPosition(&a, &b, &c);
        EXPECT_EQ(0, a);
        EXPECT_EQ(0, b);
        EXPECT_EQ(0, c);
        buf.close();
        EXPECT_EQ(2u * 65536, kivo::test::readFile(pause).size());
    }
    vclock::removeVirtualClock();
    tunerHubProcessDetach();
}

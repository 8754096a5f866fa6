// The reservation steps that ask the configuration store: the viewer's current reservation and the editor's
// template.
#include <gtest/gtest.h>

#include <cstring>

#include "IChannelProp.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "ReservationFixture.h"
#include "ReservationTools.h"
#include "TunerCom.h"

using kivo::test::localDateTime;

namespace {

// Checks how a reservation is filled from the viewer's configuration, both directly and through
// the template line kept in the registry. The fixture moves the lists away from their defaults, a
// test sets the clock and builds a record, and expectViewersChoices compares it with the store.
// The clock must be set before each build, because the id, times, title and file name all derive
// from it. The same formats are used to set the lists and to check them.
const int kFormats[] = {OUTPUT_TYPE_VCD,   OUTPUT_TYPE_SVCD, OUTPUT_TYPE_MPEG2,
                        OUTPUT_TYPE_MPEG1, OUTPUT_TYPE_DVD,  OUTPUT_TYPE_MPEG4_ASF};

// The last choice of a list, so that a value taken from the default or the first choice shows.
void selectLast(ISettingData* list) {
    // A failed ASSERT leaves this helper only, and the calling SetUp carries on with the next
    // list.
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->getItemCount(), 0);
    list->selectIndex(list->getItemCount() - 1);
}

class ReservationStoreTest : public kivo::test::ReservationClockTest {
  protected:
    // The hardware is selected before the property objects are fetched. A fatal failure here keeps
    // the test body from running with null pointers.
    void SetUp() override {
        ReservationClockTest::SetUp();
        ASSERT_TRUE(tunerCom_selectHardware(800, 0));
        kivo = tunerCom_getKivoProp();
        video = tunerCom_getVideoProp();
        channels = tunerCom_getChannelProp(-1);
        ASSERT_NE(kivo, nullptr);
        ASSERT_NE(video, nullptr);
        ASSERT_NE(channels, nullptr);
        // One above the lowest channel, so code that fell back to the minimum would be noticed.
        channel = channels->getMinChannel() + 1;
        channels->setCurrentChannel(channel);
        channels->setChannelName(channel, "News");
        // Only the folder part should reach a reservation; its file name is made from the start
        // time instead.
        kivo->getRecordFileNameSetting()->setValue("c:\\KivoRecord\\Rec.mpg");
        kivo->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_DVD);
        for (int f : kFormats) {
            selectLast(kivo->getVideoBitRateSetting(f));
            selectLast(kivo->getAudioBitRateSetting(f));
            // The resolution lists depend on the video standard as well as the format, so the
            // check must use the same palFlag.
            selectLast(kivo->getResolutionSetting(f, kivo->getEncoderChipStatus()->palFlag));
            selectLast(kivo->getAudioSampleRateSetting(f));
        }
        selectLast(video->getSourceTypeSetting(VIDEO_SOURCE_TV));
    }

    void expectViewersChoices(const ReservationUiItem& item) {
        EXPECT_EQ(item.videoSource, VIDEO_SOURCE_TV);
        EXPECT_EQ(item.airCable, tunerCom_getTunerSysManager()->getTunerSource());
        EXPECT_EQ(item.channelNo, channel);
        EXPECT_EQ(item.recordMode, RECORD_MODE_SPECIFY_DATE);
        EXPECT_STREQ(item.recordPath, "c:\\KivoRecord\\");
        EXPECT_EQ(item.outputType, OUTPUT_TYPE_DVD);
        const int pal = kivo->getEncoderChipStatus()->palFlag;
        for (int f : kFormats) {
            EXPECT_EQ(getVideoBitRate(&item, f), kivo->getVideoBitRateSetting(f)->getSelectedKey()) << f;
            EXPECT_EQ(getAudioBitRate(&item, f), kivo->getAudioBitRateSetting(f)->getSelectedKey()) << f;
            // The format's default size, not the selected one.
            EXPECT_EQ(getResolution(&item, f), kivo->getResolutionSetting(f, pal)->getDefaultKey()) << f;
            EXPECT_EQ(getSampleRate(&item, f), kivo->getAudioSampleRateSetting(f)->getSelectedKey()) << f;
        }
        // Like the resolution, this is the list's default, although SetUp selected the last
        // choice.
        EXPECT_EQ(item.sourceType, video->getSourceTypeSetting(VIDEO_SOURCE_TV)->getDefaultKey());
        EXPECT_EQ(item.closeApp, 0);
        EXPECT_EQ(item.shutdownPc, 0);
        EXPECT_EQ(item.enabled, 1);
    }

    IKivoProp* kivo = nullptr;
    IVideoProp* video = nullptr;
    IChannelProp* channels = nullptr;
    int channel = 0;
};

}  // namespace

// The start is the next full minute, 12:31 for 12:30:15, and the stop is one minute later. The
// names use month, day, hour and minute of the start, which gives 01011231.
TEST_F(ReservationStoreTest, CurrentReservationTakesTheViewersChoices) {
    setLocalNow(localDateTime(2005, 1, 1, 12, 30, 15));
    ReservationUiItem item;
    // The two preset fields fare differently: the state flags survive the call, while closeApp is
    // reset to 0.
    item.stateFlags = RES_STATE_TODAY;
    item.closeApp = 1;
    makeCurrentReservation(&item, kivo, video);
    expectViewersChoices(item);
    EXPECT_EQ(item.id, 732082135);
    EXPECT_NEAR(item.startTime, localDateTime(2005, 1, 1, 12, 31), 1e-9);
    EXPECT_NEAR(item.stopTime, localDateTime(2005, 1, 1, 12, 32), 1e-9);
    EXPECT_STREQ(item.programTitle, "News_01011231");
    EXPECT_STREQ(item.titleCopy, "News_01011231");
    EXPECT_STREQ(item.fileName, "01011231.mpg");
    EXPECT_EQ(item.stateFlags, RES_STATE_TODAY);
}

TEST_F(ReservationStoreTest, TemplateGivesNewReservationsTheirOwnIdentityAndTimes) {
    // A record folder long enough that the line no longer fits a 1024-byte registry buffer.
    const std::string folder = "c:\\" + std::string(495, 'f') + "\\";
    const std::string longName(400, 'N');
    kivo->getRecordFileNameSetting()->setValue((folder + "Rec.mpg").c_str());
    channels->setChannelName(channel, longName.c_str());
    setLocalNow(localDateTime(2005, 1, 1, 12, 30, 15));
    ASSERT_TRUE(saveCurrentEncoderSetting(kivo, video));
    std::string stored;
    ASSERT_TRUE(readReservationValue(CURRENT_ENCODER_SETTING_VALUE, &stored));
    ASSERT_GT(stored.size(), 1023u);
    // The store now differs from the saved template, which shows where each value comes from: the
    // path is still the long folder, but the title uses the current channel name.
    kivo->getRecordFileNameSetting()->setValue("c:\\KivoRecord\\Rec.mpg");
    channels->setChannelName(channel, "News");

    setLocalNow(localDateTime(2005, 1, 2, 8, 0, 59, 400));
    ReservationUiItem item;
    ASSERT_EQ(loadEncoderDefaults(&item, 1), 1);
    EXPECT_STREQ(item.recordPath, folder.c_str());
    // The long folder has been checked, so the usual one is put in for the shared comparison,
    // which expects it.
    copyReservationText(item.recordPath, "c:\\KivoRecord\\");
    expectViewersChoices(item);
    // The id ignores the milliseconds, but the start keeps them: one second is added to
    // 08:00:59.400, giving 08:01:00.400.
    EXPECT_EQ(item.id, makeReservationId(localDateTime(2005, 1, 2, 8, 0, 59)));
    EXPECT_NEAR(item.startTime, localDateTime(2005, 1, 2, 8, 1, 0, 400), 1e-9);
    EXPECT_STREQ(item.programTitle, "News_01020801");
    EXPECT_STREQ(item.fileName, "01020801.mpg");

    // Without a new item the template stands as the viewer left it.
    ReservationUiItem plain;
    // With 0 as the second argument the id and title stay those of 1 January, and the
    // 400-character name comes back uncut.
    ASSERT_EQ(loadEncoderDefaults(&plain, 0), 1);
    EXPECT_EQ(plain.id, 732082135);
    EXPECT_EQ(plain.programTitle, longName + "_01011231");
}

// The return value 0 reports that no template was found, yet the id, mode and file name are filled
// in. The enabled flag stays 0, unlike in a reservation made from a template.
TEST_F(ReservationStoreTest, MissingTemplateStillStampsTheNewReservation) {
    setLocalNow(localDateTime(2005, 1, 1, 12, 30, 15));
    ReservationUiItem item;
    EXPECT_EQ(loadEncoderDefaults(&item, 1), 0);
    EXPECT_EQ(item.id, 732082135);
    EXPECT_EQ(item.recordMode, RECORD_MODE_SPECIFY_DATE);
    EXPECT_EQ(item.enabled, 0);
    EXPECT_STREQ(item.fileName, "01011231.mpg");
}

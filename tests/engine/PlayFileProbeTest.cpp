// The play-file probe on files that ffmpeg makes, and the decoder check's quiet formats.
#include <memory>
#include <string>

#include "EncoderChipStatus.h"
#include "EngineTestFixture.h"
#include "MsgControl.h"
#include "kivotest/TestEnv.h"

namespace {

using enginetest::EngineTest;

class PlayFileProbeTest : public EngineTest {
  protected:
    static std::string make(const std::string& name, const std::string& codecs) {
        const std::string file = kivo::test::freshDir("probe") + "/" + name;
        std::string out;
        const int rc = kivo::test::runCommand(
            "ffmpeg -v error -y -f lavfi -i testsrc=" + codecs + " -t 1 '" + file + "' 2>&1", &out);
        EXPECT_EQ(rc, 0) << out;
        return file;
    }
};

TEST_F(PlayFileProbeTest, ProbesStoreTheStreamKindSizeAndSampleRate) {
    MsgControl mc;
    EncoderChipStatus* s = tunerCom_getKivoProp()->getEncoderChipStatus();
    ASSERT_NE(s, nullptr);
    struct Case {
        std::string file;
        bool accepted;
        int format;
        int resolution;  // -1: the one before stays
        int sampleRate;
    };
    const Case cases[] = {
        {make("small.mpg", "size=320x240:rate=25 -f lavfi -i sine=r=44100 -c:v mpeg1video -c:a mp2 -f mpeg"),
         true, 4, 320240, 0},
        {make("wide.mpg", "size=704x576:rate=25 -f lavfi -i sine=r=48000 -c:v mpeg2video -c:a mp2 -f vob"),
         true, 3, -1, 1},
        {kivo::test::freshDir("unreadable"), false, -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        s->format = 5;
        s->resolution = 720576;
        s->audioSampleRate = 2;
        EXPECT_EQ(mc.probePlayFile(c.file.c_str()), c.accepted);
        EXPECT_EQ(s->format, c.accepted ? c.format : 5);
        EXPECT_EQ(s->resolution, c.resolution == -1 ? 720576 : c.resolution);
        EXPECT_EQ(s->audioSampleRate, c.sampleRate == -1 ? 2 : c.sampleRate);
        if (c.accepted) EXPECT_EQ(s->palFlag, 1);
    }
}

TEST_F(PlayFileProbeTest, AFormatWithoutSoftwareDecodingNeedsNoDecoderAndShowsNothing) {
    MsgControl mc;
    kivo::win::testing::resetMessageBoxes();
    EXPECT_TRUE(mc.ensureSoftDecoders(57));
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(PlayFileProbeTest, AMissingPlayFileIsReportedAndNotPlayed) {
    MsgControl mc;
    notifications();
    tunerCom_getKivoProp()->getPlayFileNameSetting()->setValue("c:\\KivoRecord\\gone.mpg");
    int command = CMD_PLAY_FILE;
    intptr_t parameter = 0;
    mc.storeCommandSettings(&command, &parameter);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"File Not Exists."});
    intptr_t output = 0;
    EXPECT_EQ(mc.execute(command, parameter, &output), RESULT_OK);
    // Idle with the device: the idle state is entered and announced again; nothing was played.
    EXPECT_EQ(notified(NOTIFY_STATE_CHANGED), std::vector<intptr_t>{STATUS_HW_NORMAL});
    EXPECT_TRUE(enginetest::FakeDsControl::operations().empty());
}

}  // namespace

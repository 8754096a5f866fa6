// A recording from the NEC-bridge card's encoder after the module set its bit rate: ffprobe reads the
// peak as the video's bit rate and the audio at the rate code's frequency.
#include "EncoderChipStatus.h"
#include "Kel98xFixture.h"
#include "kivotest/RecordingGraph.h"

namespace {

using kivo::test::probeStream;

class Ls774Recording : public Kel98xFixture {
  protected:
    Ls774Recording() {
        kind_ = 660;
        dll_ = "ls774Dll.dll";
    }
};

TEST_F(Ls774Recording, TheEncodersStreamCarriesThePeakRateAndTheAudioRateCode) {
    ASSERT_NO_FATAL_FAILURE(plug("[card]\nkind=660\nbus=4\n", false));
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(init());
    selectInput(VIDEO_SOURCE_TV);
    tunerCom_getChannelProp(-1)->setCurrentChannel(7);
    hw->selectVideoSource(VIDEO_SOURCE_TV);
    EncoderChipStatus* rec = prop->getEncoderChipStatus();
    rec->bitRateMode = 1;
    rec->videoBitRate = 1600;  // 4 Mbit/s, peak 6 Mbit/s
    rec->audioSampleRate = 2;  // 32 kHz
    ASSERT_TRUE(hw->setEncoderFormat(0));

    const std::string file = kivo::test::freshDir("ls774") + "/record.mpg";
    ASSERT_TRUE(kivo::test::recordFor(hw->getVideoInputFilter(), nullptr, false, file));

    auto v = probeStream(file, "v:0", "codec_name");
    EXPECT_EQ("mpeg2video", v["codec_name"]);
    // The variable rate's peak is what the sequence header announces.
    std::string cpb;
    kivo::test::runCommand(
        "ffprobe -v error -select_streams v:0 -show_streams '" + file + "' | grep max_bitrate", &cpb);
    EXPECT_EQ("max_bitrate=6000000", cpb.substr(0, cpb.find('\n')));
    auto a = probeStream(file, "a:0", "sample_rate");
    EXPECT_EQ("32000", a["sample_rate"]);
}

}  // namespace

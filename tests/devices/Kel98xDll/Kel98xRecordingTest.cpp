// A recording from the CX2388x card tuned to an air channel: its raw capture pin through the software
// video encoder and multiplexer to a file that ffprobe reads at the country's frame size and rate.
#include "ITunerSysManager.h"
#include "Kel98xFixture.h"
#include "kivotest/RecordingGraph.h"

namespace {

using kivo::test::probeStream;

struct CountryCase {
    int country;  // 0: the store's own (the United States)
    const char* height;
    const char* rate;
};

class Kel98xCountryRecording : public Kel98xFixture, public ::testing::WithParamInterface<CountryCase> {};

TEST_P(Kel98xCountryRecording, TheCardsPicturesRecordAtTheCountrysFrameSizeAndRate) {
    const CountryCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(plug(kOneCard, false));
    ITunerSysManager* tuners = tunerCom_getTunerSysManager();
    const int country = tuners->getHwCountryId();
    if (c.country) tuners->setHwCountryId(c.country);
    ASSERT_NO_FATAL_FAILURE(load());
    ASSERT_TRUE(init());
    selectInput(VIDEO_SOURCE_TV);
    tunerCom_getChannelProp(-1)->setCurrentChannel(7);
    hw->selectVideoSource(VIDEO_SOURCE_TV);
    int p625 = 0, locked = 0, standard = 0;
    hw->detectVideoSignal(VIDEO_SOURCE_TV, &p625, &locked, &standard);

    const std::string file = kivo::test::freshDir("kel98x") + "/record.mpg";
    ASSERT_TRUE(kivo::test::recordFor(hw->getCaptureFilter(), L"Capture", true, file));

    const auto v = probeStream(file, "v:0", "codec_name,width,height,r_frame_rate");
    EXPECT_EQ("mpeg2video", v.count("codec_name") ? v.at("codec_name") : "");
    EXPECT_EQ("720", v.count("width") ? v.at("width") : "");
    EXPECT_EQ(c.height, v.count("height") ? v.at("height") : "");
    EXPECT_EQ(c.rate, v.count("r_frame_rate") ? v.at("r_frame_rate") : "");
    unload();
    tuners->setHwCountryId(country);
}
// Germany (94): the decoder is set to the country's PAL, whatever the channel carries.
INSTANTIATE_TEST_SUITE_P(Countries, Kel98xCountryRecording,
                         ::testing::Values(CountryCase{0, "480", "30000/1001"},
                                           CountryCase{94, "576", "25/1"}));

}  // namespace

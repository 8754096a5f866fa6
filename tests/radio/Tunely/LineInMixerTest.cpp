// The line-in mixer on the simulated sound card: its mute switch, remembered and restored, and no mixer.
#include "TunelyFixture.h"

namespace tunely_test {
namespace {

// Runs the line-in mixer against three simulated sound cards. Open comes first, then
// FindLineInMute, and only then do HasLineInMute, SetMute and GetMute have a switch to work on. A
// second mixer object reads back what the first one sets, which shows that the state lives in the
// card and not in the object.
struct MixerCase {
    const char* name;
    const char* boards;
    bool opens;
    bool hasMute;
};

class LineInMixer : public TunelyFixture, public ::testing::WithParamInterface<MixerCase> {
  protected:
    std::string boardsText() const override { return GetParam().boards; }
};

TEST_P(LineInMixer, MutesTheLineInputAndGivesTheStateBack) {
    CLineInMixer& mixer = app->m_LineInMixer;
    ASSERT_EQ(GetParam().opens, mixer.Open());
    mixer.FindLineInMute();
    mixer.FindSpeakerVolume();
    EXPECT_EQ(GetParam().hasMute, mixer.HasLineInMute());
    bool muted = true;
    if (!GetParam().hasMute) {
        // Without a switch either call may fail or do nothing; ruled out is only that both succeed
        // and the line reads as muted.
        EXPECT_FALSE(mixer.SetMute(1) && mixer.GetMute(&muted) && muted);
        return;
    }
    EXPECT_NE(0u, mixer.m_dwLineInMuteId);
    ASSERT_TRUE(mixer.GetMute(&muted));
    EXPECT_FALSE(muted);
    ASSERT_TRUE(mixer.SetMute(1));
    // Another opener of the mixer sees the switch.
    CLineInMixer other;
    ASSERT_TRUE(other.Open());
    other.FindLineInMute();
    ASSERT_TRUE(other.GetMute(&muted));
    EXPECT_TRUE(muted);
    ASSERT_TRUE(mixer.SetMute(0));
    ASSERT_TRUE(other.GetMute(&muted));
    EXPECT_FALSE(muted);
    // A null result pointer is accepted and still reports success.
    EXPECT_TRUE(other.GetMute(nullptr));
}

// Open is expected to succeed in all three rows, even with mixer=0; the rows differ in whether a
// mute switch is found.
INSTANTIATE_TEST_SUITE_P(
    SoundCards, LineInMixer,
    ::testing::Values(MixerCase{"LineIn", "[soundcard]\nlines=speakers:2,line:2,mic:1\n", true, true},
                      MixerCase{"NoLineIn", "[soundcard]\nlines=speakers:2,mic:1\n", true, false},
                      MixerCase{"NoMixer", "[soundcard]\nmixer=0\n", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunely_test

// The sound card: levels through the mixer of the simulated machine, on the lines a test describes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineCodes.h"
#include "IHardwareProp.h"
#include "Soundcard.h"
#include "Soundcardctl.h"
#include "TunerCom.h"
#include "win/devices.h"
#include "win/message.h"
#include "win/window.h"

namespace {

using kivo::win::SoundCardNode;
using kivo::win::SoundLineNode;

SoundCardNode card(DWORD destination, int channels) {
    SoundCardNode c;
    c.present = true;
    c.name = "Kivo Sound Card";
    c.lines = {{destination, "Speakers", "Speakers Volume", channels},
               {MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line In", "Line In Volume", 2},
               {MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, "CD", "CD Audio", 2}};
    return c;
}

class SoundCardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The machine attaches its own card when it loads: load it first, so the test's card stays.
        kivo::win::ensureMachineLoaded();
        describe(card(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2));
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "SoundCardTestWindow";
        RegisterClassA(&wc);
        window_ = make();
    }
    void TearDown() override {
        tunerCom_setDsPostMessageHandle(nullptr, 0);
        kivo::win::setSoundCardProvider({});
    }
    static void describe(SoundCardNode node) {
        kivo::win::setSoundCardProvider([node] { return node; });
    }
    static HWND make() {
        return CreateWindowExA(0, "SoundCardTestWindow", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
    }
    // The channel values of a line's control, read straight from the mixer.
    static std::vector<DWORD> mixerValues(DWORD lineIndex, bool mute) {
        HMIXER m = nullptr;
        EXPECT_EQ(mixerOpen(&m, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        MIXERLINE line{};
        line.cbStruct = sizeof line;
        DWORD flags = MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION;
        if (lineIndex > 0) {
            line.dwSource = lineIndex - 1;
            flags = MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE;
        }
        EXPECT_EQ(mixerGetLineInfo(reinterpret_cast<HMIXEROBJ>(m), &line, flags), MMSYSERR_NOERROR);
        MIXERCONTROL controls[4]{};
        MIXERLINECONTROLS lc{sizeof lc, line.dwLineID, {0}, line.cControls, sizeof(MIXERCONTROL), controls};
        EXPECT_EQ(mixerGetLineControls(reinterpret_cast<HMIXEROBJ>(m), &lc, MIXER_OBJECTF_HMIXER),
                  MMSYSERR_NOERROR);
        std::vector<DWORD> values;
        for (DWORD i = 0; i < line.cControls; ++i) {
            if ((controls[i].dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE) != mute) continue;
            DWORD channels = mute ? 1 : line.cChannels;
            values.assign(channels, 0);
            MIXERCONTROLDETAILS d{sizeof d,  controls[i].dwControlID, channels,
                                  {nullptr}, sizeof(DWORD),           values.data()};
            EXPECT_EQ(mixerGetControlDetails(reinterpret_cast<HMIXEROBJ>(m), &d, MIXER_OBJECTF_HMIXER),
                      MMSYSERR_NOERROR);
        }
        mixerClose(m);
        return values;
    }
    static int postedLevelNotices(HWND window, SoundCardLevel** address) {
        int count = 0;
        MSG msg;
        while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
            if (msg.message == WM_ENGINE_NOTIFY &&
                msg.wParam == static_cast<WPARAM>(NOTIFY_SOUND_CARD_LEVEL)) {
                ++count;
                *address = reinterpret_cast<SoundCardLevel*>(msg.lParam);
            }
        return count;
    }
    HWND window_ = nullptr;
};

}  // namespace

TEST_F(SoundCardTest, VolumeAndBalanceReachTheSpeakerChannels) {
    SoundCard sc(window_);
    struct {
        int volume, balance;
        DWORD left, right;
    } cases[] = {{50, -20, 33094, 26475}, {50, 30, 23165, 33094}, {100, 0, 65535, 65535}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(sc.setVolume(c.volume, c.balance)) << c.volume << "/" << c.balance;
        EXPECT_EQ(mixerValues(0, false), (std::vector<DWORD>{c.left, c.right}))
            << c.volume << "/" << c.balance;
        int volume = -1, balance = -1;
        ASSERT_TRUE(sc.getVolume(&volume, &balance));
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(balance, c.balance);
        EXPECT_EQ(SoundCard::level()->volume, c.volume);
        EXPECT_EQ(SoundCard::level()->balance, c.balance);
    }
}

TEST_F(SoundCardTest, LevelCodesStepClampAndMute) {
    SoundCard sc(window_);
    ASSERT_TRUE(sc.setVolume(98, 0));
    EXPECT_EQ(sc.handleLevelCode(SOUND_LEVEL_VOLUME_UP)->volume, 100);
    ASSERT_TRUE(sc.setVolume(3, 0));
    EXPECT_EQ(sc.handleLevelCode(SOUND_LEVEL_VOLUME_DOWN)->volume, 0);
    EXPECT_EQ(sc.handleLevelCode(SOUND_LEVEL_MUTE)->mute, 1);
    EXPECT_EQ(mixerValues(0, true), std::vector<DWORD>{1});
    EXPECT_EQ(sc.handleLevelCode(SOUND_LEVEL_UNMUTE)->mute, 0);
    EXPECT_EQ(mixerValues(0, true), std::vector<DWORD>{0});
    SoundCardLevel before = *SoundCard::level();
    EXPECT_EQ(sc.handleLevelCode(5), SoundCard::level());
    EXPECT_EQ(std::memcmp(&before, SoundCard::level(), sizeof before), 0);
}

// A mono line reads back centred; a line of four channels gets a value for each.
TEST_F(SoundCardTest, MonoAndFourChannelSpeakers) {
    describe(card(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 1));
    {
        SoundCard sc(window_);
        ASSERT_TRUE(sc.setVolume(60, 0));
        EXPECT_EQ(mixerValues(0, false), std::vector<DWORD>{39713});
        EXPECT_EQ(sc.refreshLevel()->volume, 60);
        EXPECT_EQ(sc.refreshLevel()->balance, 0);
    }
    describe(card(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 4));
    SoundCard sc(window_);
    ASSERT_TRUE(sc.setVolume(80, -50));
    EXPECT_EQ(mixerValues(0, false), (std::vector<DWORD>{52951, 26475, 52951, 52951}));
    EXPECT_EQ(sc.refreshLevel()->volume, 80);
    EXPECT_EQ(sc.refreshLevel()->balance, -50);
}

TEST_F(SoundCardTest, WithoutSpeakersOrCardTheLevelStaysZero) {
    SoundCardNode none;
    for (const SoundCardNode& node : {card(MIXERLINE_COMPONENTTYPE_DST_HEADPHONES, 2), none}) {
        describe(node);
        SoundCard sc(window_);
        EXPECT_FALSE(sc.setVolume(50, 0));
        int volume = 7, balance = 7;
        EXPECT_FALSE(sc.getVolume(&volume, &balance));
        EXPECT_EQ(volume, 7);
        EXPECT_FALSE(sc.setMute(true));
        EXPECT_EQ(SoundCard::level()->mute, 1);  // the record takes what it was given
        EXPECT_EQ(SoundCard::level()->volume, 0);
        EXPECT_FALSE(sc.getMute());
    }
}

// The control binds to the registered window: the first use announces the level record once, a
// re-registration rebinds without a second notice.
TEST_F(SoundCardTest, ControlFollowsTheRegisteredWindow) {
    SoundCardCtl ctl;
    EXPECT_EQ(ctl.getVolume(), nullptr);
    EXPECT_FALSE(ctl.setMute(true));
    tunerCom_setDsPostMessageHandle(window_, WM_ENGINE_NOTIFY);
    SoundCardLevel* level = ctl.getVolume();
    ASSERT_EQ(level, SoundCard::level());
    SoundCardLevel* announced = nullptr;
    EXPECT_EQ(postedLevelNotices(window_, &announced), 1);
    EXPECT_EQ(announced, level);
    EXPECT_EQ(ctl.ensureSoundCard()->window(), window_);

    HWND second = make();
    tunerCom_setDsPostMessageHandle(second, WM_ENGINE_NOTIFY);
    EXPECT_EQ(ctl.setVolume(SOUND_LEVEL_REFRESH), level);
    EXPECT_EQ(ctl.ensureSoundCard()->window(), second);
    EXPECT_EQ(postedLevelNotices(second, &announced), 0);
    EXPECT_EQ(postedLevelNotices(window_, &announced), 0);
    EXPECT_TRUE(ctl.setMute(true));
    EXPECT_TRUE(ctl.getMute());
}

// The board's line plays or is muted in the speakers' mix, unless its audio does not come that way.
TEST_F(SoundCardTest, CaptureLineMuteFollowsTheHardwareSetting) {
    tunerCom_setDsPostMessageHandle(window_, WM_ENGINE_NOTIFY);
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    IHardwareProp* hardware = tunerCom_getHardwareProp();
    ASSERT_NE(hardware, nullptr);
    hardware->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE)->setValue("Line In");
    hardware->setParam(HWPARAM_PCI_USB_AUDIO, 0);
    SoundCardCtl ctl;
    ctl.selectCaptureLine(true);
    EXPECT_EQ(mixerValues(1, true), std::vector<DWORD>{1});
    EXPECT_EQ(mixerValues(2, true), std::vector<DWORD>{0});
    ctl.selectCaptureLine(false);
    EXPECT_EQ(mixerValues(1, true), std::vector<DWORD>{0});

    hardware->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE)->setValue("Unknown");
    ctl.selectCaptureLine(true);
    EXPECT_EQ(mixerValues(1, true), std::vector<DWORD>{0});

    hardware->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE)->setValue("CD Audio");
    hardware->setParam(HWPARAM_PCI_USB_AUDIO, 1);
    ctl.selectCaptureLine(true);
    EXPECT_EQ(mixerValues(2, true), std::vector<DWORD>{0});
    hardware->setParam(HWPARAM_PCI_USB_AUDIO, 0);
    ctl.selectCaptureLine(true);
    EXPECT_EQ(mixerValues(2, true), std::vector<DWORD>{1});
}

// The device strategies with the engine's sound-card control over the simulated machine's mixer: the
// calls in the log, and the mutes they leave read back through the mixer functions.
#include <gtest/gtest.h>

#include <cstring>

#include "DsHwCtl.h"
#include "GraphTestSupport.h"
#include "IHardwareProp.h"
#include "IMyMediaControl.h"
#include "Soundcardctl.h"
#include "StrategyLog.h"
#include "TunerCom.h"
#include "win/devices.h"
#include "win/window.h"

namespace {

using kivo::test::HwAnswer;
using kivo::test::RecordingHwControl;
using Log = std::vector<std::string>;

// The mute of the speakers (no name) or of their source line of that name, as the mixer reports it;
// -1 when the mixer has no such line or control.
int mixerMute(const char* source = nullptr) {
    HMIXER m = nullptr;
    if (mixerOpen(&m, 0, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return -1;
    auto* obj = reinterpret_cast<HMIXEROBJ>(m);
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    bool found = mixerGetLineInfo(obj, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) ==
                 MMSYSERR_NOERROR;
    if (found && source != nullptr) {
        found = false;
        const DWORD sources = line.cConnections;
        for (DWORD i = 0; i < sources && !found; ++i) {
            MIXERLINE s{};
            s.cbStruct = sizeof s;
            s.dwSource = i;
            if (mixerGetLineInfo(obj, &s, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) !=
                MMSYSERR_NOERROR)
                continue;
            if (std::strcmp(s.szName, source) == 0 || std::strcmp(s.szShortName, source) == 0) {
                line = s;
                found = true;
            }
        }
    }
    int mute = -1;
    MIXERCONTROL controls[8]{};
    MIXERLINECONTROLS lc{
        sizeof lc, line.dwLineID, {0}, std::min<DWORD>(line.cControls, 8), sizeof(MIXERCONTROL), controls};
    if (found && mixerGetLineControls(obj, &lc, MIXER_OBJECTF_HMIXER) == MMSYSERR_NOERROR) {
        for (DWORD i = 0; i < lc.cControls; ++i) {
            if (controls[i].dwControlType != MIXERCONTROL_CONTROLTYPE_MUTE) continue;
            MIXERCONTROLDETAILS_BOOLEAN value{};
            MIXERCONTROLDETAILS d{sizeof d, controls[i].dwControlID, 1, {nullptr}, sizeof value, &value};
            if (mixerGetControlDetails(obj, &d, MIXER_OBJECTF_HMIXER) == MMSYSERR_NOERROR)
                mute = value.fValue ? 1 : 0;
        }
    }
    mixerClose(m);
    return mute;
}

class StrategySoundCard : public graphtest::GraphkitFixture {
  protected:
    void SetUp() override {
        kivo::win::ensureMachineLoaded();
        GraphkitFixture::SetUp();
        if (HasFatalFailure()) return;
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "StrategySoundCardWindow";
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, "StrategySoundCardWindow", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                  nullptr);
        // The engine's sound-card control reports to the window the viewer registered.
        tunerCom_setDsPostMessageHandle(window_, WM_USER + 1);
        card_ = std::make_unique<SoundCardCtl>();
        ASSERT_NE(nullptr, card_->ensureSoundCard()) << "no mixer on the machine";
    }
    void TearDown() override {
        card_.reset();
        tunerCom_setDsPostMessageHandle(nullptr, 0);
        if (window_ != nullptr) DestroyWindow(window_);
        GraphkitFixture::TearDown();
    }
    HWND window_ = nullptr;
    std::unique_ptr<SoundCardCtl> card_;
};

// A start whose build fails mutes the card for the switch and leaves it as it found it: unmuted when it
// was, still muted when the user had muted it.
TEST_F(StrategySoundCard, FailedStartLeavesTheCardsMuteAsItWas) {
    for (bool before : {false, true}) {
        SCOPED_TRACE(before ? "muted before" : "unmuted before");
        ASSERT_TRUE(card_->setMute(before));
        ASSERT_EQ(before ? 1 : 0, mixerMute());
        RecordingHwControl hw;
        hw.script("applyVideoFormat", HwAnswer(1));
        strategytest::RecordingSoundCard card(hw, card_.get());
        IMyMediaControl* mediaCtl = nullptr;
        status->setPreviewMode();
        DsHwCtl_ImpFactor f(graph.get(), sinkGraph.get(), &mediaCtl, &hw, prop, status, &card, list.get(),
                            nullptr);
        int err = -1;
        strategytest::runOnVirtualClock([&] { EXPECT_FALSE(f.startPreview(1, 4, &err)); });
        EXPECT_EQ(2, err);
        const Log log = card.log();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ("sc.getMute", log[1]);
        EXPECT_EQ("sc.setMute(1)", log[2]);
        EXPECT_EQ(std::string("sc.setMute(") + (before ? "1" : "0") + ")", log.back());
        EXPECT_EQ(before ? 1 : 0, mixerMute());
    }
    card_->setMute(false);
}

// After a stop the line-in boards mute the capture line on the mixer; other boards leave it alone.
TEST_F(StrategySoundCard, StopMutesTheMixersCaptureLineOfTheLineInBoards) {
    for (int id : {101, 800}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(tunerCom_selectHardware(id, 0));
        IKivoProp* p = tunerCom_getKivoProp();
        ASSERT_EQ(id, p->getHardwareId());
        IHardwareProp* hardware = p->getHardwareProp();
        hardware->setParam(HWPARAM_PCI_USB_AUDIO, 0);
        hardware->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE)->setValue("Line In");
        card_->ensureSoundCard()->setSourceMute("Line In", false);
        ASSERT_EQ(0, mixerMute("Line In"));
        RecordingHwControl hw;
        hw.script("onGraphStop", HwAnswer(1));
        strategytest::RecordingSoundCard card(hw, card_.get());
        DsHwCtl_ImpFactor f(graph.get(), sinkGraph.get(), nullptr, &hw, p, status, &card, list.get(),
                            nullptr);
        EXPECT_TRUE(f.stop(false));
        EXPECT_EQ(id == 101 ? 1 : 0, mixerMute("Line In"));
    }
}

}  // namespace

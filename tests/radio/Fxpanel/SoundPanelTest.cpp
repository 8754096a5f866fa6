// The sound-effect control in a container over the simulated boards: which board it binds, what the
// feature level enables, and what the panel's controls write to the card's driver.
#include <string>

#include "FxpanelFixture.h"
#include "com/comptr.h"
#include "com/ole.h"
#include "dshow/uuids.h"

namespace fxpanel_test {
namespace {

using kivo::boards::keys::kSoundBalance;
using kivo::boards::keys::kSoundBass;
using kivo::boards::keys::kSoundTreble;
using kivo::boards::keys::kSoundVolume;
using kivo::boards::keys::kTvAudioMode;

// The panel's groups, as the template numbers them.
const UINT kEffects[] = {213, 214, 215, 216, 217, 218};
// The controls of the four tone rows and the Default button 241, which the tests expect to be
// enabled or disabled together.
const UINT kToneRows[] = {221, 222, 223, 224, 241};

// Names the suite; all set-up is the fixture's. The tests open the container themselves, because
// the panel reads the driver when it binds and the card's state has to be prepared before that.
class SoundPanel : public FxpanelFixture {};

// The fixture lists the kind 800 board before the kind 850 one, so taking the first device would
// bind the wrong board.
TEST_F(SoundPanel, BindsTheCardNotTheFirstDeviceAndLevelThreeEnablesEveryGroup) {
    // Values other than 0, so that the labels below can only have come from the driver.
    card().setInt(kSoundVolume, -10);
    card().setInt(kSoundBass, 4);
    ASSERT_NO_FATAL_FAILURE(openContainer());
    for (UINT id : kEffects) EXPECT_TRUE(gt::enabled(at(id))) << id;
    for (UINT id : kToneRows) EXPECT_TRUE(gt::enabled(at(id))) << id;
    EXPECT_TRUE(gt::enabled(at(201)));
    EXPECT_TRUE(gt::enabled(at(203)));
    EXPECT_TRUE(gt::checked(at(213)));   // effect off, as the driver says
    EXPECT_FALSE(gt::enabled(at(243)));  // so no level
    EXPECT_EQ("-10", gt::text(at(228)));
    EXPECT_EQ("4", gt::text(at(236)));
    // The two ends of the volume range, the same -84 and 24 that GetMaxMinVolume reports.
    EXPECT_EQ("-84", gt::text(at(227)));
    EXPECT_EQ("24", gt::text(at(226)));

    dragTo(at(221), -20);
    EXPECT_EQ("-20", gt::text(at(228)));
    EXPECT_EQ(-20, card().getInt(kSoundVolume, 0));
    // The other board must stay untouched, which tells writing to the bound card from writing to
    // every board.
    EXPECT_EQ(0, tv().getInt(kSoundVolume, 0));

    // The panel as drawn, read back by ffmpeg: the container's size, and not a blank picture.
    const std::string shot = kivo::test::freshDir("shot") + "/panel.png";
    ASSERT_TRUE(gt::screenshot("Container", shot));
    RECT rc{};
    // The size comes from the whole window, frame included, and not from the client area.
    GetWindowRect(container->m_hWnd, &rc);
    std::string out;
    ASSERT_EQ(0, kivo::test::runCommand(
                     "ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + shot + "'", &out));
    // ffprobe prints "width,height" and a line end; the text is cut at that line end before the
    // comparison.
    EXPECT_EQ(std::to_string(rc.right - rc.left) + "," + std::to_string(rc.bottom - rc.top),
              out.substr(0, out.find('\n')));
    // ffmpeg logs to stderr, so 2>&1 brings its lines into out. The info level is needed because
    // the metadata filter prints at that level.
    ASSERT_EQ(0, kivo::test::runCommand("ffmpeg -nostdin -v info -i '" + shot +
                                            "' -vf signalstats,metadata=print:key=lavfi.signalstats.YMIN:key="
                                            "lavfi.signalstats.YMAX -f null - 2>&1",
                                        &out));
    const auto value = [&out](const std::string& key) {
        const size_t at = out.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size() + 1);
    };
    EXPECT_LT(value("lavfi.signalstats.YMIN"), value("lavfi.signalstats.YMAX") - 100) << out;
}

TEST_F(SoundPanel, OfTwoCardsTheFirstIsBound) {
    // Replaces the fixture's boards, which must happen before the container opens and the control
    // picks its board.
    kivo::boards::testing::useBoards("[first]\nkind=850\n[second]\nkind=850\n");
    ASSERT_NO_FATAL_FAILURE(openContainer());
    dragTo(at(222), -40);
    auto& machine = kivo::boards::Machine::instance();
    EXPECT_EQ(-40, machine.board("first")->state().getInt(kSoundBalance, 0));
    EXPECT_EQ(0, machine.board("second")->state().getInt(kSoundBalance, 0));
}

// Level 3 is covered by the first test. Levels 1 and 2 offer tone without effects, and 0 as well
// as the unknown level 7 offer neither.
TEST_F(SoundPanel, ControlsTheFeatureLevelDoesNotOfferStayDisabled) {
    struct Case {
        const char* level;
        bool tone, effects;
    };
    for (const Case& c :
         {Case{"0", false, false}, Case{"7", false, false}, Case{"1", true, false}, Case{"2", true, false}}) {
        SCOPED_TRACE(c.level);
        kivo::boards::testing::useBoards(std::string("[card]\nkind=850\naudiolevel=") + c.level + "\n");
        ASSERT_NO_FATAL_FAILURE(openContainer());
        gt::advance(1700);  // two ticks of the audio-mode timer, if it runs
        for (UINT id : kToneRows) EXPECT_EQ(c.tone, gt::enabled(at(id))) << id;
        // The analog output and the audio-mode radios follow the same rule as the tone rows, even
        // after the timer has had its chance to change them.
        for (UINT id : {201u, 202u, 203u}) EXPECT_EQ(c.tone, gt::enabled(at(id))) << id;
        for (UINT id : kEffects) EXPECT_EQ(c.effects, gt::enabled(at(id))) << id;
        EXPECT_FALSE(gt::enabled(at(243)));
        // Each case needs a new binding, because the level belongs to the board that the next
        // container will find.
        closeContainer();
    }
}

TEST_F(SoundPanel, WithoutACaptureDeviceThePanelShowsDisabled) {
    kivo::boards::testing::useBoards("");
    ASSERT_NO_FATAL_FAILURE(openContainer());
    EXPECT_TRUE(gt::visible(at(221)));
    for (UINT id : {201u, 203u, 213u, 221u, 241u, 243u}) EXPECT_FALSE(gt::enabled(at(id))) << id;
    // Time passes so that a tick of the 800 ms timer, if there is one, could wrongly enable the
    // radios.
    gt::advance(1700);
    EXPECT_FALSE(gt::enabled(at(203)));
}

TEST_F(SoundPanel, AudioModeRadiosFollowTheTunerAndAClickSetsTheMode) {
    card().setInt(kTvAudioMode, KS_TVAUDIO_MODE_MONO);
    ASSERT_NO_FATAL_FAILURE(openContainer());
    EXPECT_TRUE(gt::checked(at(203)));
    // No dual-language programme is on the air: the Dual radios are off, but the tuner's word decides.
    card().setInt(kTvAudioMode, KS_TVAUDIO_MODE_LANG_B);
    // One full period of the panel's timer: the radios follow the tuner by polling, so the new
    // mode shows only after a tick.
    gt::advance(800);
    EXPECT_FALSE(gt::enabled(at(206)));
    EXPECT_TRUE(gt::checked(at(206)));
    gt::click(at(203));
    // The click writes to the driver at once, with no tick in between.
    EXPECT_EQ(KS_TVAUDIO_MODE_MONO, card().getInt(kTvAudioMode, 0));
    // The next poll must read back the mode just written and not return to the radio shown before.
    gt::advance(800);
    EXPECT_TRUE(gt::checked(at(203)));
}

// The setting is a pair of values. In these cases an 11 in either place reads as off, while 0,1
// and 1,1 read as on.
TEST_F(SoundPanel, AnalogOutputShowsTheDriversPairAndWritesOnOrOff) {
    struct Case {
        int first, second;
        bool on;
    };
    for (const Case& c : {Case{0, 1, true}, Case{11, 0, false}, Case{0, 11, false}, Case{1, 1, true}}) {
        SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
        card().setInt("saa713x.private.7.0", c.first);
        card().setInt("saa713x.private.7.1", c.second);
        ASSERT_NO_FATAL_FAILURE(openContainer());
        EXPECT_EQ(c.on, gt::checked(at(201)));
        gt::click(at(201));
        // The click reverses what was shown: from on it writes 11,11 and from off 0,1. From 11,0,
        // for example, the box is clear and the click leaves 0,1.
        EXPECT_EQ(c.on ? 11 : 0, card().getInt("saa713x.private.7.0", -1));
        EXPECT_EQ(c.on ? 11 : 1, card().getInt("saa713x.private.7.1", -1));
        // The next case's pair is read only by a new binding.
        closeContainer();
    }
}

TEST_F(SoundPanel, AnEffectShowsItsLevelAndTheLevelTrackbarWritesItsRegisterField) {
    // The field starts at level 0 with the bits around it set, so a write that spills over into
    // them would show.
    card().setInt("saa713x.reg.1144", 0x8F);
    ASSERT_NO_FATAL_FAILURE(openContainer());
    gt::click(at(217));  // "Phantom Center"
    // Both "Phantom Center" and "3 Stereo" use 3 here. They are told apart by the other two
    // values: 4 is set and 2 clear for the first, the reverse for the second.
    EXPECT_EQ(3, card().getInt("saa713x.private.6", -1));
    EXPECT_EQ(1, card().getInt("saa713x.private.3", -1));
    EXPECT_EQ(1, card().getInt("saa713x.private.4", -1));
    EXPECT_EQ(0, card().getInt("saa713x.private.2", -1));
    EXPECT_TRUE(gt::enabled(at(243)));
    EXPECT_EQ("0", gt::text(at(244)));
    // Level 5 goes into the register from bit 4 up: 0x8F becomes 0xDF, with the top bit and the
    // low four bits kept. The label shows 20 for each level, hence "100".
    dragTo(at(243), 5);
    EXPECT_EQ("100", gt::text(at(244)));
    EXPECT_EQ(0xDF, card().getInt("saa713x.reg.1144", -1));
    // A keyboard step writes where the move ends.
    gt::key(at(243), VK_LEFT);
    // One step left is level 4, which turns 0xDF into 0xCF.
    EXPECT_EQ(0xCF, card().getInt("saa713x.reg.1144", -1));
    gt::click(at(213));  // "OFF"
    EXPECT_FALSE(gt::enabled(at(243)));
    // With the effect off, the label shows 0 whatever level the register holds.
    EXPECT_EQ("0", gt::text(at(244)));
    EXPECT_EQ(0, card().getInt("saa713x.private.6", -1));
    closeContainer();

    // A new binding reads the effect back from the driver.
    card().setInt("saa713x.private.6", 3);
    card().setInt("saa713x.private.4", 0);
    card().setInt("saa713x.private.2", 1);
    ASSERT_NO_FATAL_FAILURE(openContainer());
    EXPECT_TRUE(gt::checked(at(218)));  // "3 Stereo"
    // Level 4, left in the register by the keyboard step, times 20; switching the effect off did
    // not erase it.
    EXPECT_EQ("80", gt::text(at(244)));
}

TEST_F(SoundPanel, DefaultPutsTheFourRowsBackToZero) {
    // All four start away from 0, so each must really be written by Default.
    card().setInt(kSoundVolume, -30);
    card().setInt(kSoundBalance, 60);
    card().setInt(kSoundBass, -5);
    card().setInt(kSoundTreble, 9);
    ASSERT_NO_FATAL_FAILURE(openContainer());
    gt::click(at(241));
    // The fallback of -99 keeps a key that is not there from passing as 0.
    for (const char* key : {kSoundVolume, kSoundBalance, kSoundBass, kSoundTreble})
        EXPECT_EQ(0, card().getInt(key, -99)) << key;
    for (UINT label : {228u, 232u, 236u, 240u}) EXPECT_EQ("0", gt::text(at(label)));
}

// Once the board is gone, the timer, the buttons and the trackbars must still work without a
// driver to answer them.
TEST_F(SoundPanel, AnUnpluggedBoardLeavesThePanelRunning) {
    ASSERT_NO_FATAL_FAILURE(openContainer());
    ASSERT_TRUE(kivo::boards::Machine::instance().unplug("card"));
    // Three periods of the 800 ms timer, so its polling meets the missing board too.
    gt::advance(2400);
    gt::click(at(241));
    gt::click(at(214));
    dragTo(at(222), 50);
    // The label follows the thumb even though there is no board to take the value.
    EXPECT_EQ("50", gt::text(at(232)));
    EXPECT_TRUE(gt::visible(at(222)));
    closeContainer();
}

// Drives the control as a bare OLE object, without the MFC container, through activation,
// properties, pages, events and verbs.
TEST_F(SoundPanel, TheDispatchInterfaceReachesTheBoundBoard) {
    // A plain popup window serves as the host, since in-place activation needs a parent for the
    // control's window.
    HWND parent =
        CreateWindowExA(0, "#32770", "Host", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    kivo::com::ComPtr<IOleObject> object;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Fxpanel, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                     reinterpret_cast<void**>(object.getAddressOf())));
    DWORD misc = 0;
    object->GetMiscStatus(DVASPECT_CONTENT, &misc);
    EXPECT_EQ(0x20191u, misc);
    const RECT r{0, 0, 552, 446};
    // Activated without a client site. It comes before the property calls because they are
    // expected to reach the bound card.
    ASSERT_EQ(S_OK, object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, parent, &r));
    kivo::com::ComPtr<IDispatch> d;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(d.getAddressOf())));
    // Properties by DISPID: put a value (converted to the property's type), get one back.
    auto put = [&d](DISPID id, VARTYPE vt, LONG value) {
        VARIANT x{};
        x.vt = vt;
        x.lVal = value;
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS p{&x, &named, 1, 1};
        return d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
    };
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Reports a failed read but still returns the variant, so the caller's comparison runs as
    // well.
    auto get = [&d, &none](DISPID id) {
        VARIANT v{};
        EXPECT_EQ(S_OK, d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr));
        return v;
    };
    ASSERT_EQ(S_OK, put(6, VT_I4, 50));  // Balance
    EXPECT_EQ(50, get(6).lVal);
    EXPECT_EQ(50, card().getInt(kSoundBalance, 0));
    // Treble is set too, and the effect property maps to the panel's effects.
    ASSERT_EQ(S_OK, put(8, VT_I4, 9));
    EXPECT_EQ(9, card().getInt(kSoundTreble, 0));
    ASSERT_EQ(S_OK, put(10, VT_UI4, 6));  // "3 Stereo"
    // The same value the "3 Stereo" radio stands for: the property and the radios lead to one
    // setting in the driver.
    EXPECT_EQ(1, card().getInt("saa713x.private.2", -1));
    EXPECT_EQ(6u, get(10).ulVal);
    // The TV audio mode and the analog output are the driver's.
    ASSERT_EQ(S_OK, put(9, VT_UI4, KS_TVAUDIO_MODE_MONO));
    EXPECT_EQ(KS_TVAUDIO_MODE_MONO, card().getInt(kTvAudioMode, 0));
    // An 11 in the pair means off, so the property must read false although the other value is 0.
    card().setInt("saa713x.private.7.0", 11);
    card().setInt("saa713x.private.7.1", 0);
    const VARIANT output = get(11);
    EXPECT_EQ(VT_BOOL, output.vt);
    EXPECT_EQ(VARIANT_FALSE, output.boolVal);
    ASSERT_EQ(S_OK, put(11, VT_I4, 1));  // any non-zero number is true
    // Turning the output on writes the pair 0,1, just as the check box does.
    EXPECT_EQ(0, card().getInt("saa713x.private.7.0", -1));
    EXPECT_EQ(1, card().getInt("saa713x.private.7.1", -1));
    // The pages and the event source a container asks for.
    kivo::com::ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_ISpecifyPropertyPages,
                                           reinterpret_cast<void**>(pages.getAddressOf())));
    CAUUID ids{};
    ASSERT_EQ(S_OK, pages->GetPages(&ids));
    // Asserted before the first element is read, which would not exist in an empty list.
    ASSERT_EQ(1u, ids.cElems);
    EXPECT_EQ(CLSID_FxpanelPropPage, ids.pElems[0]);
    // The list is allocated by the control and handed over, so the caller frees it.
    CoTaskMemFree(ids.pElems);
    kivo::com::ComPtr<IConnectionPointContainer> points;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IConnectionPointContainer,
                                           reinterpret_cast<void**>(points.getAddressOf())));
    kivo::com::ComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, points->FindConnectionPoint(DIID__DFxpanelEvents, point.getAddressOf()));
    // The about box by its DISPID, and the Properties verb's frame with the one page.
    std::string about, general;
    // Registered before the call, because Invoke returns only when the box is closed by the
    // callback's click.
    gt::whenModal("About SFxpanel Control", [&](kivo::vcl::TObject*) {
        about = gt::caption("About SFxpanel Control");
        gt::click("About SFxpanel Control/#1");
    });
    EXPECT_EQ(S_OK,
              d->Invoke(DISPID_ABOUTBOX, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    EXPECT_EQ("About SFxpanel Control", about);
    gt::whenModal("SFxpanel Control Properties", [&](kivo::vcl::TObject*) {
        // Either branch fills the text, so the check after the verb proves that the frame opened
        // and not that it had a tab.
        general = gt::items("SFxpanel Control Properties/#" + std::to_string(AFX_IDC_TAB_CONTROL)).empty()
                      ? "no tab"
                      : "tab";
        gt::click("SFxpanel Control Properties/#1");
    });
    EXPECT_EQ(S_OK, object->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, parent, &r));
    EXPECT_FALSE(general.empty());
    // The control is closed first, then every interface is released, and the host window goes
    // last; the parent must outlive the control's window inside it.
    object->Close(OLECLOSE_NOSAVE);
    d = nullptr;
    point = nullptr;
    points = nullptr;
    pages = nullptr;
    object = nullptr;
    DestroyWindow(parent);
}

}  // namespace
}  // namespace fxpanel_test

// The sound card's mixer: lines and controls as described, machine-wide values and change notices.
#include <gtest/gtest.h>

#include <dshow.h>
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "boards/Machine.h"
#include "kivotest/TestEnv.h"
#include "win/files.h"
#include "win/mmsystem.h"

namespace bt = kivo::boards::testing;
using kivo::com::ComPtr;

namespace {

// Drives the machine's sound card through the winmm mixer calls and the DirectShow capture filter,
// then checks what is left in the runtime folder. sources lists the lines of an open mixer with
// the destination first, controlId turns a line's ID from that list into a control's ID, and
// setValues and getValues work on that ID, so the tests look IDs up instead of assuming them. The
// machine is shared by the whole process: useBoards gives it a new description, and the last test
// must put the environment, the paths and the machine back in that order.
struct Line {
    DWORD type, channels, id;
    std::string name;
};

// The result holds cConnections + 1 entries: index 0 is the destination and index s + 1 is source
// s, so a card with three inputs gives four. EXPECT is used because the ASSERT macros only compile
// in functions returning void.
std::vector<Line> sources(HMIXER h) {
    MIXERLINEA dst{};
    // dwDestination stays zero in this structure and in the one of the loop, so both queries
    // concern the first destination.
    dst.cbStruct = sizeof dst;
    EXPECT_EQ(MMSYSERR_NOERROR,
              mixerGetLineInfoA(h, &dst, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION));
    std::vector<Line> out{{dst.dwComponentType, dst.cChannels, dst.dwLineID, dst.szName}};
    for (DWORD s = 0; s < dst.cConnections; ++s) {
        MIXERLINEA l{};
        l.cbStruct = sizeof l;
        l.dwSource = s;
        EXPECT_EQ(MMSYSERR_NOERROR,
                  mixerGetLineInfoA(h, &l, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE));
        out.push_back({l.dwComponentType, l.cChannels, l.dwLineID, l.szName});
    }
    return out;
}

// With ONEBYTYPE the line ID and the control type are the inputs, and the single control found is
// written to c through pamxctrl.
DWORD controlId(HMIXER h, DWORD lineId, DWORD type) {
    MIXERCONTROLA c{};
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = lineId;
    lc.dwControlType = type;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof c;
    lc.pamxctrl = &c;
    EXPECT_EQ(MMSYSERR_NOERROR,
              mixerGetLineControlsA(h, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE));
    return c.dwControlID;
}

// A window of a class of its own that only the default procedure handles.
HWND plainWindow(const char* className) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    // Without WS_VISIBLE the window never shows; it only serves as an owner for messages and hot
    // keys. The callers check the handle for null.
    return CreateWindowExA(0, className, "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// Takes the values by copy because paDetails is a pointer to non-const data. The result is
// returned unchecked, since some callers expect a refusal.
MMRESULT setValues(HMIXER h, DWORD control, std::vector<DWORD> v) {
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    // The vector's length picks the form of the call: one value is the uniform form for the whole
    // line, while four values set four channels one by one.
    d.cChannels = static_cast<DWORD>(v.size());
    d.cbDetails = sizeof(DWORD);
    d.paDetails = v.data();
    return mixerSetControlDetails(h, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
}

std::vector<DWORD> getValues(HMIXER h, DWORD control, DWORD channels) {
    // Sized before data() is taken below, because the call writes one DWORD per channel straight
    // into this storage.
    std::vector<DWORD> v(channels);
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = channels;
    d.cbDetails = sizeof(DWORD);
    d.paDetails = v.data();
    EXPECT_EQ(MMSYSERR_NOERROR, mixerGetControlDetailsA(h, &d, MIXER_OBJECTF_HMIXER));
    return v;
}

}  // namespace

TEST(SoundCard, DefaultCardHasSpeakersWithLineMicrophoneAndCd) {
    // There is no [soundcard] section, so the card checked here is the default one.
    bt::useBoards("[main]\nkind=800\n");
    ASSERT_EQ(1u, mixerGetNumDevs());
    MIXERCAPSA caps{};
    ASSERT_EQ(MMSYSERR_NOERROR, mixerGetDevCapsA(0, &caps, sizeof caps));
    EXPECT_STREQ(caps.szPname, "Kivo Sound Card");
    // With one device the only valid index is 0, so 1 is the first index past the end.
    EXPECT_EQ(MMSYSERR_BADDEVICEID, mixerGetDevCapsA(1, &caps, sizeof caps));
    HMIXER h = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, mixerOpen(&h, 0, 0, 0, 0));
    std::vector<Line> lines = sources(h);
    // Must be an ASSERT: the checks below index up to lines[3].
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].type, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
    EXPECT_EQ(lines[1].type, MIXERLINE_COMPONENTTYPE_SRC_LINE);
    EXPECT_EQ(lines[2].type, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE);
    EXPECT_EQ(lines[2].channels, 1u);
    EXPECT_EQ(lines[3].type, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC);
    WAVEINCAPSA wic{};
    ASSERT_EQ(1u, waveInGetNumDevs());
    ASSERT_EQ(MMSYSERR_NOERROR, waveInGetDevCapsA(0, &wic, sizeof wic));
    EXPECT_STREQ(wic.szPname, "Kivo Sound Card");
    EXPECT_EQ(MMSYSERR_NOERROR, mixerClose(h));
    // The first close ended the handle, so a second close has to be refused.
    EXPECT_EQ(MMSYSERR_INVALHANDLE, mixerClose(h));
}

TEST(SoundCard, DescribedLinesAndNoMixer) {
    // The number after each colon is the line's channel count. The three inputs keep their order
    // after the destination, so cd:4 becomes lines[3] with 4 channels.
    bt::useBoards("[soundcard]\nlines=line:1,mic:1,cd:4\n");
    HMIXER h = nullptr;
    ASSERT_EQ(MMSYSERR_NOERROR, mixerOpen(&h, 0, 0, 0, 0));
    std::vector<Line> lines = sources(h);
    ASSERT_EQ(lines.size(), 4u);
    // Without speakers the mixer's destination is the recording line.
    EXPECT_EQ(lines[0].type, MIXERLINE_COMPONENTTYPE_DST_WAVEIN);
    EXPECT_EQ(lines[3].channels, 4u);
    DWORD cdVolume = controlId(h, lines[3].id, MIXERCONTROL_CONTROLTYPE_VOLUME);
    ASSERT_EQ(MMSYSERR_NOERROR, setValues(h, cdVolume, {1, 2, 3, 4}));
    EXPECT_EQ(getValues(h, cdVolume, 4), (std::vector<DWORD>{1, 2, 3, 4}));
    // Asking for one channel of a line set to 1, 2, 3, 4 returns the first channel's value.
    EXPECT_EQ(getValues(h, cdVolume, 1), (std::vector<DWORD>{1}));
    // Two values fit neither the uniform form nor the line's four channels.
    EXPECT_EQ(MMSYSERR_INVALPARAM, setValues(h, cdVolume, {1, 2}));
    // One value is a valid count, so it is the range that fails here: 70000 is above 65535, the
    // top of the volume scale. The error code differs from that of a wrong count.
    EXPECT_EQ(MIXERR_INVALVALUE, setValues(h, cdVolume, {70000}));
    DWORD lineMute = controlId(h, lines[1].id, MIXERCONTROL_CONTROLTYPE_MUTE);
    // A mute is a boolean, so any nonzero value is stored as on: 5 goes in and 1 comes back.
    EXPECT_EQ(MMSYSERR_NOERROR, setValues(h, lineMute, {5}));
    EXPECT_EQ(getValues(h, lineMute, 1), (std::vector<DWORD>{1}));
    mixerClose(h);

    // mixer=0 takes away only the mixer; the card still counts as a wave output device.
    bt::useBoards("[soundcard]\nmixer=0\n");
    EXPECT_EQ(0u, mixerGetNumDevs());
    EXPECT_EQ(MMSYSERR_BADDEVICEID, mixerOpen(&h, 0, 0, 0, 0));
    EXPECT_EQ(1u, waveOutGetNumDevs());
}

TEST(SoundCard, ChangesReachOpenMixersWindowsAsControlChangeNotices) {
    bt::useBoards("[main]\nkind=800\n");
    HWND w = plainWindow("MixerNoticeTest");
    ASSERT_TRUE(w);
    HMIXER h = nullptr;
    // With CALLBACK_WINDOW the third argument is the window that gets the notices, so the window
    // has to exist before the mixer is opened.
    ASSERT_EQ(MMSYSERR_NOERROR, mixerOpen(&h, 0, reinterpret_cast<DWORD_PTR>(w), 0, CALLBACK_WINDOW));
    std::vector<Line> lines = sources(h);
    DWORD mute = controlId(h, lines[0].id, MIXERCONTROL_CONTROLTYPE_MUTE);
    ASSERT_EQ(MMSYSERR_NOERROR, setValues(h, mute, {1}));
    MSG m{};
    // Equal lower and upper bounds let only this message through. PM_REMOVE takes it off the
    // queue, so the later peek can only find a second notice.
    ASSERT_TRUE(PeekMessageA(&m, w, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE));
    EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(h));
    EXPECT_EQ(static_cast<DWORD>(m.lParam), mute);
    // Setting the same value again changes nothing and sends nothing.
    ASSERT_EQ(MMSYSERR_NOERROR, setValues(h, mute, {1}));
    EXPECT_FALSE(PeekMessageA(&m, w, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE));
    mixerClose(h);
    DestroyWindow(w);
}

TEST(SoundCard, CaptureFilterInputsAnswerTheInputMixerMachineWide) {
    bt::useBoards("[main]\nkind=800\n[soundcard]\nline=main\n");
    CoInitialize(nullptr);
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, &devEnum));
    ComPtr<IEnumMoniker> en;
    ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &en, 0));
    IMoniker* m = nullptr;
    ASSERT_EQ(S_OK, en->Next(1, &m, nullptr));
    ComPtr<IBaseFilter> f;
    ASSERT_EQ(S_OK, m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &f));
    m->Release();
    std::vector<std::wstring> inputs;
    ComPtr<IEnumPins> pins;
    f->EnumPins(&pins);
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        PIN_INFO info{};
        p->QueryPinInfo(&info);
        // QueryPinInfo hands out a counted reference to the filter, which the caller must release
        // or the filter would outlive its pointers.
        if (info.pFilter) info.pFilter->Release();
        if (info.dir == PINDIR_INPUT) {
            inputs.push_back(info.achName);
            ComPtr<IAMAudioInputMixer> mix;
            EXPECT_EQ(S_OK, p->QueryInterface(IID_IAMAudioInputMixer, &mix)) << info.achName;
        }
        p->Release();
    }
    // Comparing the whole vector checks the order of the pins as well as their names, and that
    // there are no others.
    EXPECT_EQ(inputs, (std::vector<std::wstring>{L"Line In", L"Microphone", L"CD Audio"}));
    {
        // Without a described card the category lists no sound card filter.
        bt::useBoards("[main]\nkind=800\n");
        ComPtr<IEnumMoniker> none;
        // S_FALSE reports an empty category and is itself a success code, so the exact value is
        // compared.
        EXPECT_EQ(S_FALSE, devEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &none, 0));
        // Puts the described card back, since the steps below go on using its filter.
        bt::useBoards("[main]\nkind=800\n[soundcard]\nline=main\n");
    }
    ComPtr<IPin> line;
    ASSERT_EQ(S_OK, f->FindPin(L"Line In", &line));
    ComPtr<IAMAudioInputMixer> mix;
    ASSERT_EQ(S_OK, line->QueryInterface(IID_IAMAudioInputMixer, &mix));
    BOOL on = FALSE;
    ASSERT_EQ(S_OK, mix->get_Enable(&on));
    EXPECT_TRUE(on);  // line-in is recorded unless another line is chosen
    EXPECT_EQ(S_OK, mix->put_MixLevel(0.25));
    // The refused 1.5 must leave 0.25 in place, which the second instance confirms further down.
    EXPECT_EQ(E_INVALIDARG, mix->put_MixLevel(1.5));
    EXPECT_EQ(S_OK, mix->put_Enable(FALSE));
    // Another instance of the filter sees the same values.
    ComPtr<IBaseFilter> again;
    // The enumerator already gave out its first moniker above, so it is rewound to bind the same
    // device again.
    en->Reset();
    ASSERT_EQ(S_OK, en->Next(1, &m, nullptr));
    m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &again);
    m->Release();
    ComPtr<IPin> line2;
    ASSERT_EQ(S_OK, again->FindPin(L"Line In", &line2));
    ComPtr<IAMAudioInputMixer> mix2;
    line2->QueryInterface(IID_IAMAudioInputMixer, &mix2);
    double level = 0;
    mix2->get_MixLevel(&level);
    EXPECT_DOUBLE_EQ(level, 0.25);
    // on still holds TRUE from the first instance and level began at 0, so neither expected value
    // can be a leftover.
    mix2->get_Enable(&on);
    EXPECT_FALSE(on);
    // A mono line has no pan.
    ComPtr<IPin> mic;
    ASSERT_EQ(S_OK, f->FindPin(L"Microphone", &mic));
    ComPtr<IAMAudioInputMixer> micMix;
    mic->QueryInterface(IID_IAMAudioInputMixer, &micMix);
    EXPECT_EQ(E_NOTIMPL, micMix->put_Pan(0.5));
    f.reset();
    again.reset();
    CoUninitialize();
}

namespace {

// The first source line's mute, through a mixer of its own; false when there is no mixer to open.
bool setMute(DWORD value) {
    HMIXER h = nullptr;
    if (mixerOpen(&h, 0, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
    std::vector<Line> lines = sources(h);
    // sources puts the destination first, so lines[0] is the destination and its mute is the
    // control set here.
    const bool set = !lines.empty() && setValues(h, controlId(h, lines[0].id, MIXERCONTROL_CONTROLTYPE_MUTE),
                                                 {value}) == MMSYSERR_NOERROR;
    mixerClose(h);
    return set;
}

}  // namespace

// The runtime folder is the user's alone: the boards' and the mixer's state, the window list and a hot
// key's claim; folders 0700, files 0600.
TEST(MachineState, FoldersAndFilesOfTheRuntimeFolderAreTheUsersAlone) {
    bt::useBoards("[main]\nkind=800\n");
    ASSERT_FALSE(kivo::boards::Machine::instance().boards().empty());
    // Stores a value so that the board has state on disk for the walk below to check.
    kivo::boards::Machine::instance().boards()[0]->state().setInt("probe", 1);
    EXPECT_TRUE(setMute(1));
    HWND w = plainWindow("RuntimeFolderTest");
    ASSERT_TRUE(w);
    EXPECT_TRUE(RegisterHotKey(w, 1, MOD_CONTROL | MOD_ALT, 'K'));
    const std::string runtime = kivo::win::runtimeDirectory();
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime)) {
        struct stat st {};
        // lstat describes the entry itself, so a link would not be judged by its target's mode.
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        if (S_ISSOCK(st.st_mode)) continue;
        files += S_ISREG(st.st_mode) ? 1 : 0;
        EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << entry.path();
    }
    // Guards against a walk that passes because it found nothing: at least four regular files must
    // have been checked.
    EXPECT_GT(files, 3);
    EXPECT_TRUE(std::filesystem::exists(runtime + "/machine/mixer/values"));
    EXPECT_TRUE(std::filesystem::exists(runtime + "/machine/boards/main"));
    UnregisterHotKey(w, 1);
    DestroyWindow(w);
}

// A runtime folder that is not the user's own (here a link planted in its place) is refused: the
// machine has no boards and keeps nothing, neither there nor in a shared folder instead.
TEST(MachineState, ARefusedRuntimeFolderKeepsNothingAnywhere) {
    const std::string dir = kivo::test::freshDir("planted");
    const std::string elsewhere = dir + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(dir + "/run");
    // The link's target exists and is empty, so anything written through run/kivo would show up in
    // elsewhere.
    std::filesystem::create_directory_symlink(elsewhere, dir + "/run/kivo");
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    // The paths are reset after the variable changes and before the machine is reset, so that the
    // machine starts from the planted folder.
    kivo::win::testing::resetPaths();
    unsetenv("KIVO_BOARDS");
    bt::resetMachine();
    auto& m = kivo::boards::Machine::instance();
    EXPECT_TRUE(m.boards().empty());
    ASSERT_FALSE(m.problems().empty());
    EXPECT_NE(m.problems()[0].find("runtime folder"), std::string::npos) << m.problems()[0];
    // Both writes are attempted after the refusal. The result of setMute is ignored because only
    // the empty folder matters here.
    m.state().setInt("probe", 1);
    setMute(1);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    kivo::win::testing::resetPaths();
    bt::resetMachine();
}

// Audio format texts and lists, the sibling derivations of device paths, recording names and volumes.
#include "FilterHelpers.h"
#include "RadioTestFilters.h"
#include "TunelyFixture.h"

namespace tunely_test {
namespace {

// Pins down the conversions around formats and recordings: format labels, the choice of offered
// audio formats, sibling device paths, recording names, the volume scale and the WMA profile list.
// Most tests feed a table or a few fixed inputs to a free function and compare the result, while
// the volume and profile tests go through CMovie. There is no shared fixture, so a test that needs
// COM or the trace starts and ends it itself.
TEST(FormatAudioType, ShowsRateBitsAndChannelsAsThePlayerDoes) {
    struct Case {
        CMediaType type;
        const wchar_t* text;
    } cases[] = {
        {waveType(WAVE_FORMAT_PCM, 2, 44100, 176400, 16), L"1411Kbps,44KHz,16-bit,Stereo"},
        {waveType(WAVE_FORMAT_MPEGLAYER3, 1, 22050, 2500, 0), L" 20Kbps,22KHz, Mono"},
        {waveType(WAVE_FORMAT_PCM, 3, 8000, 48000, 16), L" 384Kbps, 8KHz,16-bit,Stereo"},
    };
    // Bytes per second times 8 gives the bit rate: 176400 becomes 1411 Kbps, 2500 becomes 20. In
    // these rows the PCM rate is padded to four places, the MP3 rate to three and the KHz to two.
    // Zero bits per sample drop the bit field, and three channels still read Stereo.
    for (const Case& c : cases) {
        std::wstring text;
        FormatAudioType(&c.type, &text);
        EXPECT_EQ(std::wstring(c.text), text);
    }
    CMediaType none(&MEDIATYPE_Audio);
    // Filled beforehand, to show that a type without a format block clears the text instead of
    // leaving it.
    std::wstring text = L"x";
    FormatAudioType(&none, &text);
    EXPECT_TRUE(text.empty());
}

TEST(EnumPinAudioFormats, KeepsUncompressedAndTheUsableCompressedFormats) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Three of these nine survive: the PCM format, one of the three 8000 Hz MP3 offers and the
    // 16000 Hz one. The 11025, 22050 and 44100 Hz MP3 offers and the type without a format block
    // are dropped.
    std::vector<CMediaType> offered = {
        waveType(WAVE_FORMAT_PCM, 2, 44100, 176400, 16),
        waveType(WAVE_FORMAT_MPEGLAYER3, 1, 8000, 1000, 0),
        waveType(WAVE_FORMAT_MPEGLAYER3, 1, 8000, 2000, 0),
        waveType(WAVE_FORMAT_MPEGLAYER3, 1, 8000, 4000, 0),
        waveType(WAVE_FORMAT_MPEGLAYER3, 2, 16000, 4000, 0),
        waveType(WAVE_FORMAT_MPEGLAYER3, 2, 11025, 2000, 0),
        waveType(WAVE_FORMAT_MPEGLAYER3, 2, 22050, 4000, 0),
        waveType(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16000, 0),
        CMediaType(&MEDIATYPE_Audio),  // no format block
    };
    auto filter = kivo::com::makeObject<FormatFilter>(offered);
    MediaTypeList list;
    ASSERT_TRUE(EnumPinAudioFormats(filter->out(), &list));
    ASSERT_EQ(3u, list.GetCount());
    auto rate = [&](size_t i) {
        // The cast relies on each kept type having a format block.
        return reinterpret_cast<WAVEFORMATEX*>(list.GetAt(i)->pbFormat)->nSamplesPerSec;
    };
    EXPECT_EQ(44100u, rate(0));
    EXPECT_EQ(8000u, rate(1));
    EXPECT_EQ(16000u, rate(2));
    EXPECT_FALSE(EnumPinAudioFormats(nullptr, &list));
    CoUninitialize();
}

TEST(DeriveSiblingPath, StepsTheDigitRunsAsHexadecimalNumbers) {
    const std::wstring video =
        L"\\\\?\\usb#vid_eb1a&pid_2821&mi_00#6&1b2c3d4e&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}"
        L"\\global";
    // The runs that step are the hex digits right before the last two '#'. Everything from the
    // last '#' on is removed, and with cut set everything from the one before it.
    struct Case {
        std::wstring path;
        int delta;
        bool cut;
        bool ok;
        std::wstring derived;
    } cases[] = {
        {video, +1, false, true, L"\\\\?\\usb#vid_eb1a&pid_2821&mi_01#6&1b2c3d4e&0&0001"},
        {L"\\\\?\\usb#vid_eb1a&pid_2821&mi_01#6&1b2c3d4e&0&0001#{65e8773d}\\wave", -1, true, true,
         L"\\\\?\\usb#vid_eb1a&pid_2821&mi_00"},
        // Carry and borrow keep the run's width, where character arithmetic gave ':' and '/'.
        {L"a#x_09#y&0009#z", +1, false, true, L"a#x_0a#y&000a"},
        {L"a#x_0f#y&00ff#z", +1, false, true, L"a#x_10#y&0100"},
        {L"a#x_10#y&0100#z", -1, true, true, L"a#x_0f"},
        {L"a#x_01#y&0000#z", -1, true, false, L""},  // below zero: no sibling
        {L"a#x_ff#y&0001#z", +1, true, false, L""},
        {L"no hash here", +1, false, false, L""},
        {L"one#hash", +1, false, false, L""},
        {L"a#x_#y&0001#z", +1, false, false, L""},
    };
    // Both runs must be able to step within their width, even when cut discards the second: 0000
    // minus 1 fails the whole call, as does ff plus 1. Fewer than two '#' or an empty run fail
    // too.
    for (const Case& c : cases) {
        std::wstring out;
        EXPECT_EQ(c.ok, DeriveSiblingPath(c.path, c.delta, c.cut, &out)) << kivo::win::toUtf8(c.path);
        if (c.ok) EXPECT_EQ(c.derived, out);
    }
    // Runs of 400 and 299 digits fit no integer type, so the step has to work on the text itself.
    std::wstring longPath(1000, L'a');
    longPath[400] = L'#';
    longPath[700] = L'#';
    std::wstring out;
    // Letters a to f are digits too: the whole run steps, the rest stays.
    ASSERT_TRUE(DeriveSiblingPath(longPath, +1, false, &out));
    EXPECT_EQ(700u, out.size());
    EXPECT_EQ(L'b', out[699]);
    EXPECT_EQ(L'b', out[399]);
}

TEST(MakeRecordFileName, NamesTheFrequencyAndTheStartTime) {
    SYSTEMTIME t{};
    t.wYear = 2005, t.wMonth = 6, t.wDay = 29, t.wHour = 6, t.wMinute = 50, t.wSecond = 11;
    // The frequency goes from Hz to MHz with two decimals, padded to six places: 98500000 gives "
    // 98.50". Date and time follow as year, month and day, hour and minute, seconds.
    EXPECT_EQ(L"FM  98.50-2005_0629_0650_11.wav", MakeRecordFileName(98500000, t, L"wav"));
    EXPECT_EQ(L"FM 104.30-2005_0629_0650_11.mp3", MakeRecordFileName(104300000, t, L"mp3"));
    EXPECT_EQ(L"c:\\music\\a.wav", JoinRecordPath(L"c:\\music\\", L"a.wav"));
    // The separator is added only when the folder does not already end in one.
    EXPECT_EQ(L"c:\\music\\a.wav", JoinRecordPath(L"c:\\music", L"a.wav"));
}

TEST(SetVolume, MapsTheSliderToHundredthsOfADecibel) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TunelyTraceInit(nullptr);
    {
        // The inner block ends the movie before the trace and COM are shut down.
        CMovie movie;
        // Without an audio interface there is nothing to set, and the result says so.
        EXPECT_FALSE(movie.SetVolume(50));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBasicAudio,
                                         (void**)&movie.m_pBAudio));
        // Above zero the value is (volume - 100) * 30, so 70 gives -900, which is -9 dB. Zero
        // leaves that line, which would give -3000, and goes straight to -10000.
        for (auto [volume, expected] :
             {std::pair{0, -10000L}, {1, -2970L}, {50, -1500L}, {70, -900L}, {100, 0L}}) {
            EXPECT_TRUE(movie.SetVolume(volume));
            // The starting value 1 is none of the expected ones, so a read that wrote nothing
            // would show.
            LONG v = 1;
            movie.m_pBAudio->get_Volume(&v);
            EXPECT_EQ(expected, v) << volume;
        }
    }
    TraceUninit();
    CoUninitialize();
}

}  // namespace
}  // namespace tunely_test

namespace tunely_test {
namespace {

TEST(ListProfiles, ListsTheAudioProfilesByTheirParenthesisedNames) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TunelyTraceInit(nullptr);
    WmaProfileList list;
    ASSERT_TRUE(CMovie::ListProfiles(&list));
    ASSERT_FALSE(list.empty());
    bool fmRadio = false;
    for (const WMA_PROFILE_ENTRY& e : list) {
        kivo::codecs::IWMProfile* p = nullptr;
        // LoadProfile hands over a reference, which is released below once the name is copied.
        ASSERT_EQ(S_OK, CMovie::LoadProfile(e.dwIndex, &p));
        WCHAR name[256] = {};
        DWORD size = 256;
        p->GetName(name, &size);
        p->Release();
        // The entry keeps the system index: its profile is an audio one whose bracket text is shown.
        EXPECT_EQ(0, std::wcsncmp(name, L"Windows Media Audio", 19));
        EXPECT_NE(nullptr, std::wcsstr(name, e.szName));
        fmRadio = fmRadio || std::wstring(e.szName) == L"FM Radio Stereo, 28.8 Kbps";
    }
    EXPECT_TRUE(fmRadio);
    kivo::com::ComPtr<kivo::codecs::IWMProfileManager> manager;
    ASSERT_EQ(S_OK, WMCreateProfileManager(&manager));
    kivo::com::ComPtr<kivo::codecs::IWMProfileManager2> manager2;
    manager->QueryInterface(kivo::com::uuidOf<kivo::codecs::IWMProfileManager2>(), (void**)&manager2);
    // The system profiles are counted for version 8.0.
    manager2->SetSystemProfileVersion(kivo::codecs::WMT_VER_8_0);
    DWORD count = 0;
    manager2->GetSystemProfileCount(&count);
    EXPECT_LT(list.size(), count) << "the video profiles are left out";
    kivo::codecs::IWMProfile* none = nullptr;
    // Indexes start at 0, so the count itself is the first invalid one.
    EXPECT_EQ(E_INVALIDARG, CMovie::LoadProfile(count, &none));
    EXPECT_EQ(E_POINTER, CMovie::LoadProfile(0, nullptr));
    TraceUninit();
    CoUninitialize();
}

}  // namespace
}  // namespace tunely_test

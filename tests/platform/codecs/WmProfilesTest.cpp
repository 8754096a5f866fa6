// The Windows Media profile manager's system list and recordings through the ASF writer with its profiles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecTestSupport.h"
#include "PatternSource.h"
#include "codecs/WmProfiles.h"

using namespace codectest;
using namespace kivo::codecs;

namespace {

// Tests the system profiles directly through the profile manager, then by recording generated
// pictures and sound through the ASF writer and probing the finished file. Tests start from a
// manager set to version 8.0 here, which comes back null if creation or the query failed, so
// callers assert it first. The walk over the list yields indexes that are later loaded again, and
// these fit only the version the manager was set to when it was walked. In the recording tests the
// profile is also read into an AsfProfile, whose fields are the values expected in the file.
ComPtr<IWMProfileManager2> manager8() {
    ComPtr<IWMProfileManager> m;
    EXPECT_EQ(S_OK, WMCreateProfileManager(&m));
    ComPtr<IWMProfileManager2> m2;
    if (m) {
        EXPECT_EQ(S_OK, m->QueryInterface(&m2));
    }
    if (m2) {
        EXPECT_EQ(S_OK, m2->SetSystemProfileVersion(WMT_VER_8_0));
    }
    return m2;
}

// Reads a name or description with a length query first, as the player does.
std::wstring readText(IWMProfile* p, bool description) {
    // The first call passes no buffer and only learns the length, the second fills a buffer of
    // that size. For the name "Mine" len is 5, and the returned text has 4 characters.
    DWORD len = 0;
    HRESULT hr = description ? p->GetDescription(nullptr, &len) : p->GetName(nullptr, &len);
    EXPECT_EQ(S_OK, hr);
    // A zero length has to leave here too, because buf[len - 1] below would index far outside an
    // empty buffer.
    if (FAILED(hr) || len == 0) return {};
    // Filled with question marks, so a terminator in the last place can only have been written by
    // the second call.
    std::vector<WCHAR> buf(len, L'?');
    hr = description ? p->GetDescription(buf.data(), &len) : p->GetName(buf.data(), &len);
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(L'\0', buf[len - 1]);
    std::wstring text(buf.data());
    EXPECT_EQ(text.size() + 1, len);  // the length counts the terminator
    return text;
}

// The index is the position in the manager's whole list, not in the vector. The two differ once a
// profile has been skipped, and LoadSystemProfile needs the former.
struct Listed {
    DWORD index;
    std::wstring display;
};

// The player's walk: audio profiles only, shown by the text in their outer parentheses.
std::vector<Listed> listAudioProfiles(IWMProfileManager2* m) {
    std::vector<Listed> out;
    DWORD count = 0;
    EXPECT_EQ(S_OK, m->GetSystemProfileCount(&count));
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IWMProfile> p;
        EXPECT_EQ(S_OK, m->LoadSystemProfile(i, &p));
        // Without a profile the reads below would go through a null pointer, so the walk ends with
        // what it has.
        if (!p) break;
        std::wstring name = readText(p.get(), false);
        EXPECT_FALSE(readText(p.get(), true).empty()) << i;
        // The prefix is exactly 19 characters long. A shorter name just compares unequal, so it is
        // skipped without a length check.
        if (name.compare(0, 19, L"Windows Media Audio") != 0) continue;
        // Taking the first opening and the last closing parenthesis keeps inner pairs in the text.
        // "X (CD quality, 128 Kbps)" has them at 2 and 23, which gives the 20 characters from
        // position 3. A name without such a pair is shown whole.
        size_t open = name.find(L'('), close = name.rfind(L')');
        out.push_back({i, open != std::wstring::npos && close != std::wstring::npos && close > open
                              ? name.substr(open + 1, close - open - 1)
                              : name});
    }
    return out;
}

TEST(WmProfileManager, SystemListWalksAsThePlayerListsIt) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IWMProfileManager2> m = manager8();
    ASSERT_TRUE(m);
    WMT_VERSION v{};
    EXPECT_EQ(S_OK, m->GetSystemProfileVersion(&v));
    EXPECT_EQ(WMT_VER_8_0, v);
    std::vector<Listed> audio = listAudioProfiles(m.get());
    DWORD count = 0;
    ASSERT_EQ(S_OK, m->GetSystemProfileCount(&count));
    ASSERT_GE(audio.size(), 3u);
    EXPECT_LT(audio.size(), count);  // video profiles are skipped
    // The flags are gathered over the whole list, so the test does not depend on where the two
    // profiles stand.
    bool fm = false, cd = false;
    for (const Listed& l : audio) {
        fm |= l.display == L"FM Radio Stereo, 28.8 Kbps";
        cd |= l.display == L"CD quality, 128 Kbps";
        // An opening parenthesis left in the text would mean the name had more than one.
        EXPECT_EQ(std::wstring::npos, l.display.find(L'(')) << l.index;
    }
    EXPECT_TRUE(fm);
    EXPECT_TRUE(cd);

    // Past the end, as the player's loader refuses an index equal to the count.
    ComPtr<IWMProfile> none;
    EXPECT_EQ(E_INVALIDARG, m->LoadSystemProfile(count, &none));
    EXPECT_FALSE(none);
    // Index 0 is valid here, so only the null out pointer can be the cause of the refusal.
    EXPECT_EQ(E_POINTER, m->LoadSystemProfile(0, nullptr));
    EXPECT_EQ(E_INVALIDARG, m->SetSystemProfileVersion(static_cast<WMT_VERSION>(0x00050000)));

    // Older versions give no more than 8.0 does, and 4.0 no system profile.
    DWORD older = 0;
    ASSERT_EQ(S_OK, m->SetSystemProfileVersion(WMT_VER_7_0));
    ASSERT_EQ(S_OK, m->GetSystemProfileCount(&older));
    // As many audio profiles as under 8.0 while the total may shrink: whatever 7.0 leaves out can
    // only be other profiles.
    EXPECT_EQ(audio.size(), listAudioProfiles(m.get()).size());
    EXPECT_LE(older, count);
    ASSERT_EQ(S_OK, m->SetSystemProfileVersion(WMT_VER_4_0));
    ASSERT_EQ(S_OK, m->GetSystemProfileCount(&older));
    EXPECT_EQ(0u, older);
    CoUninitialize();
}

TEST(WmProfileManager, TextLengthQueriesAndTooSmallBuffers) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IWMProfileManager2> m = manager8();
    ASSERT_TRUE(m);
    ComPtr<IWMProfile> p;
    ASSERT_EQ(S_OK, m->LoadSystemProfile(0, &p));
    std::wstring name = readText(p.get(), false);
    EXPECT_EQ(E_INVALIDARG, p->GetName(nullptr, nullptr));
    // One character too short on purpose, since the name also needs room for its terminator. The
    // refused call still replaces len with the size needed, so the caller can allocate and try
    // again.
    std::vector<WCHAR> small(name.size(), L'x');
    DWORD len = static_cast<DWORD>(small.size());
    EXPECT_EQ(ASF_E_BUFFERTOOSMALL, p->GetName(small.data(), &len));
    EXPECT_EQ(name.size() + 1, len);
    EXPECT_EQ(S_OK, p->SetName(L"Mine"));
    EXPECT_EQ(L"Mine", readText(p.get(), false));
    EXPECT_EQ(S_OK, p->SetDescription(L""));
    DWORD dlen = 0;
    EXPECT_EQ(S_OK, p->GetDescription(nullptr, &dlen));
    // An empty text still reports 1 for its terminator, not 0.
    EXPECT_EQ(1u, dlen);
    WMT_VERSION v{};
    EXPECT_EQ(S_OK, p->GetVersion(&v));
    EXPECT_EQ(WMT_VER_8_0, v);
    DWORD streams = 0;
    EXPECT_EQ(S_OK, p->GetStreamCount(&streams));
    EXPECT_EQ(1u, streams);
    // A renamed profile leaves the system list as it was.
    ComPtr<IWMProfile> again;
    // Loading the same index again must give the original name, kept from before SetName, and not
    // the changed one.
    ASSERT_EQ(S_OK, m->LoadSystemProfile(0, &again));
    EXPECT_EQ(name, readText(again.get(), false));
    CoUninitialize();
}

// Adds nothing to GraphFixture; the type of its own only gives these tests their suite name.
class WmProfileRecording : public GraphFixture {};

// Every audio profile of the list: the writer takes it, hands it back, and the file has its sound only.
TEST_F(WmProfileRecording, AudioProfilesGiveWindowsMediaAudioOfTheirFormat) {
    ComPtr<IWMProfileManager2> m = manager8();
    ASSERT_TRUE(m);
    std::vector<Listed> audio = listAudioProfiles(m.get());
    ASSERT_FALSE(audio.empty());
    for (const Listed& l : audio) {
        // The same checks run for each profile, so the index in the trace is what tells which one
        // failed.
        SCOPED_TRACE(l.index);
        ComPtr<IWMProfile> profile;
        ASSERT_EQ(S_OK, m->LoadSystemProfile(l.index, &profile));
        AsfProfile want{};
        ASSERT_TRUE(readWmProfile(profile.get(), &want));

        PatternSettings s;
        s.width = 160;
        s.height = 120;
        s.frames = 25;
        // The source rate is the same for all profiles while the file is checked against the
        // profile's rate, so where the two differ the writer has to convert.
        s.sampleRate = 48000;
        ComPtr<IBaseFilter> src = makePatternSource(s);
        ASSERT_EQ(S_OK, graph->AddFilter(src.get(), L"Source"));
        auto writer = add(CLSID_WMAsfWriter, L"WM ASF Writer");
        ASSERT_TRUE(writer);
        ComPtr<IConfigAsfWriter2> config;
        ComPtr<IFileSinkFilter2> sink;
        ASSERT_EQ(S_OK, writer->QueryInterface(&config));
        ASSERT_EQ(S_OK, writer->QueryInterface(&sink));
        EXPECT_EQ(E_POINTER, config->ConfigureFilterUsingProfile(nullptr));
        ASSERT_EQ(S_OK, config->ConfigureFilterUsingProfile(profile.get()));
        ComPtr<IWMProfile> current;
        ASSERT_EQ(S_OK, config->GetCurrentProfile(&current));
        // The very same object is expected back, not a copy with equal settings.
        EXPECT_EQ(profile.get(), current.get());
        // The index in the file name keeps one profile's recording from replacing another's.
        std::string file = testFile("wma" + std::to_string(l.index) + ".asf");
        ASSERT_EQ(S_OK, sink->SetFileName(wide(file).c_str(), nullptr));
        ASSERT_EQ(S_OK, config->SetIndexMode(TRUE));
        // The video pin stays connected: an audio-only profile leaves the pictures out.
        ASSERT_EQ(S_OK, connect(src.get(), L"Video", writer.get(), L"Video Input 01"));
        ASSERT_EQ(S_OK, connect(src.get(), L"Audio", writer.get(), L"Audio Input 01"));
        ASSERT_EQ(EC_COMPLETE, runToCompletion());
        control->Stop();

        auto fmt = probe(file, "", "format=format_name,nb_streams");
        EXPECT_EQ("asf", fmt["format_name"]);
        EXPECT_EQ(1, number(fmt, "nb_streams"));
        auto a = probe(file, "a:0", "stream=codec_name,sample_rate,channels");
        EXPECT_EQ("wmav2", a["codec_name"]);
        EXPECT_EQ(want.audioSampleRate, number(a, "sample_rate"));
        EXPECT_EQ(want.audioChannels, number(a, "channels"));

        // The graph is shared by all turns of the loop, so both filters must leave before the next
        // pair with the same names is added.
        graph->RemoveFilter(src.get());
        graph->RemoveFilter(writer.get());
    }
}

// Each video profile sets the picture size; a GUID afterwards replaces the profile the writer hands back.
TEST_F(WmProfileRecording, VideoProfilesScaleThePicturesAndGuidReplacesThem) {
    ComPtr<IWMProfileManager2> m = manager8();
    ASSERT_TRUE(m);
    DWORD count = 0;
    ASSERT_EQ(S_OK, m->GetSystemProfileCount(&count));
    // Both live outside the loop because the GUID check afterwards uses the last video profile and
    // the writer that recorded with it.
    ComPtr<IWMProfile> profile;
    ComPtr<IConfigAsfWriter> config;
    int videoProfiles = 0;
    for (DWORD i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ComPtr<IWMProfile> p;
        ASSERT_EQ(S_OK, m->LoadSystemProfile(i, &p));
        AsfProfile want{};
        ASSERT_TRUE(readWmProfile(p.get(), &want));
        // A video bit rate of zero marks an audio-only profile, which the test above covers.
        if (want.videoBitRate == 0) continue;
        ++videoProfiles;
        profile = p;
        DWORD streams = 0;
        EXPECT_EQ(S_OK, profile->GetStreamCount(&streams));
        EXPECT_EQ(2u, streams);

        PatternSettings s;
        s.width = 352;
        s.height = 288;
        s.frames = 20;
        ComPtr<IBaseFilter> src = makePatternSource(s);
        ASSERT_EQ(S_OK, graph->AddFilter(src.get(), L"Source"));
        auto writer = add(CLSID_WMAsfWriter, L"WM ASF Writer");
        ASSERT_TRUE(writer);
        ComPtr<IFileSinkFilter> sink;
        // Lets go of the writer from the previous turn before the pointer is filled with the new
        // one.
        config.reset();
        ASSERT_EQ(S_OK, writer->QueryInterface(&config));
        ASSERT_EQ(S_OK, writer->QueryInterface(&sink));
        ASSERT_EQ(S_OK, config->ConfigureFilterUsingProfile(profile.get()));
        std::string file = testFile("wmv" + std::to_string(i) + ".asf");
        ASSERT_EQ(S_OK, sink->SetFileName(wide(file).c_str(), nullptr));
        ASSERT_EQ(S_OK, connect(src.get(), L"Video", writer.get(), L"Video Input 01"));
        ASSERT_EQ(S_OK, connect(src.get(), L"Audio", writer.get(), L"Audio Input 01"));
        ASSERT_EQ(EC_COMPLETE, runToCompletion());
        control->Stop();
        auto v = probe(file, "v:0", "stream=codec_name,width,height");
        EXPECT_EQ("wmv2", v["codec_name"]);
        // The size must be the profile's, whatever the 352 by 288 of the source.
        EXPECT_EQ(want.videoWidth, number(v, "width"));
        EXPECT_EQ(want.videoHeight, number(v, "height"));
        auto a = probe(file, "a:0", "stream=codec_name,sample_rate,channels");
        EXPECT_EQ("wmav2", a["codec_name"]);
        EXPECT_EQ(want.audioSampleRate, number(a, "sample_rate"));
        EXPECT_EQ(want.audioChannels, number(a, "channels"));
        graph->RemoveFilter(src.get());
        graph->RemoveFilter(writer.get());
    }
    // Stops here if no video profile was found, since config would then still be null below.
    ASSERT_GE(videoProfiles, 1);

    const AsfProfile& byGuid = asfProfiles()[0];
    // The writer has already left the graph, but config still holds a reference to it, so it can
    // be configured again.
    ASSERT_EQ(S_OK, config->ConfigureFilterUsingProfileGuid(byGuid.guid));
    ComPtr<IWMProfile> current;
    ASSERT_EQ(S_OK, config->GetCurrentProfile(&current));
    EXPECT_NE(profile.get(), current.get());
    AsfProfile got{};
    // There is no earlier object to compare with after a GUID, so the profile is read back and
    // checked against its table entry.
    ASSERT_TRUE(readWmProfile(current.get(), &got));
    EXPECT_EQ(byGuid.guid, got.guid);
    EXPECT_EQ(byGuid.audioBitRate, got.audioBitRate);
    EXPECT_EQ(E_POINTER, config->GetCurrentProfile(nullptr));
}

}  // namespace

// Device discovery: which boards the player lists and as what, their sibling audio, the audio table.
#include "FilterHelpers.h"
#include "RadioTestFilters.h"
#include "TunelyFixture.h"
#include "dshow/registration.h"
#include "win/msgbox.h"

namespace tunely_test {
namespace {

// Checks how the player fills its video and audio device tables and how it picks entries from
// them. Each fixture describes its simulated board through boardsText, and the audio table tests
// register further devices by hand. EnumVideoDevices and EnumAudioDevices fill tables keyed by
// device path, which the selection, sibling and vendor lookups then search, so registering comes
// before enumerating and enumerating before looking up.
struct BoardCase {
    const char* name;
    const char* boards;
    int videoDevices;
    int type;
};

class Discovery : public TunelyFixture, public ::testing::WithParamInterface<BoardCase> {
  protected:
    std::string boardsText() const override { return GetParam().boards; }
};

TEST_P(Discovery, ListsTheRadioBoardsWithTheirType) {
    EXPECT_EQ(GetParam().videoDevices, app->EnumVideoDevices());
    // The rows that expect no device stop here, since the table is empty and begin() must not be
    // dereferenced. Their type value is never compared.
    if (GetParam().videoDevices == 0) return;
    const DEVICE_INFO& d = app->m_VideoDevices.begin()->second;
    EXPECT_EQ(GetParam().type, d.eDeviceType);
    // Tested as a bit, because a tuner may report other modes beside FM.
    EXPECT_TRUE(d.lTunerModes & AMTUNER_MODE_FM_RADIO);
    EXPECT_NE(nullptr, d.pIMoniker);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Discovery,
    ::testing::Values(BoardCase{"Heron", "[main]\nkind=602\n", 1, DEVICE_TYPE_HERON},
                      BoardCase{"Saa713x", "[main]\nkind=850\n", 1, DEVICE_TYPE_SAA713X},
                      BoardCase{"Box", "[main]\nkind=101\ntuner=12363\n", 1, DEVICE_TYPE_EM2820},
                      BoardCase{"BoxOtherFm", "[main]\nkind=101\ntuner=2136\n", 1, DEVICE_TYPE_EM2820},
                      // A tuner without FM, and a board without a tuner.
                      BoardCase{"BoxTvOnly", "[main]\nkind=101\ntuner=1236\n", 0, 0},
                      BoardCase{"NoTuner", "[main]\nkind=800\n", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class BoxDiscovery : public TunelyFixture {
  protected:
    std::string boardsText() const override { return "[main]\nkind=101\ntuner=12363\n"; }
};

TEST_F(BoxDiscovery, TheBoxsSoundIsItsSiblingFunction) {
    selectDevice();
    const std::wstring video = app->GetSelectedPath();
    // Picture and sound of the box are two interfaces of one USB device: mi_00 in the video path,
    // mi_01 in the audio path.
    EXPECT_NE(std::wstring::npos, video.find(L"mi_00#")) << kivo::win::toUtf8(video);
    ASSERT_EQ(1u, app->m_AudioDevices.size());
    const std::wstring audio = app->m_AudioDevices.begin()->first;
    EXPECT_NE(std::wstring::npos, audio.find(L"mi_01#")) << kivo::win::toUtf8(audio);
    // The text from the last backslash on must be exactly the wave ending.
    EXPECT_EQ(L"\\wave", audio.substr(audio.rfind(L'\\')));

    ComPtr<IMoniker> sibling;
    ASSERT_TRUE(app->FindSiblingAudioDevice(&sibling));
    // Pointer identity: the lookup hands out the moniker held in the audio table, not a new one
    // for the same device.
    EXPECT_EQ(app->m_AudioDevices.begin()->second.pIMoniker, sibling.get());
    ComPtr<IBaseFilter> soundFilter;
    // This helper starts from the video path alone and gives a filter instead of a moniker.
    ASSERT_TRUE(FindSiblingCaptureFilter(video, &soundFilter));
    ComPtr<IPin> pin;
    EXPECT_TRUE(FindAudioOutputPin(soundFilter.get(), &pin));
    // The recorders were built on the sibling's sound pin.
    EXPECT_FALSE(app->m_DeviceAudioFormats.IsEmpty());
    ASSERT_EQ(3u, app->m_Recorders.size());
    EXPECT_EQ(std::wstring(L"mp3"), app->m_Recorders[2]->szExtension);
    EXPECT_TRUE(app->m_Recorders[0]->bAvailable);
}

ComPtr<IBaseFilter> soundFilter() {
    // The raw pointer comes from a temporary that ends with this statement, so the returned ComPtr
    // has to hold a reference of its own.
    return ComPtr<IBaseFilter>(dstools_test::makeFilter({{L"Capture", PINDIR_OUTPUT, {}}}).get());
}

// Registers a capture device under a chosen path. Its callback makes a new filter for each
// request, and the reference gained by QueryInterface keeps that filter alive after the temporary
// is gone.
void addAudioDevice(const std::wstring& path, const std::wstring& name) {
    DeviceRecord r;
    r.category = AM_KSCATEGORY_CAPTURE;
    r.friendlyName = name;
    r.devicePath = path;
    r.create = [](IUnknown*, REFIID riid, void** ppv) { return soundFilter()->QueryInterface(riid, ppv); };
    registerDevice(r);
}

class AudioTable : public TunelyFixture {
  protected:
    std::string boardsText() const override { return "[main]\nkind=602\n"; }
};

TEST_F(AudioTable, ListsWaveAndFilterReferenceEndingsOnly) {
    // The devices share this stem, so the ending after the last backslash decides: those starting
    // with wave and the one in braces stay, topology goes. The last device has no backslash and is
    // dropped although its path ends in wave.
    const std::wstring base =
        L"\\\\?\\pci#ven_1131&dev_7133&subsys_00001131&rev_01#4&1c2d3e4f&0&0008#{65e8773d}";
    addAudioDevice(base + L"\\wave0", L"wave 0");
    addAudioDevice(base + L"\\waveIn", L"wave in");
    addAudioDevice(base + L"\\topology", L"topology");
    addAudioDevice(base + L"\\{9b365890-165f-11d0-a195-0020afd156e4}", L"reference");
    addAudioDevice(L"no backslash wave", L"bare");
    app->EnumAudioDevices();
    std::vector<std::wstring> names;
    for (auto& [path, d] : app->m_AudioDevices) names.push_back(d.name);
    // Sorting by name keeps the check independent of the order of the table.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring>{L"reference", L"wave 0", L"wave in"}), names);
}

TEST_F(AudioTable, TheVendorsFirstAudioDeviceInPathOrderAnswers) {
    // Registered in reverse, so that the answer "first" shows path order (#a# before #b#) and not
    // the order of registration.
    addAudioDevice(L"\\\\?\\pci#ven_1131&dev_7133#b#{x}\\wave", L"second");
    addAudioDevice(L"\\\\?\\pci#ven_1131&dev_7133#a#{x}\\wave", L"first");
    addAudioDevice(L"\\\\?\\pci#ven_4444&dev_0016#a#{x}\\wave", L"other vendor");
    // The number 1131 stands behind dev_ here, which must not count as a vendor match.
    addAudioDevice(L"\\\\?\\pci#dev_1131#a#{x}\\wave", L"no vendor");
    app->EnumAudioDevices();
    DEVICE_INFO d{};
    // The asking path has device 7134 while the entries have 7133, so only the vendor part can
    // make the match.
    ASSERT_TRUE(
        app->FindAudioDeviceByVendor(L"\\\\?\\pci#ven_1131&dev_7134&subsys_1#4&1&0#{y}\\capture", &d));
    EXPECT_EQ(std::wstring(L"first"), d.name);
    EXPECT_FALSE(app->FindAudioDeviceByVendor(L"\\\\?\\pci#ven_9999&dev_1#x#{y}", &d));
    EXPECT_FALSE(app->FindAudioDeviceByVendor(L"no hash", &d));
}

TEST_F(AudioTable, AnUnknownStoredDeviceSelectsTheFirstAndHandsItsPathBack) {
    ASSERT_EQ(1, app->EnumVideoDevices());
    std::wstring path = L"\\\\?\\pci#ven_0000#gone#{x}";
    // The path is an in and out argument: no entry matches it, so the first device is taken and
    // its path written back.
    app->SelectDevice(path);
    EXPECT_EQ(app->m_VideoDevices.begin()->first, path);
    EXPECT_EQ(path, std::wstring(app->m_szDeviceName));
    ASSERT_NE(nullptr, app->m_pMovie);
    // The heron's own sound pin feeds the recorders.
    EXPECT_FALSE(app->m_DeviceAudioFormats.IsEmpty());
    // Without a '#' there is no sibling.
    ComPtr<IMoniker> m;
    EXPECT_FALSE(app->FindSiblingAudioDevice(&m));
}

TEST_F(AudioTable, AnEmptyTableSelectsNothing) {
    std::wstring path = L"kept";
    DEVICE_INFO d{};
    // No enumeration has run, so the table is empty. A failed search leaves the caller's path as
    // it was.
    EXPECT_FALSE(app->FindDevice(path, &d));
    EXPECT_EQ(L"kept", path);
    // Clears the log so that the single box counted below stems from SelectDevice.
    kivo::win::testing::resetMessageBoxes();
    EXPECT_FALSE(app->SelectDevice(path));
    EXPECT_EQ(nullptr, app->m_pMovie);
    const auto boxes = kivo::win::testing::messageBoxLog();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Device is not found.", boxes[0].request.text);
}

}  // namespace
}  // namespace tunely_test

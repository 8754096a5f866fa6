// The system device enumerator and the filter mapper.
#include <gtest/gtest.h>

#include "TestFilters.h"
#include "dshow/registration.h"

using namespace dstest;

namespace {
// Checks that registered devices and filters can be found again by category, merit and media type,
// and that removing them takes effect. Device records come back as monikers, whose property bag
// and bound filter are compared with the record. Filters go in through the filter mapper and are
// looked up through its old and new enumerations, the registry and the device enumerator. Each
// test calls reset first, because registrations are shared between these objects rather than held
// by one of them.
KIVO_DEFINE_GUID_TEXT(kTestCategory, "{6B1E0200-5E2A-4A43-9C57-7E11D3000200}");

std::wstring readString(IPropertyBag* bag, const wchar_t* name) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    if (FAILED(bag->Read(name, &v, nullptr))) return L"<none>";
    // The text is copied before VariantClear frees the string it came from.
    std::wstring s = v.bstrVal ? v.bstrVal : L"";
    VariantClear(&v);
    return s;
}
}  // namespace

TEST(DeviceEnumerator, ListsTheDevicesOfACategoryWithTheirPropertiesAndFilters) {
    kivo::dshow::testing::reset();
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, &devEnum));
    ComPtr<IEnumMoniker> en;
    // An empty category gives S_FALSE and no enumerator. S_FALSE is a success code, so callers
    // must compare with S_OK before using the pointer.
    EXPECT_EQ(S_FALSE, devEnum->CreateClassEnumerator(kTestCategory, &en, 0));
    EXPECT_EQ(nullptr, en.get());

    // The two records cover both ways to make a filter: this one through its factory, the next
    // through a class id with no factory.
    DeviceRecord a{kTestCategory,
                   L"Board Capture",
                   GUID_NULL,
                   [](IUnknown*, REFIID r, void** p) { return make<TestSource>()->QueryInterface(r, p); },
                   L"\\\\?\\pci#ven_1131&dev_7134#4&1&0#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
                   {}};
    DeviceRecord b{kTestCategory, L"Second Device", CLSID_NullRenderer, nullptr, L"", {}};
    registerDevice(a);
    registerDevice(b);
    ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(kTestCategory, &en, 0));
    ComPtr<IMoniker> m;
    std::vector<std::wstring> names;
    while (en->Next(1, &m, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        ASSERT_EQ(S_OK, m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &bag));
        names.push_back(readString(bag.get(), L"FriendlyName"));
        ComPtr<IBaseFilter> f;
        ASSERT_EQ(S_OK, m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &f));
        CLSID c;
        f->GetClassID(&c);
        // The name has already been added, so a size of 1 means the first device. The branches
        // depend on devices being listed in the order they were registered.
        if (names.size() == 1) {
            EXPECT_EQ(a.devicePath, readString(bag.get(), L"DevicePath"));
            EXPECT_EQ(CLSID_TestSource, c);
        } else {
            EXPECT_EQ(L"<none>", readString(bag.get(), L"DevicePath"));
            // The class id is exposed as text in registry form, with braces and upper-case digits.
            EXPECT_EQ(L"{C1F400A4-3F08-11D3-9F0B-006008039E37}", readString(bag.get(), L"CLSID"));
            EXPECT_EQ(CLSID_NullRenderer, c);
        }
    }
    EXPECT_EQ((std::vector<std::wstring>{L"Board Capture", L"Second Device"}), names);
    EXPECT_TRUE(unregisterDevice(kTestCategory, L"Second Device"));
    // A new enumerator is needed to see the removal; only the first device is left.
    ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(kTestCategory, &en, 0));
    ULONG fetched = 0;
    ComPtr<IMoniker> two[2];
    IMoniker* raw[2] = {};
    // Asking for two with one left returns S_FALSE, yet one moniker is handed over. The fetched
    // count, not the result code, tells how many references the caller now owns.
    EXPECT_EQ(S_FALSE, en->Next(2, raw, &fetched));
    EXPECT_EQ(1u, fetched);
    // The pointer takes over the reference that Next returned, so it is released without an extra
    // AddRef.
    two[0].attach(raw[0]);
}

TEST(FilterMapper, OldEnumerationMatchesByMeritAndInputTypeAndFreesWithTaskMemory) {
    kivo::dshow::testing::reset();
    ComPtr<IFilterMapper2> mapper2;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                     &mapper2));
    REGPINTYPES inType{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM};
    REGPINTYPES outType{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO};
    REGFILTERPINS2 pins[2] = {{0, 1, 1, &inType, 0, nullptr, nullptr},
                              {REG_PINFLAG_B_OUTPUT, 1, 1, &outType, 0, nullptr, nullptr}};
    REGFILTER2 rf{};
    // The version selects the pin layout: 2 reads cPins2 and rgPins2, while 1, used in the next
    // test, reads cPins and rgPins.
    rf.dwVersion = 2;
    rf.cPins2 = 2;
    rf.rgPins2 = pins;
    struct Row {
        CLSID clsid;
        const wchar_t* name;
        DWORD merit;
    } rows[] = {{CLSID_TestSource, L"Splitter Low", 0x200000},
                {CLSID_TestSink, L"Splitter Mid", 0x400000},
                {CLSID_InvertHigh, L"Splitter High", 0x600000}};
    // The three filters share one pin description and differ only in class, name and merit, so
    // merit alone decides which of them match and in what order.
    for (const Row& r : rows) {
        rf.dwMerit = r.merit;
        ASSERT_EQ(S_OK, mapper2->RegisterFilter(r.clsid, r.name, nullptr, &CLSID_LegacyAmFilterCategory,
                                                nullptr, &rf));
    }
    ComPtr<IFilterMapper> mapper = mapper2.As<IFilterMapper>();
    ASSERT_TRUE(mapper);
    ComPtr<IEnumRegFilters> en;
    // The minimum merit is inclusive: 0x400000 keeps Splitter Mid and drops Splitter Low at
    // 0x200000. Matches come back from highest merit to lowest.
    ASSERT_EQ(S_OK,
              mapper->EnumMatchingFilters(&en, 0x400000, TRUE, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM,
                                          FALSE, FALSE, GUID_NULL, GUID_NULL));
    std::vector<std::wstring> found;
    REGFILTER* rec = nullptr;
    while (en->Next(1, &rec, nullptr) == S_OK) {
        // The name has to be copied first, since it may not be read once the record is freed.
        found.push_back(rec->Name);
        CoTaskMemFree(rec);
    }
    // The system's own demultiplexer takes program streams too, just below normal merit.
    EXPECT_EQ((std::vector<std::wstring>{L"Splitter High", L"MPEG-2 Demultiplexer", L"Splitter Mid"}), found);
    // No match still yields S_OK and an enumerator that is empty, unlike CreateClassEnumerator,
    // which returns none.
    ASSERT_EQ(S_OK, mapper->EnumMatchingFilters(&en, 0x300000, TRUE, MEDIATYPE_Text, GUID_NULL, FALSE, FALSE,
                                                GUID_NULL, GUID_NULL));
    EXPECT_EQ(S_FALSE, en->Next(1, &rec, nullptr));

    // IFilterMapper2's own enumeration by output type.
    ComPtr<IEnumMoniker> ms;
    // Types are passed as a flat list of major type and subtype pairs, so the count of 1 below
    // stands for these two GUIDs.
    GUID outTypes[2] = {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO};
    ASSERT_EQ(S_OK, mapper2->EnumMatchingFilters(&ms, 0, FALSE, 0x500000, FALSE, 0, nullptr, nullptr, nullptr,
                                                 FALSE, TRUE, 1, outTypes, nullptr, nullptr));
    ComPtr<IMoniker> m;
    // A minimum of 0x500000 leaves one match: Splitter High at 0x600000 passes and Splitter Mid at
    // 0x400000 does not.
    ASSERT_EQ(S_OK, ms->Next(1, &m, nullptr));
    EXPECT_EQ(S_FALSE, ms->Next(1, &m, nullptr));
    EXPECT_EQ(S_OK, mapper2->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_InvertHigh));
}

TEST(FilterMapper, RegistrationsLiveInTheRegistryAndShowInTheLegacyCategory) {
    kivo::dshow::testing::reset();
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                     &mapper));
    REGPINTYPES t{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
    REGFILTERPINS pin{nullptr, TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &t};
    REGFILTER2 rf{};
    rf.dwVersion = 1;
    // This merit keeps a filter out of automatic graph building, but it must still be listed in
    // its category.
    rf.dwMerit = MERIT_DO_NOT_USE;
    rf.cPins = 1;
    rf.rgPins = &pin;
    ASSERT_EQ(S_OK, mapper->RegisterFilter(CLSID_TestSink, L"Kbm WAV Dest", nullptr,
                                           &CLSID_LegacyAmFilterCategory, nullptr, &rf));
    HKEY key = nullptr;
    // Registered without an instance name, the filter gets a key named after its class id under
    // the category's Instance key.
    std::string path =
        "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + kivo::com::guidToString(CLSID_TestSink);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key));
    char name[64] = {};
    DWORD type = 0, cb = sizeof(name);
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(name), &cb));
    EXPECT_STREQ("Kbm WAV Dest", name);
    RegCloseKey(key);

    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &devEnum);
    ComPtr<IEnumMoniker> en;
    ASSERT_EQ(S_OK, devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &en, 0));
    bool found = false;
    ComPtr<IMoniker> m;
    while (en->Next(1, &m, nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &bag);
        // The category may hold other filters, so the whole list is searched for the name.
        found = found || readString(bag.get(), L"FriendlyName") == L"Kbm WAV Dest";
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(S_OK, mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_TestSink));
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key));
    // A second removal reports the missing registration as a Win32 error wrapped in an HRESULT,
    // 0x80070002.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_TestSink));
}

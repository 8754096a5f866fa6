// The machine's devices: SetupAPI listing, device-enumerator monikers, and the paths that tie them.
#include <gtest/gtest.h>

#include <dshow.h>
#include <windows.h>

#include "boards/Machine.h"
#include "win/setupapi.h"

namespace bt = kivo::boards::testing;
using kivo::com::ComPtr;

namespace {

// Looks at the same boards from two sides, SetupAPI device sets and DirectShow category monikers,
// and checks that ids, names, order and paths agree. listClass and listCategory copy each side
// into plain structs, so most handles are closed before anything is compared. The tests that list
// devices declare their boards first, since both sides show the machine as it is at that moment.
// hasUi keeps a missing slot number apart from slot 0.
struct Listed {
    std::string instanceId;
    std::string description;
    bool hasUi = false;
    DWORD ui = 0;
};

// Counts the index up until the enumeration refuses it. A property the device lacks is no failure
// here: the description stays empty and hasUi stays false.
std::vector<Listed> listClass(const GUID& cls) {
    std::vector<Listed> out;
    HDEVINFO set = SetupDiGetClassDevsA(&cls, nullptr, nullptr, DIGCF_PRESENT);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    // SetupAPI recognises the structure by this size and refuses the call when it is not set.
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        Listed l;
        char id[2096];
        EXPECT_TRUE(SetupDiGetDeviceInstanceIdA(set, &data, id, sizeof id, nullptr));
        l.instanceId = id;
        BYTE buf[256];
        DWORD type = 0;
        if (SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_DEVICEDESC, &type, buf, sizeof buf, nullptr))
            l.description = reinterpret_cast<char*>(buf);
        DWORD ui = 0;
        l.hasUi = SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_UI_NUMBER, &type,
                                                    reinterpret_cast<BYTE*>(&ui), sizeof ui, nullptr);
        l.ui = ui;
        out.push_back(l);
    }
    // Tells a normal end of the list from a real error. It has to be read before the set is
    // destroyed, because that call may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

// Keeps the moniker itself beside its strings, so that a test can still bind the filter after the
// enumerator is gone.
struct Moniker {
    std::wstring name, path;
    ComPtr<IMoniker> moniker;
};

std::wstring readString(IPropertyBag* bag, const wchar_t* name) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    if (FAILED(bag->Read(name, &v, nullptr))) return L"<none>";
    // The text is copied before VariantClear frees the string it points to.
    std::wstring s = v.bstrVal ? v.bstrVal : L"";
    VariantClear(&v);
    return s;
}

std::vector<Moniker> listCategory(const GUID& category) {
    std::vector<Moniker> out;
    ComPtr<ICreateDevEnum> devEnum;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICreateDevEnum, &devEnum));
    ComPtr<IEnumMoniker> en;
    // An empty category answers S_FALSE and lists as an empty vector, which the check on
    // KSCATEGORY_ENCODER relies on.
    if (devEnum->CreateClassEnumerator(category, &en, 0) != S_OK) return out;
    IMoniker* m = nullptr;
    while (en->Next(1, &m, nullptr) == S_OK) {
        Moniker x;
        // The holder takes over the reference that Next gave out, so this loop has no Release; m
        // stays usable below because x keeps it alive.
        x.moniker.attach(m);
        ComPtr<IPropertyBag> bag;
        EXPECT_EQ(S_OK, m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &bag));
        x.name = readString(bag.get(), L"FriendlyName");
        x.path = readString(bag.get(), L"DevicePath");
        out.push_back(std::move(x));
    }
    return out;
}

std::string lower(std::string s) {
    // The cast to unsigned char is required, since tolower is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class Devices : public ::testing::Test {
  protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};

}  // namespace

// The serial ends up as the last part of the instance id, which is what tells two boards of one
// kind apart. The order of the sections is the order of both listings.
TEST_F(Devices, TwoBoardsOfAKindListInPlugOrderWithPathsHoldingTheirInstanceIds) {
    bt::useBoards("[first]\nkind=800\nserial=AAA1\n[second]\nkind=800\nserial=BBB2\n");
    std::vector<Listed> media = listClass(GUID_DEVCLASS_MEDIA);
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].instanceId, "USB\\VID_1164&PID_0800\\AAA1");
    EXPECT_EQ(media[1].instanceId, "USB\\VID_1164&PID_0800\\BBB2");
    EXPECT_EQ(media[0].description, "Adder2 USB WDM Encoder");
    EXPECT_FALSE(media[0].hasUi);  // USB devices have no slot number
    EXPECT_TRUE(listClass(GUID_DEVCLASS_IMAGE).empty());

    std::vector<Moniker> capture = listCategory(CLSID_VideoInputDeviceCategory);
    ASSERT_EQ(capture.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(capture[i].name, L"Adder2 USB WDM Encoder");
        // A device path holds the instance id with # in place of the backslashes, so
        // USB\VID_1164&PID_0800\AAA1 is looked for as USB#VID_1164&PID_0800#AAA1. Both sides are
        // lowered because the case may differ.
        std::string id = media[i].instanceId;
        for (char& c : id)
            if (c == '\\') c = '#';
        std::string path = kivo::win::toUtf8(capture[i].path);
        EXPECT_NE(lower(path).find(lower(id)), std::string::npos) << path;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(path.rfind("\\\\?\\", 0), 0u) << path;
    }
    std::vector<Moniker> mux = listCategory(KSCATEGORY_MULTIPLEXER);
    ASSERT_EQ(mux.size(), 2u);
    EXPECT_EQ(mux[0].name, L"Encodex Suite RDX914");
    EXPECT_TRUE(listCategory(KSCATEGORY_ENCODER).empty());
    ComPtr<IBaseFilter> f;
    EXPECT_EQ(S_OK, capture[1].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, &f));
    ASSERT_TRUE(f);
}

TEST_F(Devices, KernelStreamingCategoriesHaveTheirPublicValues) {
    EXPECT_EQ(kivo::com::guidToString(KSCATEGORY_MULTIPLEXER), "{7A5DE1D3-01A1-452C-B481-4FA2B96271E8}");
    EXPECT_EQ(kivo::com::guidToString(KSCATEGORY_ENCODER), "{19689BF6-C384-48FD-AD51-90E58C79F70B}");
}

TEST_F(Devices, InterfaceClassListingGivesPathsThatOpen) {
    bt::useBoards("[main]\nkind=800\n");
    HDEVINFO set =
        SetupDiGetClassDevsA(&KSCATEGORY_CAPTURE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_CAPTURE, 0, &itf));
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_CAPTURE, 1, &itf));
    // The refused call for index 1 may have touched the structure, so its size is set and index 0
    // fetched again before the detail calls use it.
    itf.cbSize = sizeof itf;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_CAPTURE, 0, &itf));
    DWORD need = 0;
    // The first call has no buffer and is meant to fail; it only reports the size needed, which
    // the second call then supplies.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &itf, nullptr, 0, &need, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<char> buf(need);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
    // This is the size of the fixed structure, not of the longer buffer around it that also has
    // room for the path.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA dev{};
    dev.cbSize = sizeof dev;
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, need, nullptr, &dev));
    std::string path = detail->DevicePath;
    // The path is the instance id in lower case with # as separator, followed by the GUID of the
    // interface class and \global. No serial was declared, so the id ends in the board's default
    // one.
    EXPECT_EQ(path, "\\\\?\\usb#vid_1164&pid_0800#kv100001#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
    char id[256];
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(set, &dev, id, sizeof id, nullptr));
    EXPECT_EQ(std::string(id), "USB\\VID_1164&PID_0800\\KV100001");
    SetupDiDestroyDeviceInfoList(set);
    // The first call ended the handle, so a second one on it must fail.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(Devices, ShortBuffersAndMissingPropertiesFailAsDocumented) {
    bt::useBoards("[main]\nkind=800\n");
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_MEDIA, "USB", nullptr, DIGCF_PRESENT);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    char small[4];
    DWORD need = 0;
    EXPECT_FALSE(SetupDiGetDeviceInstanceIdA(set, &data, small, sizeof small, &need));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The reported size includes the terminator: the id has 30 characters, so 31 bytes are needed.
    EXPECT_EQ(need, strlen("USB\\VID_1164&PID_0800\\KV100001") + 1);
    BYTE buf[256];
    DWORD type = 0;
    EXPECT_FALSE(
        SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_FRIENDLYNAME, &type, buf, sizeof buf, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    ASSERT_TRUE(
        SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, &type, buf, sizeof buf, &need));
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    // A multi-string read as a C string stops at its first entry, so this compares only the first
    // hardware id.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "USB\\VID_1164&PID_0800&REV_0100");
    // The last two bytes are both zero: one ends the last string and the other ends the list.
    EXPECT_EQ(buf[need - 1], 0);
    EXPECT_EQ(buf[need - 2], 0);
    SetupDiDestroyDeviceInfoList(set);
    // Another enumerator lists nothing.
    set = SetupDiGetClassDevsA(&GUID_DEVCLASS_MEDIA, "PCI", nullptr, DIGCF_PRESENT);
    // Asking for a different enumerator still gives a set that can be queried and destroyed; it
    // just holds no device.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
    SetupDiDestroyDeviceInfoList(set);
}

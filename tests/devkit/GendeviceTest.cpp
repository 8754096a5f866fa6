// Device lookup on the simulated machine: filters by friendly name and device path, and the device
// listings' entries (ids with "#", bus text, the caller's capacity).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Gendevice.h"
#include "boards/Machine.h"
#include "com/runtime.h"
#include "win/devices.h"
#include "win/setupapi.h"

namespace {

namespace bt = kivo::boards::testing;

std::string idText(const char* entry) {
    return std::string(entry, strnlen(entry, DEVICE_ENTRY_ID_SIZE));
}
std::string busText(const char* entry) {
    return std::string(entry + DEVICE_ENTRY_ID_SIZE,
                       strnlen(entry + DEVICE_ENTRY_ID_SIZE, DEVICE_ENTRY_ID_SIZE));
}

class Gendevice : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        bt::useBoards("[first]\nkind=800\nserial=AAA1\n[second]\nkind=800\nserial=BBB2\n");
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(Gendevice, ListingWritesOneEntryPerBoardWithHashIdsThatNameTheirFilters) {
    std::vector<char> entries(DEVICE_ENTRY_SIZE * DEVICE_ENTRY_COUNT, 'x');
    ASSERT_EQ(2, listMediaDevices("vid_1164&pid_0800", entries.data(), DEVICE_ENTRY_COUNT));
    const char* first = entries.data();
    const char* second = first + DEVICE_ENTRY_SIZE;
    EXPECT_EQ("USB#VID_1164&PID_0800#AAA1", idText(first));
    EXPECT_EQ("USB#VID_1164&PID_0800#BBB2", idText(second));
    // Not on PCI: the entry's own index.
    EXPECT_EQ("0", busText(first));
    EXPECT_EQ("1", busText(second));
    // Each entry is zeroed before it is written; what lies beyond the entries is not touched.
    EXPECT_EQ(0, first[DEVICE_ENTRY_ID_SIZE - 1]);
    EXPECT_EQ(0, first[DEVICE_ENTRY_SIZE - 1]);
    EXPECT_EQ('x', entries[2 * DEVICE_ENTRY_SIZE]);
    EXPECT_EQ(0, listImageDevices("vid_1164", entries.data(), DEVICE_ENTRY_COUNT));

    // The first half is a part of the board's device path, in either case.
    for (const char* entry : {first, second}) {
        FilterPtr filter;
        std::string name = "unchanged", path;
        std::string part = idText(entry);
        for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_TRUE(
            createFilterByDevicePathGetName(CLSID_VideoInputDeviceCategory, part, filter, &name, &path));
        EXPECT_TRUE(filter);
        EXPECT_EQ("Adder2 USB WDM Encoder", name);
        std::string upperPath = path;
        for (char& c : upperPath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_NE(std::string::npos, upperPath.find(idText(entry))) << path;
    }
}

TEST_F(Gendevice, ListingStopsAtTheCallersCapacityAndLeavesTheBufferAloneWithoutAMatch) {
    std::vector<char> entries(DEVICE_ENTRY_SIZE * 2, 'x');
    EXPECT_EQ(1, listMediaDevices("USB\\VID_1164", entries.data(), 1));
    EXPECT_EQ("USB#VID_1164&PID_0800#AAA1", idText(entries.data()));
    EXPECT_EQ('x', entries[DEVICE_ENTRY_SIZE]);

    std::vector<char> untouched(DEVICE_ENTRY_SIZE * 2, 'x');
    EXPECT_EQ(0, listMediaDevices("VID_9999", untouched.data(), 2));
    EXPECT_EQ(std::vector<char>(DEVICE_ENTRY_SIZE * 2, 'x'), untouched);
    EXPECT_EQ(0, listMediaDevices("VID_1164", untouched.data(), 0));
}

TEST_F(Gendevice, FiltersByFriendlyNameAndPathPartWithoutCase) {
    IBaseFilter* raw = nullptr;
    ASSERT_TRUE(
        createFilterByFriendlyNameRaw(CLSID_VideoInputDeviceCategory, "adder2 usb wdm ENCODER", &raw));
    ASSERT_NE(nullptr, raw);
    raw->Release();

    FilterPtr held;
    ASSERT_TRUE(createFilterByFriendlyName(CLSID_VideoInputDeviceCategory, "Adder2 USB WDM Encoder", held));
    EXPECT_TRUE(held);
    EXPECT_FALSE(createFilterByFriendlyName(CLSID_VideoInputDeviceCategory, "Adder2 USB", held));

    raw = nullptr;
    ASSERT_TRUE(createFilterByDevicePath(CLSID_VideoInputDeviceCategory, "PID_0800#bbb2", &raw));
    raw->Release();
    FilterPtr byPath;
    EXPECT_TRUE(createFilterByDevicePathPtr(CLSID_VideoInputDeviceCategory, "#aaa1#", byPath));
    EXPECT_TRUE(byPath);

    // A failed search keeps the path of the last device examined and the name as it was.
    FilterPtr none;
    std::string name = "unchanged", path;
    EXPECT_FALSE(
        createFilterByDevicePathGetName(CLSID_VideoInputDeviceCategory, "no such part", none, &name, &path));
    EXPECT_FALSE(none);
    EXPECT_EQ("unchanged", name);
    EXPECT_NE(std::string::npos, path.find("bbb2")) << path;
    // The boards have no tuner, crossbar or TV-audio devices.
    raw = nullptr;
    EXPECT_FALSE(createTvTunerFilter(&raw, "aaa1"));
    EXPECT_FALSE(createCrossbarFilter(&raw, "aaa1"));
    EXPECT_FALSE(createTvAudioFilter(&raw, "aaa1"));
    EXPECT_EQ(nullptr, raw);
}

// PCI devices give their slot number (the first byte of the property, signed) as bus text.
TEST_F(Gendevice, PciDevicesGiveTheirSlotAsBusText) {
    // A device tree of the test's own (the simulated boards have no PCI devices); it stays for the
    // rest of the process, so this test comes last.
    kivo::win::ensureMachineLoaded();
    kivo::win::setDeviceTreeProvider([] {
        std::vector<kivo::win::DeviceNode> nodes(3);
        const char* ids[] = {"PCI\\VEN_14F1&DEV_8800\\3&61AAA01&0&40", "USB\\VID_14F1&PID_8800\\X1",
                             "PCI\\VEN_14F1&DEV_8800\\3&61AAA01&0&48"};
        const DWORD slots[] = {3, 0, 200};
        for (int i = 0; i < 3; ++i) {
            nodes[i].instanceId = ids[i];
            nodes[i].classGuid = GUID_DEVCLASS_MEDIA;
            nodes[i].hasUiNumber = slots[i] != 0;
            nodes[i].uiNumber = slots[i];
        }
        return nodes;
    });
    std::vector<char> entries(DEVICE_ENTRY_SIZE * DEVICE_ENTRY_COUNT);
    ASSERT_EQ(3, listMediaDevices("14f1", entries.data(), DEVICE_ENTRY_COUNT));
    EXPECT_EQ("PCI#VEN_14F1&DEV_8800#3&61AAA01&0&40", idText(entries.data()));
    EXPECT_EQ("3", busText(entries.data()));
    EXPECT_EQ("1", busText(entries.data() + DEVICE_ENTRY_SIZE));
    EXPECT_EQ("-56", busText(entries.data() + 2 * DEVICE_ENTRY_SIZE));
}

}  // namespace

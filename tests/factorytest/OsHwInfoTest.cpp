// The present-hardware snapshot with a driver helper of the tests' own, copied into the program folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "OsHwInfo.h"
#include "ProductIniTestSupport.h"
#include "kivotest/TestEnv.h"
#include "win/module.h"

namespace {

using SetDevicesFn = void (*)(const tag_HardwareID*, int, int);
using GetCallsFn = void (*)(int*, int*, int*);

// Builds a record as the helper would report it, with the ids both as numbers and in the text:
// device(1, 0x1164, 0x0900) has the text BUS1\VID_1164&PID_0900.
tag_HardwareID device(int bus, uint32_t vendor, uint32_t product) {
    tag_HardwareID d{};
    d.bus = bus;
    std::snprintf(d.deviceId, sizeof d.deviceId, "BUS%d\\VID_%04X&PID_%04X", bus, vendor, product);
    d.vendorId = vendor;
    d.productId = product;
    return d;
}

// Turns a product's device list into the entries that hasAnyDevice takes.
std::vector<VidPidEntry> wishes(const char* list) {
    std::vector<VidPidEntry> entries(10);
    // Goes in as the room in the array and comes back as the number of entries parsed; the resize
    // then drops the unused ones.
    int count = 10;
    parseVidPidList(list, entries.data(), &count);
    entries.resize(static_cast<size_t>(count));
    return entries;
}

// Puts a fake driver helper in the program folder and steers it through two functions it exports.
// installHelper must run before present or getCalls_, because the function pointers are null until
// then.
class OsHwInfoTest : public ProgramFolderTest {
  protected:
    // The helper in the program folder, held loaded by the test so that what it is told stays.
    void installHelper(const char* folder = "fake_drvhelper") {
        const std::string from = std::string(KIVO_TEST_BIN_DIR) + "/" + folder + "/libdrvhelper.so";
        ASSERT_EQ(kivo::test::runCommand("cp " + shellQuoted(from) + " " + shellQuoted(programFolder_)), 0);
        // The copy has to be in the folder before this load. The library is asked for by its
        // Windows name although the copied file is libdrvhelper.so.
        helper_ = LoadLibraryA("drvhelper.dll");
        ASSERT_NE(helper_, nullptr);
        setDevices_ = reinterpret_cast<SetDevicesFn>(GetProcAddress(helper_, "fakeDrvHelper_setDevices"));
        getCalls_ = reinterpret_cast<GetCallsFn>(GetProcAddress(helper_, "fakeDrvHelper_getCalls"));
        ASSERT_TRUE(setDevices_ && getCalls_);
    }
    void TearDown() override {
        // Null when the test ended before the helper was loaded.
        if (helper_) FreeLibrary(helper_);
        ProgramFolderTest::TearDown();
    }
    // Sets the devices for the next snapshot. With the default answer of -1 the fake reports as
    // many as it was given; another number is reported as it stands, even when it is wrong.
    void present(const std::vector<tag_HardwareID>& devices, int answer = -1) {
        setDevices_(devices.data(), static_cast<int>(devices.size()), answer);
    }
    bool has(const OsHwInfo& info, const char* list) {
        std::vector<VidPidEntry> w = wishes(list);
        return info.hasAnyDevice(w.data(), static_cast<int>(w.size()));
    }

    HMODULE helper_ = nullptr;
    SetDevicesFn setDevices_ = nullptr;
    GetCallsFn getCalls_ = nullptr;
};

TEST_F(OsHwInfoTest, AProductMatchesOnlyAPresentDeviceOfItsBusAndBothIds) {
    installHelper();
    present({device(0, 0x4B56, 0x0800), device(1, 0x1164, 0x0900), device(3, 0x1164, 0x0901)});
    OsHwInfo info;
    EXPECT_EQ(info.devices().size(), 3u);
    // As the cases show, bus 0 is PCI and bus 1 is USB. Ids are hex with or without 0X and in
    // either case. Both ids must match within one pair: 1164,0000 and 0000,0900 do not add up to
    // 1164,0900.
    const struct {
        const char* list;
        bool present;
    } cases[] = {
        {"USB|1164,0900", true},
        {"USB|0X1164,0X900", true},
        {"PCI|1164,0900", false},  // the same ids on the other bus
        {"PCI|4B56,0800", true},
        {"USB|4B56,0800", false},
        {"USB|1164,0901", false},  // a stream device matches no wish
        {"PCI|1164,0901", false},
        {"USB|0000,0000", false},  // the default list
        {"USB|1164,0000|0000,0900", false},
        {"USB|dead,beef|1164,0900", true},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has(info, c.list), c.present) << c.list;
    // A null list matches nothing, whatever count comes with it.
    EXPECT_FALSE(info.hasAnyDevice(nullptr, 3));
}

TEST_F(OsHwInfoTest, TheSnapshotIsTakenOnceWithLoadBeforeAndUnloadAfter) {
    installHelper();
    int loads, unloads, capacity;
    present({});
    {
        // The inner block ends the object's life, so that the unload can be counted after it.
        OsHwInfo info;
        getCalls_(&loads, &unloads, &capacity);
        EXPECT_EQ(loads, 1);
        EXPECT_EQ(unloads, 0);
        // The room offered to the helper, in records.
        EXPECT_EQ(capacity, 256);
        // Plugged after the snapshot: not seen until a new object is made.
        present({device(1, 0x1164, 0x0900)});
        EXPECT_FALSE(has(info, "USB|1164,0900"));
    }
    getCalls_(&loads, &unloads, &capacity);
    EXPECT_EQ(unloads, 1);
    OsHwInfo later;
    EXPECT_TRUE(has(later, "USB|1164,0900"));
}

TEST_F(OsHwInfoTest, WithoutAHelperOrWithAnIncompleteOneNothingIsPresent) {
    {
        // Made before any helper is installed, so there is nothing to load.
        OsHwInfo none;
        EXPECT_TRUE(none.devices().empty());
        EXPECT_FALSE(has(none, "USB|1164,0900"));
    }
    installHelper("fake_drvhelper_no_unload");
    present({device(1, 0x1164, 0x0900)});
    OsHwInfo incomplete;
    EXPECT_TRUE(incomplete.devices().empty());
    int loads, unloads, capacity;
    getCalls_(&loads, &unloads, &capacity);
    EXPECT_EQ(loads, 0);  // nothing is called of a helper that cannot be unloaded
}

TEST_F(OsHwInfoTest, AHelperAnsweringGarbageCountsIsBoundedToItsRecords) {
    installHelper();
    // More devices than the 256 records of room. The last one that fits, at index 255, and the
    // first that does not, at 256, get ids of their own so that the boundary can be checked.
    std::vector<tag_HardwareID> many(300, device(1, 0x1164, 0x0900));
    many[255] = device(1, 0x1164, 0x0955);
    many[256] = device(1, 0x1164, 0x0956);  // past the room it was given
    const struct {
        int answer;
        size_t kept;
    } cases[] = {{1000, 256}, {257, 256}, {-5, 0}, {INT32_MIN, 0}, {256, 256}, {0, 0}};
    // The reported count is held between 0 and 256: 1000 and 257 give 256, and -5 gives 0.
    for (const auto& c : cases) {
        present(many, c.answer);
        OsHwInfo info;
        EXPECT_EQ(info.devices().size(), c.kept) << c.answer;
        EXPECT_EQ(has(info, "USB|1164,0955"), c.kept == 256) << c.answer;
        EXPECT_FALSE(has(info, "USB|1164,0956")) << c.answer;
    }
    // Records of unknown bus kinds and ids that no list names are kept and never matched.
    tag_HardwareID junk{};
    // Fills the text as well, so it has no terminating zero. The ids become A5A5A5A5, which the
    // last check names, and still nothing matches because the bus is neither PCI nor USB.
    std::memset(&junk, 0xA5, sizeof junk);
    present({junk, device(7, 0x1164, 0x0900)});
    OsHwInfo info;
    EXPECT_EQ(info.devices().size(), 2u);
    EXPECT_FALSE(has(info, "USB|1164,0900"));
    EXPECT_FALSE(has(info, "PCI|A5A5A5A5,A5A5A5A5"));
}

}  // namespace

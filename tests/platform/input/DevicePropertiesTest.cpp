// devmgr.dll's device-properties entry, loaded by name as the IR tool's device page does.
#include <gtest/gtest.h>
#include <setupapi_ui.h>

#include "kivotest/TestEnv.h"
#include "win/module.h"

namespace {

using RunDll = void(WINAPI*)(HWND, HINSTANCE, LPWSTR, int);

// The recorded calls are shared by the whole process, so the test clears them before it starts and
// again at its end. Both calls are made before the list is read, which also checks their order.
TEST(DeviceProperties, EachCallIsRecordedWithItsOwnerCommandAndShowState) {
    kivo::input::testing::clearDevicePropertiesCalls();
    HMODULE devmgr = LoadLibraryA((kivo::test::binDir() + "/libdevmgr.so").c_str());
    ASSERT_TRUE(devmgr);
    auto entry = reinterpret_cast<RunDll>(GetProcAddress(devmgr, "DeviceProperties_RunDLLW"));
    ASSERT_TRUE(entry);
    std::wstring command = L"/MachineName \"\" /DeviceID HID\\VID_1234&PID_00AB\\KV77";
    // The owner is a made-up number and no real window; the record is only compared with the same
    // number.
    HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    entry(owner, nullptr, command.data(), 5);
    // A line break inside the command must not split it into two records.
    std::wstring second = L"two\nlines";
    entry(nullptr, nullptr, second.data(), 1);
    auto calls = kivo::input::testing::devicePropertiesCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].owner, 0x1234u);
    EXPECT_EQ(calls[0].command, command);
    EXPECT_EQ(calls[0].show, 5);
    EXPECT_EQ(calls[1].command, second);
    FreeLibrary(devmgr);
    kivo::input::testing::clearDevicePropertiesCalls();
    EXPECT_TRUE(kivo::input::testing::devicePropertiesCalls().empty());
}

}  // namespace

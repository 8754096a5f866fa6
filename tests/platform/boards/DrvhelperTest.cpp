// The driver helper loaded by name over the simulated machine: device records, installs seen by the
// user's other processes, what an install leaves in the registry and C:\WINDOWS\inf, removals, the
// loader box's firmware step and the boards file's driver keys.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <windows.h>

#include "boards/Machine.h"
#include "drvhelper.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/devices.h"
#include "win/files.h"
#include "win/module.h"
#include "win/strings.h"

namespace bt = kivo::boards::testing;

namespace {

// Both models copy the same file list, but only the box's install section has an AddService line.
// The text also holds details a parser has to get past: comments containing square brackets,
// display names given as %tokens%, section names ending in .NTx86, and a class GUID in lower case
// that the install test expects back in upper case.
const char* const kBoxInf =
    "; Kivo box driver [test]\r\n"
    "[Version]\r\n"
    "Signature=\"$CHICAGO$\"\r\n"
    "ClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
    "DriverVer=05/12/2006,1.2.3.4\r\n"
    "[Manufacturer]\r\n"
    "%Mfg%=Kivo,NTx86\r\n"
    "[Kivo.NTx86]\r\n"
    "%Box.Desc%=Box.Install,USB\\VID_1164&PID_0800 ; the box [rev 1]\r\n"
    "%Loader.Desc%=Loader.Install,USB\\VID_0A1B&PID_0300\r\n"
    "[Box.Install.NTx86]\r\n"
    "CopyFiles=Box.Files\r\n"
    "[Box.Install.NTx86.Services]\r\n"
    "AddService=kivo800,0x00000002,Box.Service\r\n"
    "[Box.Service]\r\n"
    "ServiceType=1\r\n"
    "StartType=3\r\n"
    "ErrorControl=1\r\n"
    "ServiceBinary=%12%\\kivo800.sys\r\n"
    "[Loader.Install.NTx86]\r\n"
    "CopyFiles=Box.Files\r\n"
    "[Box.Files]\r\n"
    "kivo800.sys\r\n"
    "[Strings]\r\n"
    "Mfg=\"Kivo\"\r\n"
    "Box.Desc=\"Kivo USB box\"\r\n"
    "Loader.Desc=\"Kivo loader\"\r\n";

// The helper's functions as a caller that loads it by name finds them.
struct Helper {
    HMODULE module = nullptr;
    // Taking the types from drvhelper.h with decltype keeps the casts below in step with the
    // header: a changed signature there changes the pointer type here too.
    decltype(&getAllDevicePresent) list = nullptr;
    decltype(&InstallDevice) install = nullptr;
    decltype(&IsDeviceInstalled) installed = nullptr;
    decltype(&UninstallByID) uninstall = nullptr;

    // The program directory is set before LoadLibraryA because the DLL is asked for by bare name.
    // If it can't be loaded, the constructor returns with the function pointers still null, so a
    // test has to ASSERT on the module or on a pointer before it calls through one.
    Helper() {
        kivo::win::testing::setProgramDirectory(kivo::test::binDir());
        module = LoadLibraryA("drvhelper.dll");
        if (!module) return;
        // LoadDrvMgr runs before the other exports are fetched, so each test starts with the
        // manager call already made.
        reinterpret_cast<decltype(&LoadDrvMgr)>(GetProcAddress(module, "LoadDrvMgr"))();
        list = reinterpret_cast<decltype(list)>(GetProcAddress(module, "getAllDevicePresent"));
        // Install and uninstall are fetched by their underscore names and the other two by their
        // plain ones; ExportsEachFunctionUnderBothNames checks that both spellings lead to one
        // address.
        install = reinterpret_cast<decltype(install)>(GetProcAddress(module, "_InstallDevice"));
        installed = reinterpret_cast<decltype(installed)>(GetProcAddress(module, "IsDeviceInstalled"));
        uninstall = reinterpret_cast<decltype(uninstall)>(GetProcAddress(module, "_UninstallByID"));
    }
    // A failed ASSERT returns from the test body, so this destructor still runs then, and neither
    // the module nor the directory setting is carried into the next test.
    ~Helper() {
        if (module) FreeLibrary(module);
        kivo::win::testing::setProgramDirectory("");
    }
};

// Only the id text is filled in. The other fields stay zero, so interfaceNo is 0 and the record
// means the whole device until a test sets it. snprintf cuts an id that is too long and still ends
// it with a null.
tag_HardwareID record(const char* id) {
    tag_HardwareID r{};
    std::snprintf(r.deviceId, sizeof r.deviceId, "%s", id);
    return r;
}

// The text travels as a std::string with its own length, so the UTF-16 INF keeps its zero bytes on
// the way in.
std::string writeInf(const std::string& name, const std::string& text) {
    std::string path = kivo::test::freshDir("inf") + "/" + name;
    kivo::test::writeFile(path, text);
    return path;
}

// Runs the question in a second process and hands back its exit code, which the tests read as 1
// for yes and 0 for no. The arguments pass through a command line, so callers double each
// backslash of a device id and escape its ampersand.
int peer(const std::string& args) {
    return kivo::test::runCommand(kivo::test::testProgram("drvhelper_peer") + " " + args);
}

// A key that can't be opened and a value that can't be read both give "<missing>", so a test for
// removal passes whichever of the two is gone. The buffer is zeroed and the size passed is one
// less than its length, which leaves the text terminated even if the stored value has no null.
std::string regText(const std::string& key, const char* name) {
    char buf[512] = {};
    DWORD size = sizeof buf - 1;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return "<missing>";
    LONG rc = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? buf : "<missing>";
}

// Finds the first node whose instance id starts with the given text; rfind with position 0 is a
// prefix test. Callers end the id with a backslash so that a longer hardware id, such as one with
// an &MI_ part, does not match. The pointer leads into the caller's vector: with a temporary list
// it is good only until the end of that statement.
const kivo::win::DeviceNode* nodeOf(const std::vector<kivo::win::DeviceNode>& tree, const std::string& id) {
    for (const auto& n : tree)
        if (n.instanceId.rfind(id, 0) == 0) return &n;
    return nullptr;
}

}  // namespace

TEST(DrvHelper, ExportsEachFunctionUnderBothNames) {
    Helper h;
    ASSERT_TRUE(h.module);
    for (const char* name :
         {"LoadDrvMgr", "UnloadDrvMgr", "getAllDevicePresent", "InstallDevice", "RefreshDevice",
          "UninstallByID", "IsDeviceInstalled", "DelInfFile", "deleteInfFile__ByString", "DelServiceRegKey",
          "disableInfFileCopyFilesSection", "disableInfFileCopyFilesSectionByString",
          "removeRegClassGuidDataBaseByDriverName", "removeRegDeviceClass"}) {
        EXPECT_TRUE(GetProcAddress(h.module, name)) << name;
        // Both lookups have to give the same address, so a second function that merely behaves
        // alike would not pass.
        EXPECT_EQ(GetProcAddress(h.module, name), GetProcAddress(h.module, ("_" + std::string(name)).c_str()))
            << name;
    }
}

TEST(DrvHelper, InstallInOneProcessIsSeenInAnotherAndLeavesItsTraces) {
    // With driver=none the box starts without a driver, which the first two checks rely on;
    // reboot=1 is what the install later reports through its last argument.
    bt::useBoards("[box]\nkind=800\ndriver=none\nreboot=1\n");
    Helper h;
    ASSERT_TRUE(h.install);
    tag_HardwareID id = record("USB\\VID_1164&PID_0800");
    EXPECT_FALSE(h.installed(&id));
    EXPECT_EQ(0, peer("installed USB\\\\VID_1164\\&PID_0800"));

    std::string inf = writeInf("box.inf", kBoxInf);
    int reboot = 0;
    ASSERT_TRUE(h.install(nullptr, &id, inf.c_str(), &reboot));
    EXPECT_EQ(1, reboot);
    EXPECT_EQ(1, peer("installed USB\\\\VID_1164\\&PID_0800"));

    // The OEM copy is the INF byte for byte; the driver key names it, the service and the driver file.
    std::string oem = kivo::win::windowsDirectory() + "/inf/oem0.inf";
    EXPECT_EQ(kBoxInf, kivo::test::readFile(oem));
    auto tree = kivo::win::machineDevices();
    const kivo::win::DeviceNode* box = nodeOf(tree, "USB\\VID_1164&PID_0800\\");
    ASSERT_TRUE(box);
    // find returning 0 means the driver string begins with the class GUID, so appending the whole
    // string to the Class path gives the device's own driver key.
    ASSERT_EQ(0u, box->driver.find("{4D36E96C-E325-11CE-BFC1-08002BE10318}\\")) << box->driver;
    std::string classKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\" + box->driver;
    EXPECT_EQ("1.2.3.4", regText(classKey, "DriverVersion"));
    EXPECT_EQ("05-12-2006", regText(classKey, "DriverDate"));
    EXPECT_EQ("oem0.inf", regText(classKey, "InfPath"));
    EXPECT_EQ("kivo800.sys", regText(classKey, "Driver"));
    EXPECT_EQ("system32\\drivers\\kivo800.sys",
              regText("SYSTEM\\CurrentControlSet\\Services\\kivo800", "ImagePath"));
    ASSERT_FALSE(box->interfaces.empty());

    std::string out;
    ASSERT_EQ(0, kivo::test::runCommand(kivo::test::binDir() + "/kivoboardctl drivers", &out));
    // The listing gives instance id, INF name and presence separated by tabs, read here by yet
    // another process.
    EXPECT_NE(out.find(box->instanceId + "\toem0.inf\tpresent"), std::string::npos) << out;

    // Removed from the other process: the driver and its class key are gone here.
    EXPECT_EQ(1, peer("uninstall USB\\\\VID_1164\\&PID_0800"));
    EXPECT_FALSE(h.installed(&id));
    // classKey was built before the removal, so this looks at the very key that held the values
    // above.
    EXPECT_EQ("<missing>", regText(classKey, "InfPath"));
    // The node has to stay in the list after the uninstall, because the box is still plugged in;
    // only its driver string becomes empty.
    EXPECT_TRUE(nodeOf(kivo::win::machineDevices(), "USB\\VID_1164&PID_0800\\")->driver.empty());
}

TEST(DrvHelper, InstallFailsWhenTheInfNamesNoSuchDevice) {
    bt::useBoards("[box]\nkind=800\ndriver=none\n[other]\nkind=device\nhwids=USB\\VID_0A1B&PID_0777\n");
    Helper h;
    ASSERT_TRUE(h.install);
    std::string inf = writeInf("box.inf", kBoxInf);
    tag_HardwareID other = record("USB\\VID_0A1B&PID_0777");
    int reboot = 0;
    // This device is present, but the INF's two models are PID_0800 and PID_0300, so neither
    // matches PID_0777.
    EXPECT_FALSE(h.install(nullptr, &other, inf.c_str(), &reboot));
    tag_HardwareID missing = record("USB\\VID_1164&PID_0800");
    // Here the device and its id are fine and the INF path is what fails, as no file with the
    // added ending was written.
    EXPECT_FALSE(h.install(nullptr, &missing, (inf + ".gone").c_str(), &reboot));
    EXPECT_EQ(0, reboot);
    // Neither failed call may leave an OEM copy behind, not even one made before the failure was
    // noticed.
    EXPECT_FALSE(std::filesystem::exists(kivo::win::windowsDirectory() + "/inf/oem0.inf"));
}

TEST(DrvHelper, ModelledBoardsStartWithTheirDriversAndNoRestart) {
    // Without a driver key a board of this kind comes up with its driver installed; the other
    // tests need driver=none to get a bare one.
    bt::useBoards("[main]\nkind=800\n");
    Helper h;
    ASSERT_TRUE(h.installed);
    tag_HardwareID id = record("USB\\VID_1164&PID_0800");
    EXPECT_TRUE(h.installed(&id));
    EXPECT_FALSE(nodeOf(kivo::win::machineDevices(), "USB\\VID_1164&PID_0800\\")->driver.empty());
}

TEST(DrvHelper, ListsAtMostTheCapacityAndWritesNothingPastIt) {
    std::string ids;
    // Product ids run from 0000 to 012B, 300 in all and so 44 more than the capacity passed below.
    // The separator goes before each id but the first.
    for (int i = 0; i < 300; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "%sUSB\\VID_0A1B&PID_%04X", i ? "|" : "", i);
        ids += id;
    }
    bt::useBoards("[many]\nkind=device\nhwids=" + ids + "\n[gone]\nkind=800\npresent=0\n");
    Helper h;
    ASSERT_TRUE(h.list);
    std::vector<tag_HardwareID> records(257);
    // The record after the 256 offered ones is filled with a known byte, so a write past the
    // capacity shows up in the loop below.
    std::memset(&records[256], 0x5A, sizeof records[256]);
    EXPECT_EQ(256, h.list(records.data(), 256));
    const auto* tail = reinterpret_cast<const unsigned char*>(&records[256]);
    for (size_t i = 0; i < sizeof records[256]; ++i) ASSERT_EQ(0x5A, tail[i]) << i;
    // Records follow the order of hwids, so index 5 is PID_0005. Its deviceId is the full instance
    // id, and interfaceNo is 0 because the id has no MI_ part.
    EXPECT_EQ(1, records[5].bus);
    EXPECT_EQ(0x0A1Bu, records[5].vendorId);
    EXPECT_EQ(5u, records[5].productId);
    EXPECT_STREQ("USB\\VID_0A1B&PID_0005\\KV100001&5", records[5].deviceId);
    EXPECT_EQ(0, records[5].interfaceNo);
}

TEST(DrvHelper, InterfaceRecordsNameOneInterfaceAndCarryItsNumber) {
    bt::useBoards("[combo]\nkind=device\nhwids=USB\\VID_04BB&PID_0512&MI_00|USB\\VID_04BB&PID_0512&MI_01\n");
    Helper h;
    ASSERT_TRUE(h.list);
    tag_HardwareID r[4]{};
    // Four slots are offered and two devices exist, so the result is the number found and not the
    // capacity.
    ASSERT_EQ(2, h.list(r, 4));
    // The MI_ number is added to 0x1000: MI_00 gives 0x1000 and MI_01 gives 0x1001. Interface 0
    // thus stays distinct from the plain 0 of a whole-device record.
    EXPECT_EQ(0x1000, r[0].interfaceNo);
    EXPECT_EQ(0x1001, r[1].interfaceNo);
    // The audio interface goes alone; the whole-device record then finds the video one still there.
    tag_HardwareID audio = record("USB\\VID_04BB&PID_0512");
    audio.interfaceNo = 0x1001;
    EXPECT_TRUE(h.uninstall(&audio));
    EXPECT_FALSE(h.installed(&audio));
    tag_HardwareID whole = record("USB\\VID_04BB&PID_0512");
    EXPECT_TRUE(h.installed(&whole));
}

TEST(DrvHelper, LoaderBoxShowsItsWorkingIdsTwoSecondsAfterItsLoaderGetsADriver) {
    bt::useBoards(
        "[box]\nkind=device\nhwids=USB\\VID_1164&PID_0800\nloader=USB\\VID_0A1B&PID_0300\ndriver=none\n");
    // The virtual clock is in place before the install starts the loader's wait, so the two
    // seconds pass only when the test advances them.
    kivo::win::testing::installVirtualClock();
    Helper h;
    ASSERT_TRUE(h.install);
    auto tree = kivo::win::machineDevices();
    ASSERT_TRUE(nodeOf(tree, "USB\\VID_0A1B&PID_0300\\"));
    EXPECT_FALSE(nodeOf(tree, "USB\\VID_1164&PID_0800\\"));

    tag_HardwareID loader = record("USB\\VID_0A1B&PID_0300");
    int reboot = 0;
    ASSERT_TRUE(h.install(nullptr, &loader, writeInf("box.inf", kBoxInf).c_str(), &reboot));
    // Time may move only once the loader step is waiting on the clock; advanced earlier, the step
    // could begin its two seconds after the jump and the counts below would be off.
    ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));
    // 1999 ms is one short of the limit and the next single millisecond reaches 2000, which pins
    // the delay exactly.
    kivo::win::testing::advanceVirtualClock(1999);
    EXPECT_FALSE(nodeOf(kivo::win::machineDevices(), "USB\\VID_1164&PID_0800\\"));
    kivo::win::testing::advanceVirtualClock(1);
    // machineDevices returns a list of its own, so the earlier one doesn't follow the change and
    // has to be fetched anew.
    tree = kivo::win::machineDevices();
    EXPECT_TRUE(nodeOf(tree, "USB\\VID_1164&PID_0800\\"));
    EXPECT_FALSE(nodeOf(tree, "USB\\VID_0A1B&PID_0300\\"));

    // Unplugged the firmware is gone; plugged in again the loader loads it once more.
    auto& m = kivo::boards::Machine::instance();
    ASSERT_TRUE(m.unplug("box"));
    EXPECT_TRUE(nodeOf(kivo::win::machineDevices(), "USB\\VID_0A1B&PID_0300\\"));
    ASSERT_TRUE(m.plug("box"));
    EXPECT_TRUE(nodeOf(kivo::win::machineDevices(), "USB\\VID_0A1B&PID_0300\\"));
    // No second install is made: the loader's driver is still there, so plugging in alone starts
    // the wait again.
    ASSERT_TRUE(kivo::win::testing::waitForVirtualClockWaiters(1));
    kivo::win::testing::advanceVirtualClock(2000);
    EXPECT_TRUE(nodeOf(kivo::win::machineDevices(), "USB\\VID_1164&PID_0800\\"));
    kivo::win::testing::removeVirtualClock();
}

TEST(DrvHelper, RemovalsOfInfCopiesServicesAndClassEntries) {
    bt::useBoards("[box]\nkind=800\ndriver=none\n");
    Helper h;
    ASSERT_TRUE(h.install);
    tag_HardwareID id = record("USB\\VID_1164&PID_0800");
    int reboot = 0;
    ASSERT_TRUE(h.install(nullptr, &id, writeInf("box.inf", kBoxInf).c_str(), &reboot));
    std::string oem = kivo::win::windowsDirectory() + "/inf/oem0.inf";

    EXPECT_EQ(1, disableInfFileCopyFilesSection(&id, 1));
    std::string text = kivo::test::readFile(oem);
    // The INF has two CopyFiles lines, and neither may remain active. Searching from the line
    // break keeps the commented form, which has a semicolon in between, from matching.
    EXPECT_EQ(std::string::npos, text.find("\nCopyFiles")) << text;
    EXPECT_NE(std::string::npos, text.find("\n;CopyFiles=Box.Files")) << text;

    // The string is copied now because the next calls remove the class entry and the list it comes
    // from is a temporary.
    std::string driver = nodeOf(kivo::win::machineDevices(), "USB\\VID_1164&PID_0800\\")->driver;
    EXPECT_EQ(0,
              removeRegClassGuidDataBaseByDriverName("{4D36E96C-E325-11CE-BFC1-08002BE10318}", "other.sys"));
    // The stored name is kivo800.sys, so the match has to ignore case.
    EXPECT_EQ(
        1, removeRegClassGuidDataBaseByDriverName("{4D36E96C-E325-11CE-BFC1-08002BE10318}", "KIVO800.SYS"));
    EXPECT_FALSE(h.installed(&id));
    EXPECT_EQ("<missing>", regText("SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver, "Driver"));

    EXPECT_TRUE(DelServiceRegKey("kivo800"));
    EXPECT_EQ("<missing>", regText("SYSTEM\\CurrentControlSet\\Services\\kivo800", "ImagePath"));
    // The argument is a path and not the name of a service key, and has to come back false.
    EXPECT_FALSE(DelServiceRegKey("..\\Control"));

    EXPECT_EQ(0, deleteInfFile__ByString("other.sys"));
    // The class entry and the service key are gone by now, yet the INF copy is still found by its
    // driver file name, again in different case.
    EXPECT_EQ(1, deleteInfFile__ByString("KIVO800.sys"));
    EXPECT_FALSE(std::filesystem::exists(oem));
}

TEST(DrvHelper, UnicodeInfInstallsAndDelInfFileFindsItById) {
    bt::useBoards("[box]\nkind=800\ndriver=none\n");
    Helper h;
    ASSERT_TRUE(h.install);
    std::u16string u = kivo::win::utf8ToUtf16(kBoxInf);
    std::string bytes = "\xFF\xFE";
    // Each UTF-16 unit goes out low byte first, as the FF FE mark announces: the leading semicolon
    // becomes 3B 00.
    for (char16_t c : u) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
    tag_HardwareID id = record("USB\\VID_1164&PID_0800");
    int reboot = 0;
    ASSERT_TRUE(h.install(nullptr, &id, writeInf("wide.inf", bytes).c_str(), &reboot));
    tag_HardwareID unrelated = record("PCI\\VEN_14F1&DEV_8800");
    EXPECT_EQ(0, DelInfFile(&unrelated, 1));
    tag_HardwareID records[] = {unrelated, id};
    // The result counts deleted files and not records: of the two ids passed only the box's is
    // named in an installed INF.
    EXPECT_EQ(1, DelInfFile(records, 2));
    EXPECT_FALSE(std::filesystem::exists(kivo::win::windowsDirectory() + "/inf/oem0.inf"));
}

TEST(DrvHelper, BoardsFileRefusesAnIdOnlyBoardWithoutIds) {
    auto file =
        kivo::boards::parseBoardsFile("[a]\nkind=device\n[b]\nkind=device\nhwids=PCI\\VEN_14F1&DEV_8800\n");
    // The faulty board is dropped with one problem noted, and parsing goes on, so the board after
    // it is still read.
    ASSERT_EQ(1u, file.boards.size());
    EXPECT_EQ("b", file.boards[0].name);
    ASSERT_EQ(1u, file.problems.size());
    EXPECT_NE(std::string::npos, file.problems[0].find("without hwids"));
}

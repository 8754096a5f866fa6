// A product's install section: defaults, driver folders, INF slots, messages, device matching of the
// composite product, what it writes back and the registry values every run leaves.
#include <atomic>
#include <thread>

#include <windows.h>

#include <vcl.h>

#include "InstallerFixture.h"
#include "Install_IniFile.h"
#include "win/registry.h"

namespace {

// Holds two ids of single interfaces, ending in MI_00, and one id of a whole device. The composite
// product treats the two kinds differently depending on the system. The 0515 id is split over two
// literals, which the compiler joins.
const char* const kCompositeInf =
    "[Manufacturer]\nK=Kivo.Models\n[Kivo.Models]\nV=X,USB\\VID_04BB&PID_0512&MI_00\nW=X,USB\\VID_04BB&PID_"
    "0515&MI_00\n"
    "A=X,USB\\VID_0A1B&PID_0300\n";

// Builds a found device as the matching code expects it. Fields not set here are zero, and
// snprintf cuts an overlong id to the array's size and still terminates it.
tag_HardwareID device(uint32_t vid, uint32_t pid, const char* id) {
    tag_HardwareID r{};
    r.bus = 1;
    r.vendorId = vid;
    r.productId = pid;
    std::snprintf(r.deviceId, sizeof r.deviceId, "%s", id);
    return r;
}

// Searches all sections, not just the listed ones, so products that are disabled or absent from
// the language file are found too. An unknown id gives null.
Install_IniSection* sectionOf(Install_IniFile& ini, int productId) {
    for (Install_IniSection* s : ini.getAllSections())
        if (s->productId() == productId) return s;
    return nullptr;
}

// Fills one of the two outputs according to the stored type: number for a REG_DWORD, text
// otherwise. The other keeps its old content, and both do when the key or value is missing and the
// result is false.
bool regValue(const std::string& name, std::string* text, DWORD* number) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, INSTALL_SUITE_KEY, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    char buf[256] = {};
    // One byte less than the buffer, which is zeroed, so a text read into it always ends with a
    // zero.
    DWORD size = sizeof buf - 1, type = 0;
    LONG rc = RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS) return false;
    if (type == REG_DWORD)
        *number = *reinterpret_cast<DWORD*>(buf);
    else
        *text = buf;
    return true;
}

class ProductSection : public InstallerFolder {};

}  // namespace

TEST_F(ProductSection, DefaultsOemNameAndThePlugMessages) {
    language(
        "[InstallData]\nConnectHardwareString=Plug %device% in, then %DeViCe% and %DEVICE%.\n"
        "UnConnectHardwareString=Unplug it\n");
    Install_IniFile ini({"drvsetup"});
    Install_IniSection* s = sectionOf(ini, 680);
    // Without an OemProductName the section's own name, including _Drv, is used, and the messages
    // below show that same name.
    EXPECT_EQ("RDX795_Drv", s->oemProductName());
    // In this text the first two placeholders are filled in although their case differs, and the
    // third stays as written.
    EXPECT_EQ("Plug RDX795_Drv in, then RDX795_Drv and %DEVICE%.", s->plugMessage());
    EXPECT_EQ("Unplug it", s->unplugMessage());
    EXPECT_EQ("The Application need OS XP SP1 or above", s->osNeededMessage());
    EXPECT_EQ(105, s->listOrder()) << "100, raised past the five products registered before it";
    EXPECT_FALSE(s->isEnabled());
    // A missing setup name gives the text "Error", not an empty string.
    EXPECT_EQ("Error", s->mediaPlayerSetup(INSTALL_RUNNING_SYSTEM));
    EXPECT_EQ(900, s->neededMediaPlayerVersion(2000));
    EXPECT_EQ(1, s->showRestartPc());
    EXPECT_EQ("RDX795_Drv", s->appSectionTexts()[3]);
    EXPECT_EQ("2", s->appSectionTexts()[10]);
    EXPECT_EQ("PCI|0, 0", s->appSectionTexts()[22]);
}

TEST_F(ProductSection, OneDriverFolderServesEverySystemAndEmptySlotsGetThePlaceholder) {
    write("Drivers/New/box.inf",
          "[Manufacturer]\nK=Kivo.Models\n[Kivo.Models]\nA=X,USB\\VID_0A1B&PID_0300\nB=X,USB\\VID_0A1B&PID_"
          "0301\n");
    write("Drivers/New/audio.inf", "[Manufacturer]\nK=Kivo.Models\n[Kivo.Models]\nA=X,STREAM\\KIVO.AUDIO\n");
    // The four named slots cover the cases: two INF files that exist, one that does not, and the
    // word EmptyInf.
    language(
        "[RDX914_Drv]\ndriverXPPath=Drivers\\New\nInfFileName_0=box.inf\nInfFileName_1=audio.inf\n"
        "InfFileName_2=gone.inf\nInfFileName_3=EmptyInf\nProductListOrder=3\n"
        "MediaPlayerSetupName_XP=wmp.exe\n"
        "[RDX914]\nEnableTimeShift=2\nAutoPlay=1\n[ZLW381]\nEnableTimeShift=0\n");
    Install_IniFile ini({"drvsetup"});
    Install_IniSection* s = sectionOf(ini, 800);
    // Only the XP folder is given, yet it is returned for each of these system codes, even for -1.
    for (int code : {20005, 2000, 982000, 98, -1}) EXPECT_EQ("Drivers\\New", s->driverFolder(code)) << code;
    // The 3 from the file times 100.
    EXPECT_EQ(300, s->listOrder());  // no other product has 300
    EXPECT_EQ("wmp.exe", s->mediaPlayerSetup(20005));
    // Unlike the driver folder, the player setup named for XP is not lent to other systems.
    EXPECT_EQ("Error", s->mediaPlayerSetup(2000));
    EXPECT_TRUE(s->isFirstInfLoaded());
    // The ids of the loaded files are counted together: two from box.inf and one from audio.inf.
    // Index 2 is therefore the audio id, and index 3 is past the end and gives null.
    EXPECT_EQ(3, s->hardwareIdCount());
    EXPECT_STREQ("STREAM\\KIVO.AUDIO", s->hardwareIdAt(2)->deviceId);
    EXPECT_EQ(nullptr, s->hardwareIdAt(3));
    // The list is built from USB ids; the STREAM id has no vendor and product number and is left
    // out.
    EXPECT_EQ("USB|0A1B,0300|0A1B,0301", s->vidPidList());
    PerInfFile* slot2 = s->infFile(2);
    EXPECT_FALSE(slot2->isLoaded());
    // A slot whose file is missing still has an object, which is not loaded and points to a
    // placeholder name in the driver folder.
    EXPECT_EQ("_empty_.inf", slot2->path().substr(slot2->path().rfind('/') + 1));
    EXPECT_NE(std::string::npos, slot2->path().find("Drivers\\New/")) << slot2->path();
    // Slot 2, fetched above, is the current file. Asking for index 6, beyond slots 0 to 5, gives
    // null and doesn't change that, and -1 returns the current file.
    EXPECT_EQ(slot2, s->currentInfFile());
    EXPECT_EQ(nullptr, s->infFile(6));
    EXPECT_EQ(slot2, s->infFile(-1));

    // Written back: list order and enable type as the generator always writes them.
    std::string out = folder + "/written.ini";
    kivo::vcl::TIniFile w(out);
    EXPECT_TRUE(s->writeSection(&w));
    EXPECT_TRUE(sectionOf(ini, 150)->writeSection(&w));
    // The value read was 3, but 2 is written. In the same way bEnableType is written as 2 although
    // the file never set it.
    EXPECT_EQ("2", w.ReadString("RDX914_Drv", "ProductListOrder", ""));
    EXPECT_EQ("2", w.ReadString("RDX914_Drv", "bEnableType", ""));
    // The placeholder replaces both the missing gone.inf and the word EmptyInf, so the names
    // originally given do not survive writing.
    EXPECT_EQ("_empty_.inf", w.ReadString("RDX914_Drv", "InfFileName_2", ""));
    EXPECT_EQ("_empty_.inf", w.ReadString("RDX914_Drv", "InfFileName_3", ""));
    EXPECT_EQ("box.inf", w.ReadString("RDX914_Drv", "InfFileName_0", ""));
    // The flag is reduced to 0 or 1: the 2 that was read comes back as 1, while the 0 of ZLW381
    // stays 0.
    EXPECT_EQ("1", w.ReadString("RDX914", "EnableTimeShift", ""));
    EXPECT_EQ("0", w.ReadString("ZLW381", "EnableTimeShift", ""));
    EXPECT_EQ("1", w.ReadString("RDX914", "AutoPlay", ""));
    EXPECT_EQ("20", w.ReadString("RDX914", "ProductListOrder", ""));
    // Python's reader sees both sections whole, in order.
    std::string keys;
    // Setting optionxform to str keeps the case of the keys, which configparser would otherwise
    // lower, and turning interpolation off leaves percent signs alone. The reader also rejects a
    // key that appears twice in a section, which would fail the command.
    ASSERT_EQ(0, kivo::test::runCommand(
                     "python3 -c \"import configparser; c=configparser.ConfigParser(interpolation=None); "
                     "c.optionxform=str; c.read('" +
                         out +
                         "'); "
                         "print(','.join(c['RDX914_Drv'])); print(','.join(c['RDX914']))\"",
                     &keys));
    EXPECT_EQ(
        "ProductListOrder,driverXPPath,driver2000Path,driverMePath,driver98Path,MediaPlayerSetupName_XP,"
        "MediaPlayerSetupName_2K,ShowRestartPC,NeedMediaPlayerVerXp,NeedMediaPlayerVer2K,InfFileName_0,"
        "InfFileName_1,InfFileName_2,InfFileName_3,InfFileName_4,InfFileName_5,OemProductName,bEnableType\n"
        "OemProductName,UiNameList,UiType,UiCaption,iEpgSite,RecordPathMode,bEnableType,AutoPlay,"
        "NtscVideoWinMask,PalVideoWinMask,RemoteType,UseTvFreqFile,IR_Function,BCSH_TUNER,BCSH_AV,BCSH_SVHS,"
        "OEM_Company,RefClockSource,SoftCodec,EnableTimeShift,TimeShiftOnOff_Default,ProductListOrder,"
        "VidPidList,ConexantRawDataUseDemux\n",
        keys);
}

TEST_F(ProductSection, CompositeProductMatchesOnlyInterfacesOnXpAndRenamesItself) {
    write("Driver/rdx263.inf", kCompositeInf);
    language("[RDX263_Drv]\nInfFileName_0=rdx263.inf\nOemProductName=Kivo Stick\n");
    {
        Install_IniFile ini({"drvsetup"});
        Install_IniSection* s = sectionOf(ini, 101);
        // The INF does list this id, but it names the whole device and has no MI_ part, so it is
        // refused here and accepted under Windows 2000 below.
        tag_HardwareID whole = device(0x0A1B, 0x0300, "USB\\VID_0A1B&PID_0300\\5&AB");
        EXPECT_FALSE(s->matchHardware(&whole));
        EXPECT_FALSE(s->isHardwarePresent());
        tag_HardwareID other = device(0x04BB, 0x0515, "USB\\VID_04BB&PID_0515&MI_00\\6&1");
        EXPECT_TRUE(s->matchHardware(&other));
        // Matching also changes the product's name to suit the device found, and the later match
        // replaces the name set by the earlier one.
        EXPECT_EQ("RX-QTL/WN", s->oemProductName());
        tag_HardwareID video = device(0x04BB, 0x0512, "USB\\VID_04BB&PID_0512&MI_00\\6&2");
        EXPECT_TRUE(s->matchHardware(&video));
        EXPECT_EQ("RX-HPLK4/USB2", s->oemProductName());
        EXPECT_TRUE(s->isHardwarePresent());
        // Presence comes from the matched devices alone, so emptying that list makes the hardware
        // count as absent again.
        s->clearPresentDevices();
        EXPECT_FALSE(s->isHardwarePresent());
    }
    // The system is switched after the first Install_IniFile is gone, and a new one is made so
    // that the sections start afresh under the new system.
    useSystem("2000");
    Install_IniFile ini({"drvsetup"});
    Install_IniSection* s = sectionOf(ini, 101);
    tag_HardwareID whole = device(0x0A1B, 0x0300, "USB\\VID_0A1B&PID_0300\\5&AB");
    EXPECT_TRUE(s->matchHardware(&whole));
    // Here the match leaves the name from the language file in place.
    EXPECT_EQ("Kivo Stick", s->oemProductName());
}

TEST_F(ProductSection, EveryRunWritesBothValuesOfAllTwentyTwoProducts) {
    // One product is properly enabled; the "x" of LS852 is not a number and must count as 0.
    // Creating an Install_IniFile is enough to write the values, with no installation started.
    language("[RDX914_Drv]\nbEnableType=1\nOemProductName=Box\n[LS852_Drv]\nbEnableType=x\n");
    { Install_IniFile ini({"drvsetup"}); }
    const char* const names[] = {"ZLW381", "ZLW392", "ZLW736", "RDX914", "RDX736", "RDX795",
                                 "RDX947", "VN527",  "KV527D", "VN795",  "RDX263", "KELxxx",
                                 "KEL98x", "RDX418", "ZLW985", "NRT713", "LS753",  "LS629",
                                 "LS774",  "LS527",  "LS852",  "Dummy"};
    for (const char* name : names) {
        std::string text;
        // 99 is neither of the expected values, so a number that was never stored can't pass as a
        // 0 or 1.
        DWORD enable = 99;
        EXPECT_TRUE(regValue(std::string(name) + "_Enable", &text, &enable)) << name;
        EXPECT_EQ(std::string(name) == "RDX914" ? 1u : 0u, enable) << name;
        ASSERT_TRUE(regValue(std::string(name) + "_OemName", &text, &enable)) << name;
        // RDX914 shows the name from the file; the others fall back to their section name, such as
        // VN527_Drv.
        EXPECT_EQ(std::string(name) == "RDX914" ? "Box" : std::string(name) + "_Drv", text);
    }
}

TEST_F(ProductSection, PickWaitsWhileARefreshHoldsTheSectionsDeviceLock) {
    write("Driver/box.inf", "[Manufacturer]\nK=Kivo.Models\n[Kivo.Models]\nA=X,USB\\VID_0A1B&PID_0300\n");
    language("[RDX914_Drv]\nInfFileName_0=box.inf\n");
    Install_IniFile ini({"drvsetup"});
    Install_IniSection* s = sectionOf(ini, 800);
    tag_HardwareID present = device(0x0A1B, 0x0300, "USB\\VID_0A1B&PID_0300\\1");
    // Written by the second thread while this one reads it, so it has to be atomic.
    std::atomic<bool> picked{false};
    // Declared outside the guarded block because the join must come after the lock is released;
    // joining inside would wait for a thread that is itself waiting for the lock.
    std::thread installThread;
    {
        ThreadMutexGuard refresh(s->presentDevicesLock());
        // Empties the list while holding the lock, the state in which a pick that did not wait
        // would find no device.
        s->clearPresentDevices();
        installThread = std::thread([&] {
            s->infFile(0)->pickInstallId();
            picked = true;
        });
        // The pick cannot finish while the refresh holds the lock (a wait that can only pass early).
        Sleep(50);
        EXPECT_FALSE(picked);
        // The device is entered again before the guard ends, so the waiting pick sees the
        // refreshed list and not the emptied one.
        s->matchHardware(&present);
    }
    installThread.join();
    // With the other thread finished, a further pick must return the device that the refresh
    // entered.
    EXPECT_EQ(0x0A1Bu, s->infFile(0)->pickInstallId()->vendorId);
}

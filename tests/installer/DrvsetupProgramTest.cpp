// The installer program as a person or a setup script starts it: the automatic install and
// uninstall of a product over the simulated machine, seen from outside the process.
#include <cstdio>

#include <windows.h>

#include "InstallerFixture.h"
#include "Install_IniSection.h"
#include "ProductTable.h"
#include "boards/Machine.h"
#include "kivotest/TestEnv.h"
#include "win/files.h"
#include "win/registry.h"

namespace {

const char* const kBoxInf =
    "[Version]\r\nSignature=\"$CHICAGO$\"\r\nClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
    "[Manufacturer]\r\n%Mfg%=Kivo\r\n[Kivo]\r\n%Box.Desc%=Box.Install,USB\\VID_1164&PID_0850\r\n"
    "[Box.Install]\r\nCopyFiles=Box.Files\r\n[Box.Files]\r\nkivo850.sys\r\n"
    "[Strings]\r\nMfg=\"Kivo\"\r\nBox.Desc=\"Kivo 850 box\"\r\n";

class DrvsetupProgram : public InstallerFolder {
  protected:
    void SetUp() override {
        InstallerFolder::SetUp();
        dir = kivo::test::freshDir("installer");
        program = dir + "/drvsetup";
        ASSERT_EQ(0, kivo::test::runCommand("cp '" + kivo::test::binDir() + "/drvsetup' '" + program + "'"));
        inf = dir + "/Driver/box.inf";
        kivo::test::runCommand("mkdir -p '" + dir + "/Driver'");
        kivo::test::writeFile(inf, kBoxInf);
        kivo::test::writeFile(dir + "/drvInstall.ini",
                              "[KELxxx_Drv]\nbEnableType=1\nInfFileName_0=box.inf\n"
                              "[RDX263_Drv]\nbEnableType=1\n");
        // fontconfig's parsed configuration stays until exit: not the program's leak.
        kivo::test::writeFile(dir + "/lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
        kivo::boards::testing::useBoards("[box]\nkind=device\nhwids=USB\\VID_1164&PID_0850\ndriver=none\n");
    }
    int start(const std::string& args, std::string* out) {
        return kivo::test::runCommand(
            "LSAN_OPTIONS=suppressions='" + dir + "/lsan.supp' QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH='" + kivo::test::binDir() + "' '" + program + "' " + args + " 2>&1",
            out);
    }
    std::string driverLine() {
        std::string out;
        kivo::test::runCommand(kivo::test::binDir() + "/kivoboardctl drivers", &out);
        size_t at = out.find("USB\\VID_1164&PID_0850\\");
        if (at == std::string::npos) return "<none>";
        return out.substr(at, out.find('\n', at) - at);
    }
    std::string regText(const char* key, const char* name) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<missing>";
        char buf[256] = {};
        DWORD size = sizeof buf - 1;
        LONG rc = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
        RegCloseKey(k);
        return rc == ERROR_SUCCESS ? buf : "<missing>";
    }

    // -1 when missing.
    long regNumber(const char* key, const char* name) {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
        DWORD value = 0, size = sizeof value, type = 0;
        LONG rc = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(k);
        return rc == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long>(value) : -1;
    }

    std::string dir, program, inf;
};

}  // namespace

TEST_F(DrvsetupProgram, AutomaticInstallAndUninstallChangeTheMachineAndClose) {
    ASSERT_NE(std::string::npos, driverLine().find("\t-\tpresent")) << driverLine();
    std::string out;
    ASSERT_EQ(0, start("850 1 /s", &out)) << out;
    std::string line = driverLine();
    EXPECT_NE(std::string::npos, line.find("\toem0.inf\tpresent")) << line;
    std::string oem = kivo::win::windowsDirectory() + "/inf/oem0.inf";
    EXPECT_EQ(0, kivo::test::runCommand("cmp '" + oem + "' '" + inf + "'"));
    EXPECT_EQ("0", regText("Software\\Kivo Devices\\InstllShield_Install", "Need_Reboot"));
    EXPECT_EQ("IR Setting", regText("Software\\Kivo Devices\\InstllShield_Install", "KbmIR_Name"));
    // Every one of the 22 products leaves its two values for the settings programs.
    const int products[22] = {150, 160, 600, 800, 608, 680, 835, 301, 302, 6801, 101,
                              850, 881, 3001, 700, 111, 880, 602, 618, 400, 660, 1000};
    for (int product : products) {
        std::string name = getProductName(product);
        EXPECT_EQ(name + "_Drv", regText(INSTALL_SUITE_KEY, (name + "_OemName").c_str())) << product;
        EXPECT_EQ(product == 850 || product == 101 ? 1 : 0, regNumber(INSTALL_SUITE_KEY, (name + "_Enable").c_str()))
            << product;
    }

    ASSERT_EQ(0, start("850 0 /s", &out)) << out;
    line = driverLine();
    EXPECT_NE(std::string::npos, line.find("\t-\tpresent")) << line;
    EXPECT_NE(0, kivo::test::runCommand("test -e '" + oem + "'"));
    EXPECT_EQ("1", regText("Software\\Kivo Devices\\InstllShield_Install", "Need_Reboot"));
}

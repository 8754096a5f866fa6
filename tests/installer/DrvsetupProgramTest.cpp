// The installer program as a person or a setup script starts it: the automatic install and
// uninstall of a product over the simulated machine, an install driven from outside through its
// window, and the machine's new-hardware wizard that the installer closes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <windows.h>

#include "InstallerFixture.h"
#include "Install_IniSection.h"
#include "ProductTable.h"
#include "boards/DriverTable.h"
#include "boards/Machine.h"
#include "gui/resources.h"
#include "kivotest/TestEnv.h"
#include "win/files.h"
#include "win/process.h"
#include "win/registry.h"

namespace {

// The hardware id in the [Kivo] section is the same one the simulated box reports and driverLine
// searches for. The three must change together, or the INF no longer fits the box.
const char* const kBoxInf =
    "[Version]\r\nSignature=\"$CHICAGO$\"\r\nClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n"
    "[Manufacturer]\r\n%Mfg%=Kivo\r\n[Kivo]\r\n%Box.Desc%=Box.Install,USB\\VID_1164&PID_0850\r\n"
    "[Box.Install]\r\nCopyFiles=Box.Files\r\n[Box.Files]\r\nkivo850.sys\r\n"
    "[Strings]\r\nMfg=\"Kivo\"\r\nBox.Desc=\"Kivo 850 box\"\r\n";

// Gives each test a fresh folder with its own copy of the installer, a driver INF and a language
// file, plus a simulated machine with one USB box that has no driver. Tests either run the program
// to its end with start, or leave it running with startDriven and operate its window through ctl.
class DrvsetupProgram : public InstallerFolder {
  protected:
    void SetUp() override {
        InstallerFolder::SetUp();
        dir = kivo::test::freshDir("installer");
        program = dir + "/drvsetup";
        // The program is copied because it works from the folder it lies in; the ini file and the
        // Driver folder are put beside the copy.
        ASSERT_EQ(0, kivo::test::runCommand("cp '" + kivo::test::binDir() + "/drvsetup' '" + program + "'"));
        inf = dir + "/Driver/box.inf";
        kivo::test::runCommand("mkdir -p '" + dir + "/Driver'");
        kivo::test::writeFile(inf, kBoxInf);
        // Two products are enabled here, KELxxx (850) and RDX263 (101), and these are the two
        // whose _Enable value is expected to be 1 later. Only KELxxx names an INF.
        kivo::test::writeFile(dir + "/drvInstall.ini",
                              "[KELxxx_Drv]\nbEnableType=1\nInfFileName_0=box.inf\n"
                              "[RDX263_Drv]\nbEnableType=1\n");
        // fontconfig's parsed configuration stays until exit: not the program's leak.
        kivo::test::writeFile(dir + "/lsan.supp", "leak:libfontconfig.so\nleak:libdbus-1.so\n");
        kivo::boards::testing::useBoards("[box]\nkind=device\nhwids=USB\\VID_1164&PID_0850\ndriver=none\n");
    }
    // Runs the program and waits for it, returning the exit code with both output streams in out.
    // The offscreen platform lets its windows exist without a display, and the library path is
    // needed because the copy lies outside the build folder.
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
    // A missing key and a missing value both read as "<missing>", so neither can be confused with
    // an empty text. The buffer starts zeroed and its last byte is withheld from the query, which
    // keeps the result terminated.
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
        // The type is checked too, so a value stored as text reads as -1 rather than as a number
        // made from its characters.
        return rc == ERROR_SUCCESS && type == REG_DWORD ? static_cast<long>(value) : -1;
    }

    // The installer started as a person starts it, driven through kivoguictl.
    bool startDriven() {
        std::string line = "'" + program + "'";
        // The child inherits this process's environment, since CreateProcessA gets no block of its
        // own. The variables are therefore set just before the start and undone right after it, so
        // that later commands don't run with them.
        setenv("KIVO_GUI_DRIVER", "1", 1);
        setenv("LSAN_OPTIONS", ("suppressions=" + dir + "/lsan.supp").c_str(), 1);
        // Copied into a string before setenv is called, because the pointer from getenv may not
        // survive the change.
        std::string libraries = std::getenv("LD_LIBRARY_PATH") ? std::getenv("LD_LIBRARY_PATH") : "";
        setenv("LD_LIBRARY_PATH", kivo::test::binDir().c_str(), 1);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        // The quotes keep a path with spaces in one piece. The string is a local variable because
        // CreateProcessA takes a writable command line.
        std::string cmd = "\"" + program + "\"";
        BOOL ok = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process);
        unsetenv("KIVO_GUI_DRIVER");
        unsetenv("LSAN_OPTIONS");
        setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
        if (!ok) return false;
        // Must be set before the wait, since ctl addresses the program by this id.
        pid = std::to_string(process.dwProcessId);
        // Driven once its window answers.
        return waitFor([&] { return ctl("caption installForm") == 0; });
    }
    // Sends one command to the window of the started program and returns the tool's exit code,
    // which is nonzero while the form can't be reached. That makes it usable as a polling
    // condition.
    int ctl(const std::string& args, std::string* out = nullptr) {
        std::string o;
        int rc = kivo::test::runCommand("'" + kivo::test::binDir() + "/kivoguictl' " + pid + " " + args + " 2>&1", &o);
        if (out) *out = o;
        return rc;
    }
    void TearDown() override {
        // A test that saw the program end has already zeroed process and skips this. After a
        // failed ASSERT the program may still be running; the wait of 0 ms asks without blocking,
        // and a live process is ended before its handles are closed.
        if (process.hProcess) {
            if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        InstallerFolder::TearDown();
    }
    template <class F>
    static bool waitFor(F done) {
        // 6000 rounds of 10 ms make at least 60 seconds, plus the time done itself takes. The
        // condition is asked once more after the last sleep.
        for (int i = 0; i < 6000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }
    // Gives an empty text when the log isn't configured or not yet written, so its size can serve
    // as a starting mark in either case.
    static std::string debugLog() {
        const char* path = std::getenv("KIVO_DEBUG_OUTPUT");
        return path && kivo::test::runCommand(std::string("test -e '") + path + "'") == 0 ? kivo::test::readFile(path)
                                                                                         : "";
    }
    // "#32770" is the window class of standard Windows dialogs. The result is null while no wizard
    // is open, which the tests use to wait for both its coming and its going.
    static HWND wizardWindow() { return FindWindowA("#32770", kivo::gui::kNewHardwareWizardCaption); }

    std::string dir, program, inf, pid;
    PROCESS_INFORMATION process{};
};

}  // namespace

TEST_F(DrvsetupProgram, AutomaticInstallAndUninstallChangeTheMachineAndClose) {
    // The starting state, present but without a driver, so that the oem0.inf found later must come
    // from the installation.
    ASSERT_NE(std::string::npos, driverLine().find("\t-\tpresent")) << driverLine();
    std::string out;
    // The second argument chooses the direction: 1 installs product 850 here and 0 uninstalls it
    // below.
    ASSERT_EQ(0, start("850 1 /s", &out)) << out;
    std::string line = driverLine();
    EXPECT_NE(std::string::npos, line.find("\toem0.inf\tpresent")) << line;
    std::string oem = kivo::win::windowsDirectory() + "/inf/oem0.inf";
    // The INF in the Windows folder must be a byte for byte copy of the one beside the installer.
    EXPECT_EQ(0, kivo::test::runCommand("cmp '" + oem + "' '" + inf + "'"));
    EXPECT_EQ("0", regText("Software\\Kivo Devices\\InstllShield_Install", "Need_Reboot"));
    EXPECT_EQ("IR Setting", regText("Software\\Kivo Devices\\InstllShield_Install", "KbmIR_Name"));
    // Every one of the 22 products leaves its two values for the settings programs.
    const int products[22] = {150, 160, 600, 800, 608, 680, 835, 301, 302, 6801, 101,
                              850, 881, 3001, 700, 111, 880, 602, 618, 400, 660, 1000};
    for (int product : products) {
        std::string name = getProductName(product);
        EXPECT_EQ(name + "_Drv", regText(INSTALL_SUITE_KEY, (name + "_OemName").c_str())) << product;
        // The comparison with || binds tighter than ?:, so 850 and 101 expect 1 and the others 0.
        // Since regNumber gives -1 for a missing value, a disabled product must still have its
        // value written.
        EXPECT_EQ(product == 850 || product == 101 ? 1 : 0, regNumber(INSTALL_SUITE_KEY, (name + "_Enable").c_str()))
            << product;
    }

    ASSERT_EQ(0, start("850 0 /s", &out)) << out;
    line = driverLine();
    EXPECT_NE(std::string::npos, line.find("\t-\tpresent")) << line;
    // Uninstalling must remove the copied INF as well as the device's driver entry.
    EXPECT_NE(0, kivo::test::runCommand("test -e '" + oem + "'"));
    EXPECT_EQ("1", regText("Software\\Kivo Devices\\InstllShield_Install", "Need_Reboot"));
}

TEST_F(DrvsetupProgram, InteractiveInstallEndsWithTheCompletionDialogWhoseOkRestartsOnlyWhenTheBoardAsked) {
    for (int reboot : {1, 0}) {
        SCOPED_TRACE(reboot);
        // Replaces the box from SetUp with one that starts unplugged, so that plugging it in is an
        // event the machine reacts to.
        kivo::boards::testing::useBoards("[box]\nkind=device\nhwids=USB\\VID_1164&PID_0850\ndriver=none\npresent=0\n"
                                         "reboot=" + std::to_string(reboot) + "\n");
        // Plugged without its driver, the box brings up the machine's wizard; the installer closes it.
        ASSERT_TRUE(kivo::boards::Machine::instance().plug("box"));
        ASSERT_TRUE(waitFor([] { return wizardWindow() != nullptr; }));
        // The handle is kept so that the later check asks about this very window, not about
        // whichever window then has the caption.
        HWND wizard = wizardWindow();
        ASSERT_TRUE(startDriven());
        EXPECT_TRUE(waitFor([&] { return !IsWindow(wizard); })) << "the wizard closed while the box has no driver";
        std::string out;
        ASSERT_EQ(0, ctl("caption installForm", &out)) << out;
        EXPECT_EQ(0u, out.find("KELxxx_Drv ")) << "the present product selected: " << out;
        ASSERT_EQ(0, ctl("caption installForm/hwVidPidText", &out)) << out;
        EXPECT_EQ(0u, out.find("1164, 0850  (USB\\VID_1164&PID_0850")) << out;
        // The log keeps growing over both rounds. Without this mark the second round, which must
        // not restart, would find the restart request of the first.
        size_t logStart = debugLog().size();

        ASSERT_EQ(0, ctl("click installForm/installButton", &out)) << out;
        // Installation goes on after the click returns, so the completion dialog is polled for.
        // The lambda also leaves the message text in out for the comparison below.
        ASSERT_TRUE(waitFor([&] { return ctl("caption installCompleteForm/completeMsgStaticText", &out) == 0; }))
            << out;
        EXPECT_EQ("KELxxx_Drv Install Complete\n", out);
        ctl("caption installCompleteForm/restartPcText", &out);
        EXPECT_EQ(reboot ? "Restart PC ?\n" : "", out);
        ctl("visible installCompleteForm/cancelButton", &out);
        EXPECT_EQ(reboot ? "true\n" : "false\n", out);
        // The dialog as drawn, its size read by Python from the picture's header.
        std::string png = dir + "/complete" + std::to_string(reboot) + ".png";
        ASSERT_EQ(0, ctl("screenshot installCompleteForm '" + png + "'", &out)) << out;
        // In a PNG, bytes 16 to 23 hold width and height as two big-endian 32-bit numbers, so the
        // first 24 bytes are enough.
        ASSERT_EQ(0, kivo::test::runCommand("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(24); "
                                            "print(*struct.unpack('>II', d[16:24]))\" '" + png + "'",
                                            &out));
        EXPECT_EQ("333 155\n", out);

        ASSERT_EQ(0, ctl("click installCompleteForm/okButton", &out)) << out;
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000)) << "the window closes after the dialog";
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(0u, code);
        // Closed and zeroed here, so TearDown does not close the handles again and the next round
        // starts with an empty structure.
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        process = {};
        EXPECT_NE(std::string::npos, driverLine().find("\toem0.inf\tpresent")) << driverLine();
        std::string log = debugLog().substr(logStart);
        // Compares two truth values, so the test fails both when a wanted restart is missing and
        // when an unwanted one is requested.
        EXPECT_EQ(reboot == 1, log.find("power request: ExitWindowsEx") != std::string::npos) << log;
        // The next round expects the name oem0.inf again, so this round's copy is taken away.
        kivo::test::runCommand("rm -f '" + kivo::win::windowsDirectory() + "/inf/oem0.inf'");
    }
}

TEST_F(DrvsetupProgram, MachineWizardForABoardWithoutItsDriverEndsWhenTheDriverComesOrTheBoardGoes) {
    kivo::boards::testing::useBoards("[box]\nkind=device\nhwids=USB\\VID_1164&PID_0850\ndriver=none\npresent=0\n");
    auto& machine = kivo::boards::Machine::instance();
    std::string device;
    // Keeps the last id of the list, which is the box's because the machine has no other device.
    // The unplugged box must already be listed.
    for (const auto& d : kivo::boards::machineDeviceList()) device = d.node.instanceId;
    ASSERT_FALSE(device.empty());
    ASSERT_TRUE(machine.plug("box"));
    ASSERT_TRUE(waitFor([] { return wizardWindow() != nullptr; }));
    // The driver is set on the machine directly, without the installer, so the wizard has to
    // notice the change by itself.
    kivo::boards::setDeviceDriver(device, kivo::boards::newDriverKey("{4D36E96C-E325-11CE-BFC1-08002BE10318}"), "");
    EXPECT_TRUE(waitFor([] { return wizardWindow() == nullptr; })) << "the driver is in";

    // Back to an unplugged box without a driver; otherwise the next plugging would have no reason
    // to bring up the wizard.
    ASSERT_TRUE(machine.unplug("box"));
    kivo::boards::removeDeviceDriver(device);
    ASSERT_TRUE(machine.plug("box"));
    ASSERT_TRUE(waitFor([] { return wizardWindow() != nullptr; }));
    ASSERT_TRUE(machine.unplug("box"));
    EXPECT_TRUE(waitFor([] { return wizardWindow() == nullptr; })) << "the board is gone";
}

// The installer window over the simulated machine: the automatic install of the composite product
// waiting for its board, and closing while a run is active.
#include <atomic>
#include <chrono>
#include <thread>

#include <windows.h>

#include <vcl.h>

#include "InstallerFixture.h"
#include "TinstallForm.h"
#include "boards/Machine.h"
#include "gui/testing.h"
#include "win/clock.h"
#include "win/devices.h"
#include "win/msgbox.h"

namespace gt = kivo::gui::testing;
namespace wt = kivo::win::testing;

namespace {

const char* const kVideoInf =
    "[Version]\r\nClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n[Manufacturer]\r\n%Mfg%=Kivo\r\n[Kivo]\r\n"
    "%V%=V.Install,USB\\VID_1164&PID_0512&MI_00\r\n[V.Install]\r\n[Strings]\r\nMfg=\"Kivo\"\r\nV=\"Video\"\r\n";

class InstallWindowTest : public InstallerFolder {
  protected:
    void SetUp() override {
        InstallerFolder::SetUp();
        gt::install();
        wt::installVirtualClock();
        gt::setDialogResponder([this](const kivo::gui::DialogRequest& r) {
            boxes.push_back(r.text);
            return kivo::gui::DialogAnswer{true, IDOK, {}};
        });
    }
    void TearDown() override {
        gt::reset();
        wt::removeVirtualClock();
        InstallerFolder::TearDown();
    }
    // Pumps, with the clock moving on in the background (timers, the run's sleeps and the one
    // second a run's start takes on the window thread), until done() or a minute of virtual time.
    template <class F>
    bool pumpUntil(F done) {
        std::atomic<bool> stop{false};
        std::thread driver([&] {
            while (!stop) {
                wt::advanceVirtualClock(20);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        uint64_t end = kivo::win::clockNowMs() + 60000;
        while (!done() && kivo::win::clockNowMs() < end) gt::pump();
        stop = true;
        driver.join();
        gt::pump();
        return done();
    }
    std::vector<std::string> boxes;
};

bool hasDriver(const char* id) {
    for (const auto& node : kivo::win::machineDevices())
        if (node.instanceId.rfind(id, 0) == 0) return !node.driver.empty();
    return false;
}

}  // namespace

TEST_F(InstallWindowTest, AutomaticCompositeInstallPromptsOnceAndInstallsWhenTheBoardArrives) {
    kivo::boards::testing::useBoards(
        "[combo]\nkind=device\nhwids=USB\\VID_1164&PID_0512&MI_00\ndriver=none\npresent=0\n");
    write("Driver/video.inf", kVideoInf);
    language("[RDX263_Drv]\nbEnableType=1\nInfFileName_0=video.inf\n");
    auto* form = new TinstallForm(nullptr, {"drvsetup", "101", "1"});
    form->AfterConstruction();
    EXPECT_EQ(1, form->iniFile()->getAutoInstall());
    EXPECT_FALSE(form->installButton->Visible());
    EXPECT_TRUE(form->radioButtons[0]->Visible());
    EXPECT_FALSE(form->radioButtons[1]->Visible());
    uint64_t start = kivo::win::clockNowMs();
    pumpUntil([&] { return kivo::win::clockNowMs() > start + 3000; });
    ASSERT_EQ(1u, boxes.size()) << "the plug prompt shows once";
    EXPECT_EQ(nullptr, form->currentThread());

    ASSERT_TRUE(kivo::boards::Machine::instance().plug("combo"));
    gt::pump();
    ASSERT_TRUE(form->iniFile()->currentSection()->isHardwarePresent()) << "the arrival refreshed the list";
    EXPECT_TRUE(pumpUntil([&] { return form->closeRequested() && !form->currentThread(); }));
    EXPECT_TRUE(hasDriver("USB\\VID_1164&PID_0512&MI_00\\"));
    EXPECT_EQ(1u, boxes.size());
    delete form;
}

TEST_F(InstallWindowTest, StatusMessagesAreReadFromTheRunsRecordAndOthersAreRefused) {
    kivo::boards::testing::useBoards("[combo]\nkind=device\nhwids=USB\\VID_1164&PID_0512&MI_00\ndriver=none\n");
    language("[ZLW381_Drv]\nbEnableType=1\n");
    auto* form = new TinstallForm(nullptr, {"drvsetup"});
    form->AfterConstruction();
    std::string version = form->statusBar->Panels()->Items(1)->Text();
    EXPECT_EQ(0u, version.find("Ver : ")) << version;
    {
        ThreadMutexGuard guard(InstallThread::statusLock());
        std::snprintf(InstallThread::status()->text, sizeof InstallThread::status()->text, "Deleting INF files.");
        InstallThread::status()->percent = 90;
    }
    HWND h = form->Handle();
    InstallStatus forged{};
    PostMessageA(h, WM_INSTALL_STATUS, reinterpret_cast<WPARAM>(&forged), 0);
    PostMessageA(h, WM_INSTALL_STATUS, 0, 0);
    gt::pump();
    EXPECT_EQ(version, form->statusBar->Panels()->Items(1)->Text()) << "not the run's record: refused";
    EXPECT_EQ(0, form->myProgressBar->Position());
    PostMessageA(h, WM_INSTALL_STATUS, reinterpret_cast<WPARAM>(InstallThread::status()), 0);
    gt::pump();
    EXPECT_EQ("Deleting INF files.", form->statusBar->Panels()->Items(1)->Text());
    EXPECT_EQ(90, form->myProgressBar->Position());
    delete form;
}

TEST(InstallerCommandLine, EverySilentArgumentBeepsOnce) {
    kivo::win::testing::resetMessageBoxes();
    EXPECT_EQ(0, TinstallForm::silentArguments({"drvsetup", "850", "1"}));
    EXPECT_EQ(2, TinstallForm::silentArguments({"/s", "850", "/S", "/s"})) << "the program's name is no argument";
    auto beeps = kivo::win::testing::beepLog();
    ASSERT_EQ(2u, beeps.size());
    EXPECT_EQ(10000u, beeps[0].first);
    EXPECT_EQ(500u, beeps[0].second);
}

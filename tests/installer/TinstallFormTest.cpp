// The installer window over the simulated machine: the automatic install of the composite product
// waiting for its board, the loader box's unplug prompts, the generator's keys, the run's notices.
#include <atomic>
#include <chrono>
#include <thread>

#include <windows.h>

#include <vcl.h>

#include "InstallerFixture.h"
#include "TiniGenForm.h"
#include "TinstallForm.h"
#include "boards/Machine.h"
#include "gui/testing.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/devices.h"
#include "win/msgbox.h"

namespace gt = kivo::gui::testing;
namespace wt = kivo::win::testing;

namespace {

// The %Mfg% and %V% names resolve through [Strings]. The device line must match the hwids of the
// simulated board, MI_00 included, or the product would not count as present when the board
// arrives.
const char* const kVideoInf =
    "[Version]\r\nClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n[Manufacturer]\r\n%Mfg%=Kivo\r\n[Kivo]\r\n"
    "%V%=V.Install,USB\\VID_1164&PID_0512&MI_00\r\n[V.Install]\r\n[Strings]\r\nMfg=\"Kivo\"\r\nV=\"Video\"\r\n";

// Time moves only when a test lets it, and dialogs are answered at once, so waits and prompts can
// be counted exactly. Tests delete their form themselves, before TearDown takes the clock away.
class InstallWindowTest : public InstallerFolder {
  protected:
    void SetUp() override {
        InstallerFolder::SetUp();
        gt::install();
        wt::installVirtualClock();
        // Every dialog is answered with OK and its text kept in order of appearance. A test that
        // needs other answers installs its own responder, which replaces this one and must fill
        // boxes itself.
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
    // The clock moving on in the background while it lives (timers, the run's sleeps and the
    // sleeps of the window thread).
    struct RunningClock {
        // Declared before the thread on purpose of order: members are initialised in sequence, and
        // the thread reads stop as soon as it starts.
        std::atomic<bool> stop{false};
        std::thread driver{[this] {
            while (!stop) {
                // Each step adds 20 ms of virtual time for at least 1 ms of real time, so a
                // virtual minute takes 3000 steps.
                wt::advanceVirtualClock(20);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }};
        // The flag must be set before join(), or the loop would never end; without join() the
        // destruction of a running std::thread would terminate the program.
        ~RunningClock() {
            stop = true;
            driver.join();
        }
    };
    // Pumps with the clock running until done() or a minute of virtual time.
    template <class F>
    bool pumpUntil(F done) {
        {
            RunningClock clock;
            // The limit is in virtual time and so holds only while the clock runs. Once it has
            // stopped, one more pump handles messages already queued, and done() is asked again so
            // that the result reflects them.
            uint64_t end = kivo::win::clockNowMs() + 60000;
            while (!done() && kivo::win::clockNowMs() < end) gt::pump();
        }
        gt::pump();
        return done();
    }
    std::vector<std::string> boxes;
};

// A loader box whose INF 0 names its loader and INF 1 its working device; the machine shows the
// working device only, so the product is present while its current INF names nothing.
class LoaderBoxWindowTest : public InstallWindowTest {
  protected:
    // The box is plugged in from the start, since its entry has no present=0. Its PID 0801 matches
    // work.inf, while INF 0, the loader, asks for 0800.
    void SetUp() override {
        InstallWindowTest::SetUp();
        kivo::boards::testing::useBoards("[box]\nkind=device\nhwids=USB\\VID_1164&PID_0801\ndriver=none\n");
        write("Driver/loader.inf", inf("0800"));
        write("Driver/work.inf", inf("0801"));
        language("[VN527_Drv]\nbEnableType=1\nInfFileName_0=loader.inf\nInfFileName_1=work.inf\n");
    }
    // Both INFs differ only in the PID at the end of the device line, so the product number alone
    // decides which of them matches the machine.
    static std::string inf(const char* product) {
        return std::string("[Version]\r\nClassGUID={4d36e96c-e325-11ce-bfc1-08002be10318}\r\n[Manufacturer]\r\n"
                           "K=Kivo\r\n[Kivo]\r\nB=B.Install,USB\\VID_1164&PID_") +
               product + "\r\n";
    }
};

bool hasDriver(const char* id) {
    // rfind with position 0 tests only the start of the instance ID, so callers pass the hardware
    // ID with its closing backslash. The first match decides; a device that is absent counts as
    // having no driver.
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
    // The arguments after the program's name choose product 101 and, with "1", the automatic
    // install, which is why the install button is hidden below.
    auto* form = new TinstallForm(nullptr, {"drvsetup", "101", "1"});
    form->AfterConstruction();
    EXPECT_EQ(1, form->iniFile()->getAutoInstall());
    EXPECT_FALSE(form->installButton->Visible());
    EXPECT_TRUE(form->radioButtons[0]->Visible());
    EXPECT_FALSE(form->radioButtons[1]->Visible());
    uint64_t start = kivo::win::clockNowMs();
    // Used as a plain wait of three virtual seconds, so the result is ignored. The board is absent
    // all that time: one prompt may appear and no run may start.
    pumpUntil([&] { return kivo::win::clockNowMs() > start + 3000; });
    ASSERT_EQ(1u, boxes.size()) << "the plug prompt shows once";
    EXPECT_EQ(nullptr, form->currentThread());

    ASSERT_TRUE(kivo::boards::Machine::instance().plug("combo"));
    // No RunningClock is alive here, so the refreshed list must come from the arrival message and
    // not from a timer tick.
    gt::pump();
    ASSERT_TRUE(form->iniFile()->currentSection()->isHardwarePresent()) << "the arrival refreshed the list";
    // Waiting for the thread to end as well as for the close request keeps the form from being
    // deleted under a run that still uses it.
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
        // The record is shared with the install thread, so it is filled under its lock; the block
        // releases the lock before any message is pumped.
        ThreadMutexGuard guard(InstallThread::statusLock());
        std::snprintf(InstallThread::status()->text, sizeof InstallThread::status()->text, "Deleting INF files.");
        InstallThread::status()->percent = 90;
    }
    HWND h = form->Handle();
    // The same type at another address, followed by a null: neither is the run's record, so the
    // status text and the bar must stay as they were.
    InstallStatus forged{};
    PostMessageA(h, WM_INSTALL_STATUS, reinterpret_cast<WPARAM>(&forged), 0);
    PostMessageA(h, WM_INSTALL_STATUS, 0, 0);
    gt::pump();
    EXPECT_EQ(version, form->statusBar->Panels()->Items(1)->Text()) << "not the run's record: refused";
    EXPECT_EQ(0, form->myProgressBar->Position());
    // The run's own address, but from another process.
    char address[32];
    // The address travels as decimal text on the command line. The other program posts the very
    // value the window would accept from its own process, so only the sender can make the
    // difference.
    std::snprintf(address, sizeof address, "%llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(InstallThread::status())));
    std::string out;
    ASSERT_EQ(0, kivo::test::runCommand("LD_LIBRARY_PATH='" + kivo::test::binDir() + "' '" +
                                            kivo::test::testProgram("post_window_message") + "' TinstallForm " +
                                            std::to_string(WM_INSTALL_STATUS) + " " + address + " 2>&1",
                                        &out))
        << out;
    // Its message is in the queue once the program has ended.
    gt::pump();
    EXPECT_EQ(version, form->statusBar->Panels()->Items(1)->Text()) << "another process's notice: refused";
    // The same message and address from this process is accepted, which shows that the refusals
    // above were not caused by the record's contents.
    PostMessageA(h, WM_INSTALL_STATUS, reinterpret_cast<WPARAM>(InstallThread::status()), 0);
    gt::pump();
    EXPECT_EQ("Deleting INF files.", form->statusBar->Panels()->Items(1)->Text());
    EXPECT_EQ(90, form->myProgressBar->Position());
    delete form;
}

TEST(InstallerCommandLine, EverySilentArgumentBeepsOnce) {
    kivo::win::testing::resetMessageBoxes();
    EXPECT_EQ(0, TinstallForm::silentArguments({"drvsetup", "850", "1"}));
    // The first entry is skipped as the program's name and case does not matter, so "/S" and the
    // last "/s" count, giving 2. The log is read after both calls, so its size also shows that the
    // first call did not beep.
    EXPECT_EQ(2, TinstallForm::silentArguments({"/s", "850", "/S", "/s"})) << "the program's name is no argument";
    auto beeps = kivo::win::testing::beepLog();
    ASSERT_EQ(2u, beeps.size());
    EXPECT_EQ(10000u, beeps[0].first);
    EXPECT_EQ(500u, beeps[0].second);
}

TEST_F(LoaderBoxWindowTest, UnplugPromptRepeatsUntilTheBoxIsGoneAndCancelStartsNoRun) {
    struct Case {
        std::vector<int> answers;  // to the unplug prompts; the box is unplugged with the last OK
        bool runs;
    } cases[] = {{{IDCANCEL}, false}, {{IDOK, IDOK}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size());
        // Puts the box in a known state for each case; the result is not checked, because the box
        // may already be plugged in.
        kivo::boards::Machine::instance().plug("box");
        boxes.clear();
        size_t asked = 0;
        std::string unplug;
        gt::setDialogResponder([&](const kivo::gui::DialogRequest& r) {
            boxes.push_back(r.text);
            // unplug is empty until the form has been built, so this branch answers Cancel to
            // whatever appears before that, and later to the run's plug prompt.
            if (r.text != unplug) return kivo::gui::DialogAnswer{true, IDCANCEL, {}};
            // When the listed answers run out the prompt gets Cancel, so a form that asks too
            // often fails the count instead of looping. With {IDOK, IDOK} the first OK leaves the
            // box in place and the second removes it.
            int a = asked < c.answers.size() ? c.answers[asked] : IDCANCEL;
            if (++asked == c.answers.size() && a == IDOK) kivo::boards::Machine::instance().unplug("box");
            return kivo::gui::DialogAnswer{true, a, {}};
        });
        auto* form = new TinstallForm(nullptr, {"drvsetup"});
        form->AfterConstruction();
        Install_IniSection* s = form->iniFile()->currentSection();
        ASSERT_EQ(301, s->productId());
        unplug = s->unplugMessage();
        ASSERT_NE(unplug, s->plugMessage());
        ASSERT_TRUE(s->isHardwarePresent());
        // The product is present through work.inf, but the current INF is the loader's, which
        // matches no device, so the label shows zeros.
        ASSERT_NE(std::string::npos, form->hwVidPidText->Caption().find("0000, 0000")) << form->hwVidPidText->Caption();
        {
            // The click handler may sleep on this thread, so the clock has to move while it runs;
            // nothing else would wake it.
            RunningClock clock;
            gt::click("installForm/installButton");
        }
        EXPECT_EQ(c.answers.size(), asked);
        if (!c.runs) {
            EXPECT_EQ(nullptr, form->currentThread());
            EXPECT_EQ(s->oemProductName() + " Checking...", form->statusBar->Panels()->Items(1)->Text());
            EXPECT_EQ(std::vector<std::string>{unplug}, boxes);
        } else {
            ASSERT_NE(nullptr, form->currentThread());
            // The run waits for the loader, which never comes: its plug prompt is cancelled.
            gt::whenModal("installCompleteForm", [](TObject*) { gt::click("installCompleteForm/okButton"); });
            EXPECT_TRUE(pumpUntil([&] { return form->closeRequested(); }));
            EXPECT_EQ("Complete with error", form->statusBar->Panels()->Items(1)->Text());
            // Two unplug prompts and then the run's plug prompt, so index 2 is the last.
            ASSERT_EQ(3u, boxes.size());
            EXPECT_EQ(s->plugMessage(), boxes[2]);
        }
        delete form;
    }
}

TEST_F(LoaderBoxWindowTest, AutomaticInstallPromptsToUnplugOnceThenInstallsWhenTheBoxIsGone) {
    auto* form = new TinstallForm(nullptr, {"drvsetup", "301", "1"});
    form->AfterConstruction();
    Install_IniSection* s = form->iniFile()->currentSection();
    uint64_t start = kivo::win::clockNowMs();
    pumpUntil([&] { return kivo::win::clockNowMs() > start + 3000; });
    // The fixture's responder says OK but leaves the box in place. The manual install would ask
    // again; the automatic one keeps waiting in silence.
    EXPECT_EQ(std::vector<std::string>{s->unplugMessage()}, boxes) << "one prompt over several ticks";
    EXPECT_EQ(nullptr, form->currentThread());
    // Installed before the unplug, because the run starts once the box is gone and its plug prompt
    // needs Cancel to end the wait for the loader.
    gt::setDialogResponder([&](const kivo::gui::DialogRequest& r) {
        boxes.push_back(r.text);
        return kivo::gui::DialogAnswer{true, IDCANCEL, {}};
    });
    ASSERT_TRUE(kivo::boards::Machine::instance().unplug("box"));
    EXPECT_TRUE(pumpUntil([&] { return form->closeRequested(); }));
    EXPECT_EQ("Complete with error", form->statusBar->Panels()->Items(1)->Text()) << "the run's plug prompt cancelled";
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(s->plugMessage(), boxes[1]);
    delete form;
}

TEST_F(InstallWindowTest, CtrlShiftSOpensTheGeneratorAndOtherKeysDoNot) {
    language("[ZLW381_Drv]\nbEnableType=1\n");
    auto* form = new TinstallForm(nullptr, {"drvsetup"});
    form->AfterConstruction();
    form->Show();
    int opened = 0;
    struct Press {
        WORD key;
        TShiftState shift;
        int opens;
    } presses[] = {{'S', ssCtrl, 0}, {'S', ssShift, 0}, {'D', TShiftState(ssCtrl | ssShift), 0},
                   {'S', TShiftState(ssCtrl | ssShift), 1}};
    for (const Press& p : presses) {
        // The hook counts the opening and sets a modal result, without which the generator's modal
        // loop would not return to the test.
        gt::whenModal("iniGenForm", [&](TObject* f) {
            ++opened;
            static_cast<TForm*>(f)->setModalResult(mrCancel);
        });
        // Key preview: the window sees the key whichever of its controls has the focus.
        gt::key("installForm/exitButton", p.key, p.shift);
        gt::pump();
        EXPECT_EQ(p.opens, opened) << static_cast<char>(p.key) << " " << static_cast<int>(p.shift);
        opened = 0;
        // Removes a hook that did not fire; left over from a press that opens nothing, it could
        // count for the next one.
        gt::reset();
    }
    delete form;
}

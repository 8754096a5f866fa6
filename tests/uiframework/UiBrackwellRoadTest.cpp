// The controller and the forms manager in a real viewer-class program on the real engine and the
// simulated board 800, driven as a person would with kivoguictl and kivoboardctl: the board pulled
// out while recording, a reservation due while the user records, and automatic play at start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngineDriver.h"
#include "HwEncoderFixture.h"
#include "IChannelProp.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "EngineCodes.h"
#include "ReservationTools.h"
#include "TunerCom.h"
#include "UiMessages.h"
#include "UiTestHost.h"
#include "com/runtime.h"
#include "gui/sysutils.h"
#include "kivotest/TestEnv.h"
#include "win/process.h"

namespace {

using graphtest::probeEntry;

class ViewerProcess {
  public:
    ViewerProcess(const std::string& log, const std::vector<std::string>& arguments = {}) : log_(log) {
        std::vector<std::string> line{kivo::test::testProgram("ui_viewer_host")};
        line.insert(line.end(), arguments.begin(), arguments.end());
        const std::string command = kivo::win::joinCommandLine(line);
        std::vector<char> text(command.begin(), command.end());
        text.push_back('\0');
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &child_) != 0;
    }
    ~ViewerProcess() {
        if (!started_) return;
        if (WaitForSingleObject(child_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(child_.hProcess, 9);
        CloseHandle(child_.hProcess);
        CloseHandle(child_.hThread);
    }
    bool started() const { return started_; }
    std::string pid() const { return std::to_string(child_.dwProcessId); }
    std::string log() const { return kivo::test::readFile(log_); }
    bool waitLog(const std::string& text, int ms = 60000) const {
        return uitest::pumpUntil([&] { return log().find(text) != std::string::npos; }, ms);
    }
    // The exit code once it ended within `ms`, else -1.
    int waitExit(int ms = 60000) {
        if (WaitForSingleObject(child_.hProcess, static_cast<DWORD>(ms)) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(child_.hProcess, &code);
        return static_cast<int>(code);
    }
    int guictl(const std::string& arguments, std::string* out = nullptr) const {
        return kivo::test::runCommand(kivo::test::binDir() + "/kivoguictl " + pid() + " " + arguments, out);
    }

  private:
    std::string log_;
    bool started_ = false;
    PROCESS_INFORMATION child_{};
};

class ViewerRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(tunerCom_selectHardware(800, 0));
        prop_ = tunerCom_getKivoProp();
        folder_ = kivo::test::freshDir("viewer");
        prop_->getRecordFileNameSetting()->setValue((folder_ + "/Rec.mpg").c_str());
        prop_->getPauseFileNameSetting()->setValue((folder_ + "/Pause.tsf").c_str());
        prop_->setParam(KIVOPARAM_TIME_SHIFT_ON_OFF, 0);
        prop_->setParam(KIVOPARAM_SCAN_CH_OK, 1);
        prop_->getOutputTypeSetting()->selectKey(5);
        prop_->getAutoPlaySetting()->setValue(0);
        tunerCom_getVideoProp()->getVideoSourceSetting()->selectKey(VIDEO_SOURCE_TV);
        tunerCom_getTunerSysManager()->setTunerSource(TUNER_SOURCE_AIR);
        IChannelProp* table = tunerCom_getChannelProp(-1);
        ASSERT_NE(table, nullptr);
        // The air sends channel 2 at 55.25 MHz.
        for (int ch = table->getMinChannel(); ch < table->getMaxChannel() && channel_ < 0; ++ch)
            if (table->getChannelFreq(ch) == 55250000) channel_ = ch;
        ASSERT_GE(channel_, 0);
        table->setCurrentChannel(channel_);
        tunerCom_setGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME, 0);
        ASSERT_TRUE(kivo::enginerun::EngineDriver::registerTimeShiftServers());
        ASSERT_TRUE(kivo::enginerun::EngineDriver::chooseProgramStreamDecoders());
        setenv("KIVO_GUI_DRIVER", "1", 1);
        log_ = folder_ + "/viewer.log";
        setenv("UI_HOST_LOG", log_.c_str(), 1);
    }
    // What the child reads at start comes from the registry.
    void store() { ASSERT_TRUE(tunerCom_saveHardwareProp(-1, -1, 1)); }
    double durationOf(const std::string& file) {
        return std::atof(probeEntry(file, "format=duration").c_str());
    }
    std::string storedRecordFile() {
        std::string out;
        kivo::test::runCommand(kivo::test::testProgram("ui_viewer_host") + " print", &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    IKivoProp* prop_ = nullptr;
    std::string folder_;
    std::string log_;
    int channel_ = -1;
};

// The engine reports a device it lost in the middle of a recording (a capture error abort) as
// NOTIFY_DEVICE_ERROR with 1234; the notice is posted here as the engine's worker posts it.
TEST_F(ViewerRoad, DeviceLostWhileRecordingEndsTheProgramNormallyWithAnErrorCode) {
    tunerCom_setGlobalParameter(GLOBAL_PARAM_AUTO_RECORD_FILE_NAME, 1);
    store();
    ViewerProcess viewer(log_);
    ASSERT_TRUE(viewer.started());
    ASSERT_TRUE(viewer.waitLog("state 6796")) << viewer.log();
    ASSERT_EQ(viewer.guictl("click MainForm/RecordButton"), 0);
    ASSERT_TRUE(viewer.waitLog("state 6795")) << viewer.log();
    Sleep(3000);
    HWND window = FindWindowA(nullptr, "KivoViewerHost");
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_ENGINE_NOTIFY, NOTIFY_DEVICE_ERROR, NOTIFY_DEVICE_GONE_VALUE);
    const int code = viewer.waitExit();
    const std::string log = viewer.log();
    EXPECT_EQ(code, 1) << log;
    EXPECT_NE(log.find("cmd 2 3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("box Abnormal Stop|Abnormal Stop! Please check power or USB connection. "),
              std::string::npos)
        << log;
    // The engine was closed: the automatic name the recording took is stored, and the file is whole.
    const std::string recorded = storedRecordFile();
    EXPECT_NE(recorded, folder_ + "/Rec.mpg");
    EXPECT_EQ(kivo::vcl::ExtractFileExt(recorded), ".mpg");
    EXPECT_GT(durationOf(recorded), 2.0) << recorded << "\n" << log;
}

}  // namespace

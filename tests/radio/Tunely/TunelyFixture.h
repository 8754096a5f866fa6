// A machine for one test of the player's units: a board set, the application object, COM and the trace.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Movie.h"
#include "kivotest/TestEnv.h"
#include "TunelyApp.h"
#include "boards/Machine.h"

namespace tunely_test {

class TunelyFixture : public ::testing::Test {
  protected:
    virtual std::string boardsText() const { return "[main]\nkind=602\n"; }
    void SetUp() override {
        kivo::boards::testing::useBoards(boardsText());
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        TunelyTraceInit(nullptr);
        app = std::make_unique<CTunelyApp>();
    }
    void TearDown() override {
        app.reset();
        TraceUninit();
        CoUninitialize();
    }
    // Fills the tables, loads the settings and selects the stored (or first) device.
    void selectDevice() {
        ASSERT_GT(app->EnumVideoDevices(), 0);
        app->EnumAudioDevices();
        app->LoadSettings();
        std::wstring path = app->m_szDeviceName;
        app->SelectDevice(path);
        ASSERT_NE(nullptr, app->m_pMovie);
    }
    // The separate audio device of the selected device, as the player window finds it.
    IMoniker* audioMoniker(bool* em2800) {
        *em2800 = false;
        IMoniker* m = nullptr;
        if (app->m_bHasAudioDevice) {
            m = app->GetDeviceInfoAud().pIMoniker;
            m->AddRef();
        } else if (app->GetDeviceInfo().eDeviceType == DEVICE_TYPE_EM2820) {
            app->FindSiblingAudioDevice(&m);
            *em2800 = true;
        }
        return m;
    }
    std::shared_ptr<kivo::boards::Board> board(const char* name = "main") {
        return kivo::boards::Machine::instance().board(name);
    }
    std::unique_ptr<CTunelyApp> app;
};

}  // namespace tunely_test

// A machine for one test of the player's units: a board set, the application object, COM and the trace.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>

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

// Listens at a volume until the renderer has written two seconds of sound to KIVO_AUDIO_OUT.
inline std::string listenToStation(CMovie* movie, int volume, DWORD hz, const std::string& name) {
    const std::string file = kivo::test::freshDir("out") + "/" + name;
    setenv("KIVO_AUDIO_OUT", file.c_str(), 1);
    EXPECT_TRUE(movie->BuildPreviewGraph(nullptr));
    unsetenv("KIVO_AUDIO_OUT");
    movie->SetInputType(2);
    EXPECT_TRUE(movie->SetVolume(volume));
    EXPECT_TRUE(movie->SetFrequency(hz));
    EXPECT_TRUE(movie->Run());
    // 44100 Hz stereo 16-bit: a second is 176400 bytes; waits for the data, however long it takes.
    for (;;) {
        struct stat st {};
        if (stat(file.c_str(), &st) == 0 && st.st_size > 44 + 2 * 176400) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    movie->CloseMovie();
    return file;
}

// The RMS level in dB of one channel (1 or 2) of a WAV file.
inline double channelRmsDb(const std::string& path, int channel) {
    std::string out;
    kivo::test::runCommand("ffmpeg -nostdin -v info -i '" + path + "' -af astats -f null - 2>&1", &out);
    const std::string head = "Channel: " + std::to_string(channel);
    size_t at = out.find(head);
    if (at == std::string::npos) return NAN;
    at = out.find("RMS level dB:", at);
    if (at == std::string::npos) return NAN;
    const std::string value = out.substr(at + 13, out.find('\n', at) - at - 13);
    return value.find("-inf") != std::string::npos ? -INFINITY : std::atof(value.c_str());
}

// Listens again on the application's selected device.
inline std::string listenOnDevice(CTunelyApp& app, DWORD hz, const std::string& name) {
    app.m_pMovie->CloseMovie();
    app.m_pMovie->OpenCaptureDevice(app.GetDeviceInfo().pIMoniker, nullptr, false);
    return listenToStation(app.m_pMovie, 100, hz, name);
}

// The station heard plain, at volume -20 with balance 100 (left silent, right 20 dB down), and back at 0.
inline void expectVolumeAndBalanceHeard(const std::string& plain, const std::string& shaped,
                                        const std::string& back) {
    const double right = channelRmsDb(plain, 2);
    ASSERT_GT(right, -40.0) << "the station's tone is missing";
    EXPECT_TRUE(std::isinf(channelRmsDb(shaped, 1))) << channelRmsDb(shaped, 1);
    EXPECT_NEAR(-20.0, channelRmsDb(shaped, 2) - right, 0.3);
    EXPECT_NEAR(channelRmsDb(plain, 1), channelRmsDb(back, 1), 0.1);
    EXPECT_NEAR(right, channelRmsDb(back, 2), 0.1);
}

}  // namespace tunely_test

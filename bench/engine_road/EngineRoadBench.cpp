// Whole-program timings of the engine on the simulated board 800, driven as the viewer drives it.
//
// 1. Start of a preview, by phase: post -> worker took the command (started callback) -> command
//    completed (graph built and running) -> first picture at the renderer. Without time shift the
//    goal is at most 1 s in all; with time shift the difference of the two totals is the lead time
//    that the media control waits behind the live edge, shown apart.
// 2. CPU share of one core over 30 s of a 6 Mbit/s time-shift preview with recording, less what the
//    simulated board costs alone (its encoder writing the same 30 s, measured in the same run),
//    against `ffmpeg -re` copying and decoding the same stream. The ratio is the figure.
//
// Usage: bench_engine_road [seconds]   (default 30; the engine needs a fresh registry of its own)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCodes.h"
#include "EngineDriver.h"
#include "EngineRecords.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "TunerCom.h"
#include "boards/Encoding.h"
#include "boards/Machine.h"
#include "boards/air/HardwareEncoder.h"
#include "dshow/videorenderer.h"
#include "win/files.h"
#include "win/module.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using kivo::enginerun::EngineDriver;

std::atomic<long long> g_firstFrameNs{0};

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct StartPhases {
    double taken = 0, completed = 0, firstPicture = 0;
    bool ok = false;
};

StartPhases startPreview(EngineDriver& driver, CmdParamRecord* record) {
    StartPhases p;
    g_firstFrameNs = 0;
    const auto t0 = Clock::now();
    if (!driver.post(CMD_START_PREVIEW, reinterpret_cast<intptr_t>(record))) return p;
    Clock::time_point taken{}, completed{};
    driver.pumpUntil(
        [&] {
            if (taken == Clock::time_point{} && driver.lastAnswer().started) taken = Clock::now();
            if (completed == Clock::time_point{} && driver.lastAnswer().completed) completed = Clock::now();
            return completed != Clock::time_point{} && g_firstFrameNs != 0;
        },
        20000);
    if (completed == Clock::time_point{} || g_firstFrameNs == 0 || driver.lastAnswer().result != RESULT_OK)
        return p;
    const Clock::time_point frame{std::chrono::nanoseconds(g_firstFrameNs.load())};
    p.taken = ms(t0, taken);
    p.completed = ms(t0, completed);
    p.firstPicture = ms(t0, frame);
    p.ok = true;
    return p;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void reportStarts(EngineDriver& driver, CmdParamRecord* record, bool timeShift, int runs) {
    tunerCom_getKivoProp()->setParam(KIVOPARAM_TIME_SHIFT_ON_OFF, timeShift ? 1 : 0);
    std::vector<double> taken, completed, picture;
    for (int i = 0; i < runs; ++i) {
        const StartPhases p = startPreview(driver, record);
        const int result = driver.lastAnswer().result;
        const int state = driver.states().back();
        driver.send(CMD_STOP);
        if (!p.ok) {
            std::printf("  preview start %d (time shift %s): no picture (result %d, state %d)\n", i,
                        timeShift ? "on" : "off", result, state);
            continue;
        }
        taken.push_back(p.taken);
        completed.push_back(p.completed);
        picture.push_back(p.firstPicture);
    }
    std::printf(
        "  time shift %-3s  taken %7.1f ms  built and running %7.1f ms  first picture %7.1f ms  (%zu runs)\n",
        timeShift ? "on" : "off", median(taken), median(completed), median(picture), picture.size());
}

// A child's CPU seconds (user + system) and exit status.
double runChild(const std::vector<std::string>& args, int* status) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        *status = 127;
        return 0;
    }
    rusage u{};
    wait4(pid, status, 0, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    int hardware = 0, sub = 0;
    tunerCom_getSelectHardwareId(&hardware, &sub);
    if (!tunerCom_selectHardware(hardware, sub)) return 1;
    IKivoProp* prop = tunerCom_getKivoProp();
    prop->getOutputTypeSetting()->selectKey(5);
    tunerCom_getVideoProp()->getVideoSourceSetting()->selectKey(VIDEO_SOURCE_TV);
    tunerCom_getTunerSysManager()->setTunerSource(TUNER_SOURCE_AIR);
    if (ISettingData* rate = prop->getVideoBitRateSetting(5)) rate->selectKey(2400);  // 6 Mbit/s
    kivo::dshow::setVideoFrameSink([](const kivo::dshow::VideoFrame&) {
        long long zero = 0;
        g_firstFrameNs.compare_exchange_strong(zero, Clock::now().time_since_epoch().count());
    });

    EngineDriver driver;
    EngineDriver::registerTimeShiftServers();
    if (!EngineDriver::chooseProgramStreamDecoders())
        std::fprintf(stderr, "no program-stream splitter found\n");
    if (!driver.start() || driver.states().back() != STATUS_HW_NORMAL) {
        std::fprintf(stderr, "the engine found no board\n");
        return 1;
    }
    CmdParamRecord preview = driver.tvPreview();

    std::printf("Preview start, medians (goal without time shift: first picture within 1000 ms)\n");
    reportStarts(driver, &preview, false, 5);
    reportStarts(driver, &preview, true, 3);

    std::printf("\nCPU over %d s of a 6 Mbit/s time-shift preview with recording\n", seconds);
    prop->setParam(KIVOPARAM_TIME_SHIFT_ON_OFF, 1);
    const double before = cpuSeconds(RUSAGE_SELF);
    const auto a = driver.send(CMD_START_PREVIEW_RECORD, reinterpret_cast<intptr_t>(&preview));
    if (a.result != RESULT_OK || driver.states().back() != STATUS_HW_PLAY_RECORD) {
        std::printf("  the preview with recording did not start (result %d)\n", a.result);
        return 1;
    }
    const auto t0 = Clock::now();
    driver.pumpFor(seconds * 1000);
    const double engine = cpuSeconds(RUSAGE_SELF) - before;
    const double wall = ms(t0, Clock::now()) / 1000.0;
    driver.send(CMD_STOP);
    driver.close();

    // The board alone: its encoder producing the same length of stream, unpaced, in this process.
    const std::string stream =
        kivo::win::toHostPath(prop->getRecordFileNameSetting()->getValue()) + ".board.mpg";
    auto board = kivo::boards::Machine::instance().board("main");
    const double boardBefore = cpuSeconds(RUSAGE_SELF);
    std::string error;
    kivo::boards::Reception reception;
    if (!board || !kivo::boards::writeEncodedFile(kivo::boards::boardEncoderSettings(*board), reception,
                                                  seconds, stream, &error)) {
        std::printf("  the board's stream could not be written: %s\n", error.c_str());
        return 1;
    }
    const double boardAlone = cpuSeconds(RUSAGE_SELF) - boardBefore;

    int status = 0;
    const double ffmpeg =
        runChild({"ffmpeg", "-v",   "error", "-y",  "-re",  "-i",   stream, "-map",
                  "0:v",    "-map", "0:a",   "-c",  "copy", "-f",   "mpeg", stream + ".copy.mpg",
                  "-map",   "0:v",  "-map",  "0:a", "-f",   "null", "-"},
                 &status);
    std::printf("  engine process %.2f s CPU in %.1f s (%.1f %% of a core)\n", engine, wall,
                100 * engine / wall);
    std::printf("  the board alone %.2f s CPU for the same stream\n", boardAlone);
    std::printf("  ffmpeg -re copy and decode %.2f s CPU (exit %d)\n", ffmpeg,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (ffmpeg > 0)
        std::printf("  ratio (engine less board) / ffmpeg: %.2f\n", (engine - boardAlone) / ffmpeg);
    return 0;
}

// Whole-program timing of the viewer's start to its first picture with auto play, by phase (exec,
// main window mapped, the engine's idle state 6796, the renderer's first frame), beside
// the engine alone (initRdx418Dll and CMD_START_PREVIEW to the first frame) plus a bare Qt window of
// 620 x 160 mapped, same run. The goal is the viewer's first frame within 1 s of exec.
//
// Usage: bench_viewer_start [runs]   (default 5; makes its own registry, drives and runtime folder)
// Each measurement is a child process of this program (BENCH_VIEWER_CHILD=viewer, engine or qt; the
// viewer auto plays only when started without arguments) that prints "phase <name> <ns>" lines on
// the monotonic clock, which the parent reads against its exec time.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EngineCodes.h"
#include "EngineDriver.h"
#include "IKivoProp.h"
#include "SkinLoader.h"
#include "Tkel471BForm.h"
#include "TunerCom.h"
#include "UiBrackwell.h"
#include "UiStateImpl.h"
#include "UiStrings.h"
#include "ViewerFormsHost.h"
#include "dshow/videorenderer.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void phase(const char* name) {
    std::printf("phase %s %lld\n", name, nowNs());
    std::fflush(stdout);
}

// The first frame the renderer shows, in either program. The hook is the renderer's one and, put
// first, takes the place of the GUI layer's painting: both programs are timed to the same point.
std::atomic<bool> g_frame{false};
void watchFrames() {
    kivo::dshow::setVideoFrameSink([](const kivo::dshow::VideoFrame&) { g_frame = true; });
}

int runViewer() {
    phase("main");
    watchFrames();
    registerUiFrameworkStrings();
    registerViewerFormsHost();
    Application->Initialize();
    Application->setTitle(loadApplicationTitle());
    Tkel471BForm* form = nullptr;
    Application->CreateForm(&form);
    form->Show();
    bool mapped = false, idle = false;
    const long long limit = nowNs() + 30000000000LL;
    while (nowNs() < limit) {
        Application->ProcessMessages();
        if (!mapped && IsWindowVisible(form->Handle())) mapped = true, phase("mapped");
        const int state = form->controller() ? form->controller()->getStateImpl()->getStateCode() : 0;
        if (!idle && (state == 6796 || state == 6792)) idle = true, phase("idle");
        if (idle && g_frame) {
            phase("frame");
            break;
        }
        usleep(500);
    }
    delete form;
    registerUiFormsHost(nullptr);
    kivo::dshow::setVideoFrameSink({});
    return 0;
}

int runEngine() {
    phase("main");
    watchFrames();
    kivo::enginerun::EngineDriver driver;
    if (!driver.start()) return 1;
    phase("idle");
    CmdParamRecord record = driver.tvPreview();
    driver.post(CMD_START_PREVIEW, reinterpret_cast<intptr_t>(&record));
    if (driver.pumpUntil([] { return g_frame.load(); }, 60000)) phase("frame");
    driver.send(CMD_STOP, 0);
    kivo::dshow::setVideoFrameSink({});
    return 0;
}

int runQt(int argc, char** argv) {
    phase("main");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(620, 160);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        app.processEvents(QEventLoop::AllEvents, 1);
    phase("mapped");
    return 0;
}

// One child run: its phases in ms after the exec.
std::map<std::string, double> measure(const std::string& self, const char* mode) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {self.c_str(), nullptr};
    setenv("BENCH_VIEWER_CHILD", mode, 1);
    pid_t pid = 0;
    const long long exec = nowNs();
    posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    unsetenv("BENCH_VIEWER_CHILD");
    std::map<std::string, double> phases;
    char name[32];
    long long at = 0;
    for (size_t pos = 0; (pos = text.find("phase ", pos)) != std::string::npos; ++pos)
        if (std::sscanf(text.c_str() + pos, "phase %31s %lld", name, &at) == 2)
            phases[name] = (at - exec) / 1e6;
    return phases;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A private machine for this run: its folders in the environment before the store is attached,
// so the program starts itself again once they are set.
void enterPrivateMachine(char** argv) {
    if (std::getenv("BENCH_VIEWER_MACHINE")) return;
    const std::string base = fs::temp_directory_path() / ("kivo-bench-viewer-" + std::to_string(getpid()));
    fs::create_directories(base + "/run");
    fs::create_directories(base + "/drive_c");
    fs::permissions(base + "/run", fs::perms::owner_all);
    setenv("BENCH_VIEWER_MACHINE", base.c_str(), 1);
    setenv("KIVO_REGISTRY", (base + "/registry.db").c_str(), 1);
    setenv("KIVO_DRIVE_C", (base + "/drive_c").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KIVO_DEBUG_OUTPUT", "", 1);
    execv("/proc/self/exe", argv);
}

// The store as after the first run, with auto play; the decoders chosen as the installer leaves them.
void prepareMachine(const std::string& self) {
    // The viewer reads its skin beside the program: this program's folder gets the build's.
    const fs::path folder = fs::path(self).parent_path();
    for (const char* item : {"Skin", "videoWin.bmp", "QvApLogo.bmp"})
        if (!fs::exists(folder / item)) fs::create_symlink(fs::path(KIVO_BIN_DIR) / item, folder / item);
    std::system(("'" + std::string(KIVO_BIN_DIR) + "/kivo-viewer-setup'").c_str());
    int hardware = 0, sub = 0;
    tunerCom_getSelectHardwareId(&hardware, &sub);
    tunerCom_selectHardware(hardware, sub);
    IKivoProp* kivo = tunerCom_getKivoProp();
    kivo->setParam(KIVOPARAM_PREFS_DESK_CONFIG, 1);
    kivo->setParam(KIVOPARAM_SCAN_CH_OK, 1);
    kivo->getAutoPlaySetting()->setValue(1);
    tunerCom_saveHardwareProp(-1, -1, 1);
}

}  // namespace

int main(int argc, char** argv) {
    const char* child = std::getenv("BENCH_VIEWER_CHILD");
    const std::string mode = child ? child : "";
    if (mode == "viewer") return runViewer();
    if (mode == "engine") return runEngine();
    if (mode == "qt") return runQt(argc, argv);
    enterPrivateMachine(argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string self = fs::canonical("/proc/self/exe");
    prepareMachine(self);
    std::map<std::string, std::vector<double>> viewer, engine, qt;
    for (int i = 0; i < runs; ++i) {
        for (auto& [k, v] : measure(self, "viewer")) viewer[k].push_back(v);
        for (auto& [k, v] : measure(self, "engine")) engine[k].push_back(v);
        for (auto& [k, v] : measure(self, "qt")) qt[k].push_back(v);
    }
    std::printf("viewer start to first picture, median of %d runs (ms after exec; -1: not seen):\n", runs);
    for (const char* p : {"main", "mapped", "idle", "frame"})
        std::printf("  %-7s %8.1f\n", p, median(viewer[p]));
    const double engineFrame = median(engine["frame"]), qtMapped = median(qt["mapped"]);
    std::printf("engine alone to its first frame %.1f ms, bare Qt window mapped %.1f ms\n", engineFrame,
                qtMapped);
    const double frame = median(viewer["frame"]);
    if (frame < 0 || engineFrame < 0 || qtMapped < 0) {
        std::printf("no ratio: a first frame or a mapped window was not seen\n");
        return 1;
    }
    std::printf("ratio viewer / (engine + Qt) = %.2f; goal: first frame within 1000 ms (%s)\n",
                frame / (engineFrame + qtMapped), frame <= 1000 ? "met" : "missed");
    return 0;
}

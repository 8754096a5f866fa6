// Whole-program timing of the viewer's start to its first picture with auto play, by phase (exec,
// main window mapped, the engine's idle state 6796, the renderer's first frame), beside
// the engine alone (initRdx418Dll and CMD_START_PREVIEW to the first frame) plus a bare Qt window of
// 620 x 160 mapped, same run. The goal is the viewer's first frame within 1 s of exec.
//
// Usage: bench_viewer_start [runs]   (default 5; makes its own registry, drives and runtime folder)
// Each measurement is a child process of this program (BENCH_VIEWER_CHILD=viewer, engine or qt; the
// viewer auto plays only when started without arguments) that prints "phase <name> <ns>" lines on
// the monotonic clock, which the parent reads against its exec time.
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

#include "BenchMachine.h"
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

namespace fs = std::filesystem;

namespace {

using namespace benchviewer;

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
    long long exec = 0;
    const std::string text = runChild(self, mode, &exec);
    std::map<std::string, double> phases;
    char name[32];
    long long at = 0;
    for (size_t pos = 0; (pos = text.find("phase ", pos)) != std::string::npos; ++pos)
        if (std::sscanf(text.c_str() + pos, "phase %31s %lld", name, &at) == 2)
            phases[name] = (at - exec) / 1e6;
    return phases;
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
    prepareMachine(self, [](IKivoProp* kivo) { kivo->getAutoPlaySetting()->setValue(1); });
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

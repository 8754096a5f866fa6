// What the viewer's benchmarks share: the monotonic clock, medians, a private machine set up as the
// installer and the first run leave it, and a child run of the benchmark itself.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "IKivoProp.h"
#include "TunerCom.h"

extern char** environ;

namespace benchviewer {

namespace fs = std::filesystem;

inline long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A private machine for this run: its folders in the environment before the store is attached,
// so the program starts itself again once they are set.
inline void enterPrivateMachine(char** argv) {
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

// The store as after the first run; the decoders chosen as the installer leaves them. `configure`
// changes the store before it is saved.
template <class Configure>
void prepareMachine(const std::string& self, Configure configure) {
    // The viewer reads its skin and its dialogs' pictures beside the program: this program's folder
    // gets the build's.
    const fs::path folder = fs::path(self).parent_path();
    for (const char* item : {"Skin", "Dialogs", "videoWin.bmp", "QvApLogo.bmp"})
        if (!fs::exists(folder / item) && fs::exists(fs::path(KIVO_BIN_DIR) / item))
            fs::create_symlink(fs::path(KIVO_BIN_DIR) / item, folder / item);
    std::system(("'" + std::string(KIVO_BIN_DIR) + "/kivo-viewer-setup'").c_str());
    int hardware = 0, sub = 0;
    tunerCom_getSelectHardwareId(&hardware, &sub);
    tunerCom_selectHardware(hardware, sub);
    IKivoProp* kivo = tunerCom_getKivoProp();
    kivo->setParam(KIVOPARAM_PREFS_DESK_CONFIG, 1);
    kivo->setParam(KIVOPARAM_SCAN_CH_OK, 1);
    configure(kivo);
    tunerCom_saveHardwareProp(-1, -1, 1);
}

// Runs this program again with BENCH_VIEWER_CHILD=mode and returns what it printed; *exec gets the
// monotonic time just before the spawn.
inline std::string runChild(const std::string& self, const char* mode, long long* exec = nullptr) {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {self.c_str(), nullptr};
    setenv("BENCH_VIEWER_CHILD", mode, 1);
    pid_t pid = 0;
    if (exec) *exec = nowNs();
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
    return text;
}

}  // namespace benchviewer

// Whole-program timing of the tray scheduler on the real clock: for each run a program folder with
// traywatch, the stand-in launcher and viewer, and one reservation a little ahead; then how late,
// after the reservation's start, the viewer received the start message (1170) and saw the first
// recorded data, beside how late a plain sleep to the same instant woke in this process, same run.
// The goal is 1170 within one tick (1 s) of the start.
//
// Usage: bench_scheduler_tray [runs] [lead seconds]   (default 5 runs, 40 s lead; needs ffmpeg's
// libraries and the simulated board only, and makes its own registry and folders)
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ReservationItemMap.h"
#include "TrayReservation.h"
#include "gui/sysutils.h"

namespace fs = std::filesystem;

namespace {

struct Run {
    double sleepLateMs = -1, startLateMs = -1, firstDataLateMs = -1;
};

void copyProgram(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    chmod(to.c_str(), 0755);
}

std::map<std::string, std::string> readReport(const std::string& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const size_t blank = line.find(' ');
        values[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return values;
}

Run runOnce(const std::string& base, int index, double lead) {
    const std::string prog = base + "/run" + std::to_string(index) + "/";
    fs::create_directories(prog);
    copyProgram(std::string(KIVO_BIN_DIR) + "/traywatch", prog + "traywatch");
    copyProgram(std::string(KIVO_TEST_BIN_DIR) + "/sched_standin_launcher", prog + "kel471");
    copyProgram(std::string(KIVO_TEST_BIN_DIR) + "/sched_standin_viewer", prog + "kel471B");
    fs::create_directories(base + "/drive_c/KivoTray");

    const std::string file = "run" + std::to_string(index) + ".mpg";
    const ReservationUiItem item =
        channel4DvdReservation(1000 + index, kivo::vcl::Now() + lead / 86400.0, 30, file.c_str());
    std::ofstream(prog + RESERVATION_FILE_NAME, std::ios::binary) << formatReservationLine(&item) << "\r\n";
    // The start as a real-time instant: the local date-time's offset from now.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const double aheadNs = (item.startTime - kivo::vcl::Now()) * 86400e9;
    long long startNs = now.tv_sec * 1000000000LL + now.tv_nsec + static_cast<long long>(aheadNs);

    const pid_t tray = fork();
    if (tray == 0) {
        execl((prog + "traywatch").c_str(), "traywatch", static_cast<char*>(nullptr));
        _exit(127);
    }
    Run run;
    const timespec at{static_cast<time_t>(startNs / 1000000000LL), static_cast<long>(startNs % 1000000000LL)};
    clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
    timespec woke{};
    clock_gettime(CLOCK_REALTIME, &woke);
    run.sleepLateMs = ((woke.tv_sec * 1000000000LL + woke.tv_nsec) - startNs) / 1e6;
    int status = 0;
    waitpid(tray, &status, 0);
    // The viewer may still be closing the engine.
    std::map<std::string, std::string> report;
    for (int i = 0; i < 600; ++i) {
        report = readReport(prog + "viewer.txt");
        if (report.count("done") || report.count("error")) break;
        usleep(100000);
    }
    if (report.count("late_1170_ms")) run.startLateMs = std::atof(report["late_1170_ms"].c_str());
    if (report.count("late_first_data_ms"))
        run.firstDataLateMs = std::atof(report["late_first_data_ms"].c_str());
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    const double lead = argc > 2 ? std::atof(argv[2]) : 40;
    if (runs <= 0 || lead < 30) {
        std::fprintf(stderr, "usage: %s [runs] [lead seconds >= 30]\n", argv[0]);
        return 2;
    }
    char pattern[] = "/tmp/kivo-tray-bench-XXXXXX";
    const std::string base = mkdtemp(pattern);
    setenv("KIVO_REGISTRY", (base + "/registry.db").c_str(), 1);
    setenv("KIVO_DRIVE_C", (base + "/drive_c").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("KIVO_DEBUG_OUTPUT", "none", 1);
    // The copies find the build's libraries as the programs in bin/ do beside them.
    setenv("LD_LIBRARY_PATH", KIVO_BIN_DIR, 1);
    fs::create_directories(base + "/run");
    chmod((base + "/run").c_str(), 0700);

    std::printf("%-4s %14s %14s %18s\n", "run", "sleep late ms", "1170 late ms", "first data late ms");
    std::vector<double> sleeps, starts, data;
    for (int i = 0; i < runs; ++i) {
        const Run r = runOnce(base, i, lead);
        std::printf("%-4d %14.1f %14.1f %18.1f\n", i + 1, r.sleepLateMs, r.startLateMs, r.firstDataLateMs);
        std::fflush(stdout);
        sleeps.push_back(r.sleepLateMs);
        if (r.startLateMs >= 0) starts.push_back(r.startLateMs);
        if (r.firstDataLateMs >= 0) data.push_back(r.firstDataLateMs);
    }
    std::printf("%-4s %14.1f %14.1f %18.1f\n", "med", median(sleeps), median(starts), median(data));
    std::printf("goal: 1170 within one tick (1000 ms): %s\n",
                !starts.empty() && median(starts) <= 1000 ? "met" : "not met");
    fs::remove_all(base);
    return starts.size() == static_cast<size_t>(runs) ? 0 : 1;
}

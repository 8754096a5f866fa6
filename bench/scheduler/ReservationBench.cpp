// Schedule file timings: load, refresh and save of 1,000 mixed reservations against Python splitting the same
// file.
//
// 1. Median times of loading reservation.txt (read, parse, flags, overlaps), of refreshStates and of
//    save, over the rounds; markStates alone, which a check-box click in the editor runs.
// 2. Python's re.findall splitting the same file's lines into fields, timed in the same run; the
//    ratio load / Python is the figure.
//
// Usage: bench_scheduler [reservations] [rounds]   (defaults 1000 and 21; uses a registry of its own)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ReservationItemMap.h"
#include "ReservationTime.h"

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto a = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Modes, times and text lengths vary, so that flags, overlaps and line lengths are all exercised.
ReservationUiItem mixedReservation(int i) {
    static const int kModes[] = {RECORD_MODE_SPECIFY_DATE, RECORD_MODE_EVERY_DAY,  RECORD_MODE_WEEKLY_TUE,
                                 RECORD_MODE_MON_TO_FRI,   RECORD_MODE_WEEKLY_SUN, RECORD_MODE_MON_TO_SAT};
    ReservationUiItem item;
    item.id = 700000000 + i * 977;
    item.recordMode = kModes[i % 6];
    item.videoSource = VIDEO_SOURCE_TV;
    item.channelNo = i % 120;
    item.outputType = i % 2 ? OUTPUT_TYPE_MPEG2 : OUTPUT_TYPE_MPEG4_ASF;
    item.startTime = 60000.0 + (i % 300) + (i * 37 % 1440) / 1440.0;  // far ahead, so nothing expires
    item.stopTime = item.startTime + (15 + i % 120) / 1440.0;
    item.enabled = i % 5 != 0;
    item.mpeg2VideoBitRate = 2400;
    copyReservationText(item.recordPath, ("c:\\KivoRecord\\" + std::string(i % 200, 'r') + "\\").c_str());
    copyReservationText(item.programTitle,
                        ("Channel " + std::to_string(i) + std::string(i % 90, 't')).c_str());
    copyReservationText(item.titleCopy, item.programTitle);
    copyReservationText(item.fileName, (std::to_string(i) + ".mpg").c_str());
    return item;
}

double pythonSplitMs(const std::string& file, int rounds) {
    const std::string script = file + ".py";
    std::ofstream(script) << "import re,sys,time\n"
                             "data=open(sys.argv[1],'rb').read().decode('latin-1')\n"
                             "times=[]\n"
                             "for _ in range(int(sys.argv[2])):\n"
                             "    t=time.perf_counter()\n"
                             "    rows=[[f.strip() for f in re.findall(r'\"([^\"]*)\"',l)] "
                             "for l in data.split('\\r\\n') if l]\n"
                             "    times.append((time.perf_counter()-t)*1000)\n"
                             "    assert all(len(r)==40 for r in rows)\n"
                             "times.sort()\n"
                             "print(times[len(times)//2])\n";
    const std::string command = "python3 '" + script + "' '" + file + "' " + std::to_string(rounds);
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    double ms = -1;
    if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
    pclose(p);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
    char dirTemplate[] = "/tmp/kivo-bench-scheduler-XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) return 1;
    const std::string dir = dirTemplate;
    setenv("KIVO_REGISTRY", (dir + "/registry.db").c_str(), 1);
    setenv("KIVO_DEBUG_OUTPUT", "", 1);
    const std::string folder = dir + "/";

    {
        ReservationItemMap seed(folder.c_str());
        for (int i = 0; i < count; ++i) (*seed.getMap())[mixedReservation(i).id] = mixedReservation(i);
        if (!seed.save()) return 1;
    }
    const std::string file = folder + RESERVATION_FILE_NAME;
    std::printf("%d reservations, %ju bytes, median of %d rounds\n", count,
                static_cast<uintmax_t>(std::filesystem::file_size(file)), rounds);

    size_t loaded = 0;
    const double load = medianMs(rounds, [&] {
        ReservationItemMap map(folder.c_str());
        loaded = map.getMap()->size();
    });
    ReservationItemMap map(folder.c_str());
    const double refresh = medianMs(rounds, [&] { map.refreshStates(); });
    const double mark = medianMs(rounds, [&] { ReservationTime(map.getMap()).markStates(); });
    const double save = medianMs(rounds, [&] { map.save(); });
    const double python = pythonSplitMs(file, rounds);

    std::printf("  load (%zu kept)        %8.2f ms\n", loaded, load);
    std::printf("  refreshStates          %8.2f ms\n", refresh);
    std::printf("  markStates alone       %8.2f ms\n", mark);
    std::printf("  save                   %8.2f ms\n", save);
    std::printf("  python re.findall      %8.2f ms\n", python);
    if (python > 0) std::printf("  ratio load / python    %8.2f\n", load / python);
    std::filesystem::remove_all(dir);
    return 0;
}

// Test helper: saves a schedule of N reservations into a folder, over and over until killed, or once under a
// file-size limit.
//
//   reservation_saver <folder> loop <count>        prints "ready" after the first save, then saves forever
//   reservation_saver <folder> limit <count> <bytes>  saves once with files limited to <bytes>; prints
//   "saved=0|1"
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ReservationItemMap.h"

namespace {

void fill(ReservationItemMap* map, int count, long round) {
    const std::string title = "round " + std::to_string(round);
    for (int id = 1; id <= count; ++id) {
        ReservationUiItem item;
        item.id = id;
        item.recordMode = RECORD_MODE_EVERY_DAY;
        item.startTime = 40000.5 + id / 1440.0;
        item.stopTime = item.startTime + 0.01;
        item.enabled = 1;
        copyReservationText(item.programTitle, title.c_str());
        copyReservationText(item.recordPath, std::string(400, 'p').c_str());
        (*map->getMap())[id] = item;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[2];
    const int count = std::atoi(argv[3]);
    ReservationItemMap map(argv[1]);
    if (mode == "loop") {
        for (long round = 0;; ++round) {
            fill(&map, count, round);
            if (!map.save()) return 3;
            if (round == 0) {
                std::puts("ready");
                std::fflush(stdout);
            }
        }
    }
    if (mode == "limit" && argc >= 5) {
        // A file may not grow past the limit, as on a full disk; the write fails instead of the signal.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = std::strtoul(argv[4], nullptr, 10);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
        fill(&map, count, 1);
        std::printf("saved=%d\n", map.save() ? 1 : 0);
        return 0;
    }
    return 2;
}

// Test helper: takes a named mutex, tells the test through a marker file, then holds it.
//   win_sync_mutex_holder <name> <marker> hold     -- keeps it until killed
//   win_sync_mutex_holder <name> <marker> release  -- releases it once <marker>.go exists, then exits
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "win/clock.h"
#include "win/error.h"
#include "win/sync.h"

namespace {
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void writeMarker(const std::string& path, const char* text) {
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return;
    std::fputs(text, f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string marker = argv[2];
    HANDLE m = CreateMutexA(nullptr, TRUE, argv[1]);
    if (!m) return 3;
    // A created mutex is owned at once; one that exists elsewhere must be waited for.
    if (GetLastError() == ERROR_ALREADY_EXISTS && WaitForSingleObject(m, 60000) == WAIT_TIMEOUT) return 4;
    writeMarker(marker, "owned");
    if (std::strcmp(argv[3], "hold") == 0) {
        for (;;) Sleep(1000);
    }
    while (!exists(marker + ".go")) Sleep(5);
    if (!ReleaseMutex(m)) return 5;
    CloseHandle(m);
    return 0;
}

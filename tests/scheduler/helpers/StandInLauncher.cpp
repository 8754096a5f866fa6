// Stands in for the launcher in the tray's tests across processes: with any argument it starts the
// viewer beside it with "StartBySchedule", as the real launcher does, and ends.
#include <string>

#include "win/module.h"
#include "win/process.h"

int main(int argc, char**) {
    if (argc < 2) return 0;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string viewer = path;
    viewer = viewer.substr(0, viewer.find_last_of('/') + 1) + "kel471B.exe";
    const auto code = reinterpret_cast<intptr_t>(
        ShellExecuteA(nullptr, nullptr, viewer.c_str(), "StartBySchedule", nullptr, SW_SHOWNORMAL));
    return code > 32 ? 0 : 1;
}

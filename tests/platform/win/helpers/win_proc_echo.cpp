// A child for the process tests: reports its arguments, folder and one variable, then exits as told.
//
// Writes to the file named by KIVO_ECHO_OUT: "arg:<argument>" per argument after the first,
// "cwd:<folder>", "cmdline:<GetCommandLineA>", "env:<KIVO_ECHO_VAR's value>" and "fd:<n>" for
// each descriptor above 2 that it inherited. An argument
// "--exit=N" sets the exit code and "--sleep=MS" waits that long first.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/process.h"

int main(int argc, char** argv) {
    int code = 0;
    long sleepMs = 0;
    const char* out = std::getenv("KIVO_ECHO_OUT");
    FILE* f = out ? std::fopen(out, "w") : stdout;
    if (!f) return 99;
    for (int i = 1; i < argc; ++i) {
        std::fprintf(f, "arg:%s\n", argv[i]);
        if (std::strncmp(argv[i], "--exit=", 7) == 0) code = std::atoi(argv[i] + 7);
        if (std::strncmp(argv[i], "--sleep=", 8) == 0) sleepMs = std::atol(argv[i] + 8);
    }
    char cwd[PATH_MAX];
    std::fprintf(f, "cwd:%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    std::fprintf(f, "cmdline:%s\n", GetCommandLineA());
    const char* var = std::getenv("KIVO_ECHO_VAR");
    std::fprintf(f, "env:%s\n", var ? var : "(unset)");
    int self = f != stdout ? fileno(f) : -1;
    if (DIR* d = opendir("/proc/self/fd")) {
        int listing = dirfd(d);
        while (dirent* e = readdir(d)) {
            int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != listing && fd != self) std::fprintf(f, "fd:%d\n", fd);
        }
        closedir(d);
    }
    if (f != stdout) std::fclose(f);
    if (sleepMs > 0) usleep(static_cast<useconds_t>(sleepMs) * 1000);
    return code;
}

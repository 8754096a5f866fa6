// A second process for the profile tests: reads or writes one ini entry, optionally under a file-size limit.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/error.h"
#include "win/profile.h"

// usage: win_reg_ini_writer [limit <bytes>] write <file> <section> <key> <value>
//        win_reg_ini_writer many <file> <section> <key prefix> <count>
//        win_reg_ini_writer delkey <file> <section> <key> | delsection <file> <section>
//        win_reg_ini_writer get <file> <section> <key> <default> | int <file> <section> <key> <default>
// Exit status 0 on success, 1 on failure ("error <code>" on stdout), 2 on bad arguments.
int main(int argc, char** argv) {
    int i = 1;
    if (argc > 3 && std::strcmp(argv[1], "limit") == 0) {
        // Writes past the limit fail with EFBIG instead of killing the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlim_t limit = std::strtoull(argv[2], nullptr, 10);
        struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        i = 3;
    }
    if (argc - i < 3) return 2;
    std::string cmd = argv[i];
    const char* file = argv[i + 1];
    const char* section = argv[i + 2];
    int rest = argc - i - 3;
    char** args = argv + i + 3;
    BOOL ok = FALSE;
    if (cmd == "write" && rest == 2) {
        ok = WritePrivateProfileStringA(section, args[0], args[1], file);
    } else if (cmd == "many" && rest == 2) {
        // One write per key, so that two such writers of one file interleave.
        ok = TRUE;
        for (int n = 0; ok && n < std::atoi(args[1]); ++n) {
            std::string key = std::string(args[0]) + std::to_string(n);
            ok = WritePrivateProfileStringA(section, key.c_str(), std::to_string(n).c_str(), file);
        }
    } else if (cmd == "delkey" && rest == 1) {
        ok = WritePrivateProfileStringA(section, args[0], nullptr, file);
    } else if (cmd == "delsection" && rest == 0) {
        ok = WritePrivateProfileStringA(section, nullptr, nullptr, file);
    } else if (cmd == "get" && rest == 2) {
        char buf[4096];
        GetPrivateProfileStringA(section, args[0], args[1], buf, sizeof buf, file);
        std::printf("%s", buf);
        return 0;
    } else if (cmd == "int" && rest == 2) {
        std::printf("%d",
                    static_cast<int>(GetPrivateProfileIntA(section, args[0], std::atoi(args[1]), file)));
        return 0;
    } else {
        return 2;
    }
    if (!ok) {
        std::printf("error %u", static_cast<unsigned>(GetLastError()));
        return 1;
    }
    return 0;
}

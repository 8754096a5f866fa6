// A second process for the registry tests: writes, reads or deletes HKEY_LOCAL_MACHINE keys on command.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win/registry.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: win_reg_writer set <key> <name> <text> | many <key> <prefix> <count> |"
                 " get <key> <name> | delete <key>\n");
    return 2;
}

}  // namespace

// Exit status: 0 on success, 1 on a registry error (its code on stdout), 2 on bad arguments.
int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string cmd = argv[1];
    const char* key = argv[2];
    LSTATUS rc = ERROR_SUCCESS;
    if (cmd == "set" && argc == 5) {
        HKEY h = nullptr;
        rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
        if (rc == ERROR_SUCCESS) {
            rc = RegSetValueExA(h, argv[3], 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[4]),
                                static_cast<DWORD>(std::strlen(argv[4]) + 1));
            RegCloseKey(h);
        }
    } else if (cmd == "many" && argc == 5) {
        // One call per value, each its own transaction, so that two such writers interleave.
        int count = std::atoi(argv[4]);
        for (int i = 0; i < count && rc == ERROR_SUCCESS; ++i) {
            HKEY h = nullptr;
            rc =
                RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
            if (rc != ERROR_SUCCESS) break;
            std::string name = std::string(argv[3]) + std::to_string(i);
            DWORD v = static_cast<DWORD>(i);
            rc = RegSetValueExA(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
            RegCloseKey(h);
        }
    } else if (cmd == "get" && argc == 4) {
        HKEY h = nullptr;
        rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h);
        if (rc == ERROR_SUCCESS) {
            char buf[1024] = {};
            DWORD size = sizeof buf - 1;
            rc = RegQueryValueExA(h, argv[3], nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
            if (rc == ERROR_SUCCESS) std::printf("%s", buf);
            RegCloseKey(h);
        }
    } else if (cmd == "delete" && argc == 3) {
        rc = SHDeleteKeyA(HKEY_LOCAL_MACHINE, key);
    } else {
        return usage();
    }
    if (rc != ERROR_SUCCESS) {
        std::printf("error %d", static_cast<int>(rc));
        return 1;
    }
    return 0;
}

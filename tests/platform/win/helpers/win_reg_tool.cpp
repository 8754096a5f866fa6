// Registry text tool for checks and developers: exports a key as REGEDIT4 text, imports such a file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "win/registry.h"

namespace {

HKEY rootOf(const std::string& name) {
    if (name == "HKEY_LOCAL_MACHINE" || name == "HKLM") return HKEY_LOCAL_MACHINE;
    if (name == "HKEY_CURRENT_USER" || name == "HKCU") return HKEY_CURRENT_USER;
    if (name == "HKEY_CLASSES_ROOT" || name == "HKCR") return HKEY_CLASSES_ROOT;
    if (name == "HKEY_USERS" || name == "HKU") return HKEY_USERS;
    return nullptr;
}

}  // namespace

// usage: win_reg_tool export <root> [<key>] | import <file.reg>
// The registry is the one KIVO_REGISTRY names. Exit status 0, 1 on a registry error, 2 on bad arguments.
int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "export") == 0) {
        HKEY root = rootOf(argv[2]);
        if (!root) return 2;
        std::string text;
        LSTATUS rc = kivo::win::exportRegistry(root, argc > 3 ? argv[3] : nullptr, text);
        if (rc != ERROR_SUCCESS) {
            std::fprintf(stderr, "export failed: error %d\n", static_cast<int>(rc));
            return 1;
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "import") == 0) {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        LSTATUS rc = kivo::win::importRegistry(text.str());
        if (rc != ERROR_SUCCESS) {
            std::fprintf(stderr, "import failed: error %d\n", static_cast<int>(rc));
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: win_reg_tool export <root> [<key>] | import <file.reg>\n");
    return 2;
}

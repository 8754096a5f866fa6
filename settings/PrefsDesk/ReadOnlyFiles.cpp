// Read-only clearing over the program's folder tree, kept inside that tree.
#include "ReadOnlyFiles.h"

#include <climits>
#include <cstdlib>
#include <set>

#include "DirFileList.h"
#include "win/files.h"

namespace {

std::string realPathOf(const std::string& path) {
    char resolved[PATH_MAX] = {};
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

int clearReadOnlyFiles(const std::string& folder) {
    const std::string root = realPathOf(kivo::win::toHostPath(folder));
    if (root.empty()) return 0;
    DirFileList list((folder + "*.*").c_str(), static_cast<char>(FILE_ATTRIBUTE_READONLY));
    std::set<std::string> changed;
    for (const std::string& path : list.paths()) {
        // The folder walk goes through linked folders; what they reach outside the tree is not ours.
        const std::string real = realPathOf(kivo::win::toHostPath(path));
        if (real.size() <= root.size() || real.compare(0, root.size(), root) != 0 || real[root.size()] != '/')
            continue;
        if (changed.count(real) == 0 && SetFileAttributesA(real.c_str(), FILE_ATTRIBUTE_NORMAL))
            changed.insert(real);
    }
    return static_cast<int>(changed.size());
}

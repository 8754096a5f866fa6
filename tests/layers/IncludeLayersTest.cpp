// The layer order of the source tree: no folder includes a header of a folder above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Lowest first; the folders of one group may include each other. A path belongs to the longest
// listed folder it lies in. The contracts and the filters' interfaces sit below their first readers;
// tests/, bench/ and the developer tools above everything may include anything and are not read.
const std::vector<std::vector<std::string>> kOrder = {
    {"platform", "contracts"},
    {"common"},
    {"channeldb"},
    {"tunerstore"},
    {"filters/include"},
    {"DsTools"},
    {"devkit"},
    {"filters"},
    {"devices"},
    {"graph"},
    {"strategies"},
    {"engine"},
    {"uiframework", "viewer", "scheduler", "settings", "installer", "factorytest", "irkeys", "radio"},
};

struct Place {
    std::string folder;  // the listed folder, or empty outside every layer
    int rank = -1;
};

Place placeOf(const std::string& path) {
    Place best;
    for (size_t rank = 0; rank < kOrder.size(); ++rank)
        for (const std::string& folder : kOrder[rank])
            if (path.rfind(folder + "/", 0) == 0 && folder.size() > best.folder.size())
                best = {folder, static_cast<int>(rank)};
    return best;
}

struct UpwardInclude {
    std::string where;   // file:line
    std::string header;  // as written
    std::string resolved;
    std::string from, to;
};

bool isSource(const fs::path& p) {
    static const std::set<std::string> kExts = {".h", ".hpp", ".c", ".cc", ".cpp", ".inc"};
    return kExts.count(p.extension().string()) != 0;
}

// Every source file below root, relative, with '/' separators; build folders and hidden ones skipped.
std::vector<std::string> sourceFiles(const fs::path& root) {
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.rfind("build", 0) == 0 || name.rfind(".", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && isSource(it->path()))
            files.push_back(fs::relative(it->path(), root).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The header an include names: beside the includer first, else every file whose path ends with it.
// Of several, one in the includer's own layer, else the lowest, so that a name also found above
// never fails the check on its own.
struct Tree {
    std::set<std::string> files;
    std::multimap<std::string, std::string> byName;  // file name -> path
};

std::optional<std::string> resolve(const std::string& includer, const std::string& header, const Tree& tree,
                                   int includerRank) {
    const std::string beside =
        (fs::path(includer).parent_path() / header).lexically_normal().generic_string();
    if (tree.files.count(beside)) return beside;
    std::optional<std::string> best;
    int bestRank = 0;
    const auto [first, last] = tree.byName.equal_range(fs::path(header).filename().string());
    for (auto it = first; it != last; ++it) {
        const std::string& f = it->second;
        if (f != header && (f.size() <= header.size() ||
                            f.compare(f.size() - header.size() - 1, std::string::npos, "/" + header) != 0))
            continue;
        const Place p = placeOf(f);
        const int rank = p.rank < 0 ? static_cast<int>(kOrder.size()) : p.rank;
        if (rank == includerRank) return f;
        if (!best || rank < bestRank) best = f, bestRank = rank;
    }
    return best;
}

std::vector<UpwardInclude> upwardIncludes(const fs::path& root) {
    const std::vector<std::string> list = sourceFiles(root);
    Tree tree;
    for (const std::string& f : list) {
        tree.files.insert(f);
        tree.byName.emplace(fs::path(f).filename().string(), f);
    }
    const std::regex includeLine(R"(^\s*#\s*include\s*\"([^\"]+)\")");
    std::vector<UpwardInclude> found;
    for (const std::string& file : list) {
        const Place from = placeOf(file);
        if (from.rank < 0) continue;
        std::ifstream in(root / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, includeLine)) continue;
            const auto target = resolve(file, m[1].str(), tree, from.rank);
            if (!target) continue;
            Place to = placeOf(*target);
            if (to.rank < 0) to = {fs::path(*target).begin()->string(), static_cast<int>(kOrder.size())};
            if (to.rank > from.rank)
                found.push_back(
                    {file + ":" + std::to_string(number), m[1].str(), *target, from.folder, to.folder});
        }
    }
    return found;
}

std::string describe(const std::vector<UpwardInclude>& found) {
    std::ostringstream out;
    for (const auto& u : found)
        out << u.where << ": \"" << u.header << "\" (" << u.resolved << "): " << u.from << " includes "
            << u.to << ", which lies above it\n";
    return out.str();
}

TEST(IncludeLayers, NoFolderOfTheTreeIncludesAHeaderOfAFolderAboveIt) {
    const auto found = upwardIncludes(KIVO_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << describe(found);
}

// A small tree shows what the check reports and what it lets pass.
class IncludeLayersFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ =
            fs::temp_directory_path() /
            ("kivo-layers-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(::getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    void write(const std::string& path, const std::string& text) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }
    fs::path root_;
};

TEST_F(IncludeLayersFixture, ReportsEachUpwardIncludeWithItsLineAndPair) {
    write("common/include/Helper.h", "#pragma once\n#include \"win/types.h\"\n");
    write("platform/win/include/win/types.h", "#pragma once\n");
    write("platform/boards/src/Board.cpp", "// a board\n#include \"win/types.h\"\n#include \"Helper.h\"\n");
    write("graph/src/Builder.cpp", "#include \"Records.h\"\n#include \"Helper.h\"\n");
    write("engine/include/Records.h", "#pragma once\n");
    const auto found = upwardIncludes(root_);
    ASSERT_EQ(found.size(), 2u) << describe(found);
    EXPECT_EQ(found[0].where, "graph/src/Builder.cpp:1");
    EXPECT_EQ(found[0].resolved, "engine/include/Records.h");
    EXPECT_EQ(found[0].from, "graph");
    EXPECT_EQ(found[0].to, "engine");
    EXPECT_EQ(found[1].where, "platform/boards/src/Board.cpp:3");
    EXPECT_EQ(found[1].from, "platform");
    EXPECT_EQ(found[1].to, "common");
    EXPECT_NE(describe(found).find("graph/src/Builder.cpp:1: \"Records.h\" (engine/include/Records.h): graph "
                                   "includes engine"),
              std::string::npos);
}

TEST_F(IncludeLayersFixture, LetsDownwardSameLayerContractAndTestIncludesPass) {
    write("contracts/device/IControl.h", "#pragma once\n#include \"win/module.h\"\n");
    write("platform/win/include/win/module.h", "#pragma once\n");
    write("platform/boards/src/Chips.cpp", "#include \"IControl.h\"\n");
    write("filters/include/Interfaces.h", "#pragma once\n");
    write("DsTools/src/Wrap.cpp", "#include \"Interfaces.h\"\n");
    // A name beside the includer wins over the same name above it.
    write("devkit/src/Local.h", "#pragma once\n");
    write("devkit/src/Use.cpp", "#include \"Local.h\"\n#include \"../src/Local.h\"\n");
    write("engine/src/Local.h", "#pragma once\n");
    // A name found in two layers is taken from the lower one.
    write("common/include/Twice.h", "#pragma once\n");
    write("radio/include/Twice.h", "#pragma once\n");
    write("devices/x/Module.cpp", "#include \"Twice.h\"\n  #  include \"Missing.h\"\n#include <vector>\n");
    write("viewer/src/Main.cpp", "#include \"Twice.h\"\n#include \"Records.h\"\n");
    write("engine/include/Records.h", "#pragma once\n");
    write("tests/engine/EngineTest.cpp", "#include \"../../viewer/src/Main.cpp\"\n");
    write("build/asan/gen/Upward.cpp", "#include \"Records.h\"\n");
    const auto found = upwardIncludes(root_);
    EXPECT_TRUE(found.empty()) << describe(found);
}

TEST_F(IncludeLayersFixture, AHeaderOnlyInTestsRanksAboveEveryLayer) {
    write("tests/support/include/kivotest/TestEnv.h", "#pragma once\n");
    write("engine/src/Engine.cpp", "\n\n#include \"kivotest/TestEnv.h\"\n");
    const auto found = upwardIncludes(root_);
    ASSERT_EQ(found.size(), 1u) << describe(found);
    EXPECT_EQ(found[0].where, "engine/src/Engine.cpp:3");
    EXPECT_EQ(found[0].to, "tests");
}

}  // namespace

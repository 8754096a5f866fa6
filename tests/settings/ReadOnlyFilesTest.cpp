// Read-only clearing over a program folder tree with links out of it, checked by the file modes that
// Python's os.stat reads.
#include <gtest/gtest.h>

#include "ReadOnlyFiles.h"
#include "SettingsProgramFixture.h"

namespace {

// "w" when the owner may write the file, "r" otherwise, as os.stat sees it (links followed).
std::string ownerMode(const std::string& path) {
    std::string out;
    kivo::test::runCommand(
        "python3 -c \"import os,sys,stat;print('w' if os.stat(sys.argv[1]).st_mode & stat.S_IWUSR "
        "else 'r', end='')\" " +
            shellQuoted(path),
        &out);
    return out;
}

}  // namespace

TEST(ReadOnlyFilesTest, FilesOfTheTreeBecomeWritableAndWhatLinksReachOutsideStaysAsItWas) {
    const std::string root = kivo::test::freshDir("tree");
    const std::string program = root + "/program/", outside = root + "/outside/";
    ASSERT_EQ(0, kivo::test::runCommand("mkdir -p " + shellQuoted(program + "Skin/deep") + " " +
                                        shellQuoted(outside)));
    for (const std::string& f : {program + "__Setup.ini", program + "Skin/a.bmp", program + "Skin/deep/b.bmp",
                                 program + "plain.txt", outside + "secret.txt", outside + "other.txt"})
        kivo::test::writeFile(f, "x");
    ASSERT_EQ(0, kivo::test::runCommand(
                     "cd " + shellQuoted(root) +
                     " && chmod 0444 program/__Setup.ini program/Skin/a.bmp "
                     "program/Skin/deep/b.bmp outside/secret.txt outside/other.txt && "
                     "ln -s ../outside program/linked && ln -s ../outside/other.txt program/other.txt && "
                     "ln -s deep program/Skin/inside"));
    EXPECT_EQ(3, clearReadOnlyFiles(program));
    for (const char* f : {"__Setup.ini", "Skin/a.bmp", "Skin/deep/b.bmp", "plain.txt"})
        EXPECT_EQ("w", ownerMode(program + f)) << f;
    EXPECT_EQ("r", ownerMode(outside + "secret.txt")) << "reached through a linked folder";
    EXPECT_EQ("r", ownerMode(outside + "other.txt")) << "a linked file";
}

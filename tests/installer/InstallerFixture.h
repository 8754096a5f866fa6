// A program folder of its own for each installer test, with the language file and driver INF files
// written into it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "WinVersions.h"
#include "kivotest/TestEnv.h"
#include "win/files.h"
#include "win/osinfo.h"

class InstallerFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = kivo::test::freshDir("program");
        kivo::win::testing::setProgramDirectory(folder);
    }
    void TearDown() override {
        kivo::win::testing::setProgramDirectory("");
        kivo::win::testing::setWindowsVersion("xpsp2");
        forgetWindowsVersion();
    }
    // A file below the program folder ("Driver/box.inf"), its folders made as needed.
    std::string write(const std::string& relative, const std::string& text) {
        std::string path = folder + "/" + relative;
        std::string dir = path.substr(0, path.rfind('/'));
        kivo::test::runCommand("mkdir -p '" + dir + "'");
        kivo::test::writeFile(path, text);
        return path;
    }
    std::string language(const std::string& text) { return write("drvInstall.ini", text); }
    void useSystem(const char* spec) {
        ASSERT_TRUE(kivo::win::testing::setWindowsVersion(spec)) << spec;
        forgetWindowsVersion();
    }

    std::string folder;
};

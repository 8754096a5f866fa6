// A program folder of its own for each test of the settings programs' windows, with the driver helper
// beside it, a setup ini, the simulated boards, the test driver and a responder that keeps the boxes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WinVersions.h"
#include "boards/Machine.h"
#include "gui/testing.h"
#include "kivotest/TestEnv.h"
#include "win/files.h"
#include "win/osinfo.h"

inline std::string shellQuoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class SettingsProgramFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = kivo::test::freshDir("program") + "/";
        kivo::win::testing::setProgramDirectory(folder);
        ASSERT_EQ(0, kivo::test::runCommand("cp " + shellQuoted(kivo::test::binDir() + "/libdrvhelper.so") +
                                            " " + shellQuoted(folder)));
        kivo::gui::testing::install();
        kivo::gui::testing::setDialogResponder([this](const kivo::gui::DialogRequest& r) {
            boxes.push_back(r.text);
            return kivo::gui::DialogAnswer{true, answer, {}};
        });
    }
    void TearDown() override {
        kivo::gui::testing::reset();
        kivo::win::testing::setProgramDirectory("");
        kivo::win::testing::setWindowsVersion("xpsp2");
        forgetWindowsVersion();
    }
    void write(const std::string& name, const std::string& text) {
        kivo::test::writeFile(folder + name, text);
    }
    void useSystem(const char* spec) {
        ASSERT_TRUE(kivo::win::testing::setWindowsVersion(spec)) << spec;
        forgetWindowsVersion();
    }
    void useBoards(const std::string& ini) { kivo::boards::testing::useBoards(ini); }

    std::string folder;
    std::vector<std::string> boxes;
    int answer = IDOK;
};

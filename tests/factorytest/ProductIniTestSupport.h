// Shared pieces of the product-section tests: a program folder per test and the Python readers.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Each test gets an empty program folder of its own, the folder the program's files are looked up in.
class ProgramFolderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string programFile(const std::string& name) const { return programFolder_ + "/" + name; }

    std::string programFolder_;
};

// Runs one of this folder's Python scripts with the arguments (each quoted) and gives its output.
std::string runTestScript(const std::string& script, const std::string& arguments);
// An argument quoted for the shell.
std::string shellQuoted(const std::string& text);

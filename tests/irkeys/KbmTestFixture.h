// The fixture of KeyBeam's unit tests: a working folder of its own, COM, the trace and the boxes captured.
#pragma once

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace kivo::test {

class KbmTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the shipped data files (data/irkeys) into the working folder.
    void copyShippedData();
    // Writes a file below the working folder (folders made as needed).
    void write(const std::string& relative, const std::string& text);
    std::string read(const std::string& relative) const;
    std::string path(const std::string& relative) const { return dir_ + "/" + relative; }

    // Texts of the boxes shown so far, and whether a trace line holds text.
    std::vector<std::string> boxes() const;
    bool traced(const std::string& text) const;
    void clearTraces();

    std::string dir_;

  private:
    mutable std::mutex traceLock_;
    std::vector<std::string> traces_;
};

// Well-formed data files built from pieces, for tests that need their own.
std::string rcXml(const std::vector<std::pair<std::string, std::string>>& codes);
std::string schemeXml(const std::vector<std::pair<std::string, std::string>>& skeys,
                      const std::vector<std::pair<std::string, std::vector<std::string>>>& jobs);
std::string keyCodeXml(const std::vector<std::pair<std::string, std::string>>& names);
// Starts the key form in a process of its own (its edit logs keys to log) and waits until it has the
// focus; false when it does not come up.
bool startKeyForm(const std::string& log, const std::string& ready, PROCESS_INFORMATION* pi);

std::string configXml(const std::vector<std::pair<std::string, std::string>>& properties);

}  // namespace kivo::test

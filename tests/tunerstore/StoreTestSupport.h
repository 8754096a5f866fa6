// Shared pieces of the store's tests: an attached store per test, the probe process and registry reads.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TunerHubAttach.h"

// A program folder of the test's own (the DVB-T and FM tables keep their files there).
void useOwnProgramFolder();

// The store attached for the test's body and detached after it (nothing saved at detach).
class AttachedStore : public ::testing::Test {
  protected:
    void SetUp() override {
        useOwnProgramFolder();
        tunerHubProcessAttach();
    }
    void TearDown() override { tunerHubProcessDetach(); }
    // Detach and attach again: a new store that knows only what the registry holds.
    void reattach() {
        tunerHubProcessDetach();
        tunerHubProcessAttach();
    }
};

// Runs the probe program with the words of commands (a second process on the same registry, with the
// test's program folder) and gives its "name=value" answers. environment is put before the command line
// ("KIVO_GEOID=94").
std::map<std::string, std::string> runProbe(const std::vector<std::string>& commands,
                                            const std::string& environment = "");
// The registry key of the store and of one hardware.
std::string rootKey();
std::string hardwareKey(const char* prefix, int hardwareId);

// A value of a key below HKEY_LOCAL_MACHINE read by the sqlite3 tool from the registry file:
// its type and the stored bytes in hexadecimal; empty when the value does not exist.
struct StoredValue {
    int type = -1;
    std::string hex;
};
StoredValue sqliteValue(const std::string& keyPath, const std::string& valueName);
// The names of the subkeys of a key below HKEY_LOCAL_MACHINE, as stored, read by the sqlite3 tool.
std::vector<std::string> sqliteSubkeys(const std::string& keyPath);
// REG_DWORD bytes as the little-endian hex text the registry file holds.
std::string dwordHex(unsigned value);
// REG_SZ bytes of a text with its terminator.
std::string textHex(const std::string& text);

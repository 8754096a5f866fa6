// The probe process and the sqlite3 reads of the registry file for the store's tests.
#include "StoreTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "kivotest/TestEnv.h"
#include "win/files.h"

namespace {

// A quote inside the word closes the quoted string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. Nothing else is special between single quotes, so the backslashes of key
// paths and the spaces of SQL reach the program unchanged.
std::string shellQuote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string sqlQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// The id of a key path below HKEY_LOCAL_MACHINE, resolved component by component without case.
std::string keyIdQuery(const std::string& keyPath) {
    // The search starts at the hive's row, whose parent is 0. Each path component then wraps the
    // query so far as its own parent, one nested SELECT per level. A component that does not exist
    // yields NULL, which equals nothing, so the outer SELECT simply finds no row.
    std::string query = "(SELECT id FROM keys WHERE parent=0 AND name='HKEY_LOCAL_MACHINE')";
    std::stringstream parts(keyPath);
    std::string part;
    while (std::getline(parts, part, '\\')) {
        if (part.empty()) continue;
        query =
            "(SELECT id FROM keys WHERE parent=" + query + " AND lower(name)=lower(" + sqlQuote(part) + "))";
    }
    return query;
}

std::string sqlite(const std::string& sql) {
    const char* registry = std::getenv("KIVO_REGISTRY");
    std::string output;
    int rc = kivo::test::runCommand(
        "sqlite3 -readonly " + shellQuote(registry ? registry : "") + " " + shellQuote(sql), &output);
    // EXPECT is used because ASSERT cannot leave a function that returns a value. The test is
    // marked failed, but the caller still gets whatever output there was.
    EXPECT_EQ(rc, 0) << "sqlite3 failed on: " << sql;
    return output;
}

}  // namespace

namespace {
std::string g_programFolder;
}

void useOwnProgramFolder() {
    // The folder is made once per process and then reused, so runProbe can hand the second process
    // the same folder this one uses.
    if (g_programFolder.empty()) g_programFolder = kivo::test::freshDir("program");
    kivo::win::testing::setProgramDirectory(g_programFolder);
}

std::string rootKey() {
    return "SOFTWARE\\Kivo Devices\\Tuner\\1.00.000";
}

std::string hardwareKey(const char* prefix, int hardwareId) {
    return rootKey() + "\\" + prefix + std::to_string(hardwareId);
}

std::map<std::string, std::string> runProbe(const std::vector<std::string>& commands,
                                            const std::string& environment) {
    useOwnProgramFolder();
    // The environment stays unquoted, or the shell would take it for a program name instead of an
    // assignment.
    std::string line = environment + (environment.empty() ? "" : " ") +
                       shellQuote(kivo::test::testProgram("tunerstore_probe")) + " programdir " +
                       shellQuote(g_programFolder);
    for (const std::string& word : commands) line += " " + shellQuote(word);
    std::string output;
    int rc = kivo::test::runCommand(line, &output);
    EXPECT_EQ(rc, 0) << line;
    std::map<std::string, std::string> answers;
    std::stringstream lines(output);
    std::string answer;
    while (std::getline(lines, answer)) {
        // Only the first '=' splits, so a value may contain more of them. Lines without one are
        // dropped, and a repeated name keeps its last value.
        size_t eq = answer.find('=');
        if (eq != std::string::npos) answers[answer.substr(0, eq)] = answer.substr(eq + 1);
    }
    return answers;
}

StoredValue sqliteValue(const std::string& keyPath, const std::string& valueName) {
    std::string output = sqlite("SELECT type || ' ' || hex(data) FROM vals WHERE key=" + keyIdQuery(keyPath) +
                                " AND lower(name)=lower(" + sqlQuote(valueName) + ");");
    StoredValue value;
    std::stringstream fields(output);
    // With no row the output is empty; a fresh StoredValue then gives type -1.
    if (!(fields >> value.type)) return StoredValue{};
    fields >> value.hex;
    return value;
}

std::vector<std::string> sqliteSubkeys(const std::string& keyPath) {
    std::string output =
        sqlite("SELECT name FROM keys WHERE parent=" + keyIdQuery(keyPath) + " ORDER BY lower(name);");
    std::vector<std::string> names;
    std::stringstream lines(output);
    std::string name;
    while (std::getline(lines, name))
        if (!name.empty()) names.push_back(name);
    return names;
}

std::string dwordHex(unsigned value) {
    char hex[9];
    // The lowest byte comes first: 800 is 0x320 and gives "20030000".
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF,
                  (value >> 16) & 0xFF, (value >> 24) & 0xFF);
    return hex;
}

std::string textHex(const std::string& text) {
    std::string hex;
    char byte[3];
    // Reading as unsigned char keeps bytes above 0x7F at two digits; a negative char would widen
    // to FFFFFF.. first.
    for (unsigned char c : text) {
        std::snprintf(byte, sizeof byte, "%02X", c);
        hex += byte;
    }
    return hex + "00";
}

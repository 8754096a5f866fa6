// REGEDIT4 text of registry keys: export for checks and developers, import in one transaction.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win/registry.h"

namespace {

// Only the predefined roots have a name here. A handle to an opened subkey gives nullptr, which
// exportRegistry turns into ERROR_INVALID_HANDLE.
const char* rootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (root == HKEY_USERS) return "HKEY_USERS";
    if (root == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
    return nullptr;
}

// More lenient than the exported form: case is ignored and short names match too, so "hklm" and
// "HKEY_LOCAL_MACHINE" give the same root. An unknown name gives nullptr, which importRegistry
// reports as ERROR_INVALID_DATA.
HKEY rootByName(const std::string& name) {
    struct Root {
        const char* longName;
        const char* shortName;
        HKEY key;
    } roots[] = {{"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
                 {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
                 {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
                 {"HKEY_USERS", "HKU", HKEY_USERS},
                 {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG}};
    for (const auto& r : roots)
        if (strcasecmp(name.c_str(), r.longName) == 0 || strcasecmp(name.c_str(), r.shortName) == 0)
            return r.key;
    return nullptr;
}

// Puts a backslash before backslashes and quotes, which readQuoted takes off again: C:\a is
// written as "C:\\a".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string hexBytes(const std::string& data) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        // Without the unsigned cast, a signed char holding 0x80 would widen to ffffff80 instead of
        // printing two digits.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(data[i]));
        if (i) out += ',';
        out += buf;
    }
    return out;
}

// Uses a readable form only where the bytes fit it. Other data falls through to hex with the type
// number, so type and length still show in the text.
std::string valueText(DWORD type, const std::string& data) {
    // The quoted form implies a single NUL at the end. The bytes "ab\0" print as "ab", but "ab"
    // without its NUL prints as hex(1):61,62.
    if (type == REG_SZ && !data.empty() && data.back() == '\0' && data.find('\0') == data.size() - 1)
        return quoted(data.substr(0, data.size() - 1));
    if (type == REG_DWORD && data.size() == 4) {
        uint32_t v;
        std::memcpy(&v, data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        return buf;
    }
    if (type == REG_BINARY) return "hex:" + hexBytes(data);
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "hex(%x):", type);
    return prefix + hexBytes(data);
}

// Writes the key's own section, then walks its subkeys depth first. The first registry error ends
// the whole walk, leaving the sections written so far in text. The caller still owns key.
LSTATUS exportKey(HKEY key, const std::string& path, std::string& text) {
    text += "[" + path + "]\r\n";
    std::vector<char> name(16384);
    for (DWORD i = 0;; ++i) {
        // The call replaces cch with the length of the name it found, so it must be set back to
        // the full capacity before the next one.
        DWORD cch = static_cast<DWORD>(name.size());
        DWORD type = 0, size = 0;
        // Fetches the name, type and data size; the data itself is read by a second call, once a
        // buffer of that size exists.
        LSTATUS rc = RegEnumValueA(key, i, name.data(), &cch, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return rc;
        std::string data(size, '\0');
        rc = RegQueryValueExA(key, name.data(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        if (rc != ERROR_SUCCESS) return rc;
        data.resize(size);
        std::string n(name.data(), cch);
        text += (n.empty() ? std::string("@") : quoted(n)) + "=" + valueText(type, data) + "\r\n";
    }
    text += "\r\n";
    // Subkeys come after the values because a header starts a new section: a value written later
    // would belong to the subkey on import.
    for (DWORD i = 0;; ++i) {
        DWORD cch = static_cast<DWORD>(name.size());
        LSTATUS rc = RegEnumKeyExA(key, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return rc;
        HKEY sub = nullptr;
        std::string subName(name.data(), cch);
        rc = RegOpenKeyExA(key, subName.c_str(), 0, KEY_READ, &sub);
        if (rc != ERROR_SUCCESS) return rc;
        rc = exportKey(sub, path + "\\" + subName, text);
        // Closed before rc is checked, so a failure deeper in the tree does not leak this handle.
        RegCloseKey(sub);
        if (rc != ERROR_SUCCESS) return rc;
    }
    return ERROR_SUCCESS;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Reads a quoted string at s[pos] ('"' expected); pos ends after the closing quote.
bool readQuoted(const std::string& s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    out.clear();
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        // The character after a backslash is taken literally, so \" gives a quote and \n gives a
        // plain n. A backslash at the very end is kept as text, and the string then fails as
        // unterminated.
        if (c == '\\' && pos + 1 < s.size()) {
            out += s[++pos];
        } else if (c == '"') {
            ++pos;
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

// Reads bytes separated by commas or blanks. Empty text succeeds with no bytes, so "hex:" is a
// valid empty value.
bool readHex(const std::string& s, std::string& out) {
    out.clear();
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == ',')) ++pos;
        if (pos >= s.size()) break;
        size_t used = 0;
        unsigned long v;
        try {
            // At most two characters are offered and used tells how many were digits: in "5,ff"
            // the first piece is "5,", giving 5 with used at 1.
            v = std::stoul(s.substr(pos, 2), &used, 16);
        } catch (...) {
            return false;
        }
        if (used == 0 || v > 0xFF) return false;
        out += static_cast<char>(v);
        pos += used;
        // A byte must end at a separator, so "abc" is refused rather than read as ab and c.
        if (pos < s.size() && s[pos] != ',' && s[pos] != ' ' && s[pos] != '\t') return false;
    }
    return true;
}

// Parses the data after '=': fills type and bytes, or sets remove for "-".
bool readData(const std::string& text, DWORD& type, std::string& data, bool& remove) {
    remove = false;
    if (text == "-") {
        remove = true;
        return true;
    }
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        if (!readQuoted(text, pos, data) || !trim(text.substr(pos)).empty()) return false;
        type = REG_SZ;
        // The stored string includes its terminator, which the quoted text leaves out.
        data += '\0';
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        std::string digits = text.substr(6);
        // Checked before stoul, which would also accept signs and blanks and would throw on text
        // without digits. Eight digits are the most that fit 32 bits.
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        uint32_t v = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        type = REG_DWORD;
        data.assign(reinterpret_cast<const char*>(&v), 4);
        return true;
    }
    if (text.rfind("hex:", 0) == 0) {
        type = REG_BINARY;
        return readHex(text.substr(4), data);
    }
    if (text.rfind("hex(", 0) == 0) {
        size_t close = text.find("):");
        // A close at 4 means an empty type, as in "hex():".
        if (close == std::string::npos || close == 4) return false;
        std::string t = text.substr(4, close - 4);
        if (t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || t.size() > 8) return false;
        type = static_cast<DWORD>(std::stoul(t, nullptr, 16));
        return readHex(text.substr(close + 2), data);
    }
    return false;
}

// Splits the text into logical lines: line ends of any kind, hex data continued by a final '\'.
std::vector<std::string> logicalLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string cur;
    bool continuing = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trim(std::string(text.substr(pos, end - pos)));
        pos = end + 1;
        // Steps over the \n of a \r\n pair, which would otherwise add an empty line and break a
        // continuation.
        if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        if (continuing) {
            cur += line;
        } else {
            cur = line;
        }
        size_t eq = cur.find('=');
        bool hexValue = eq != std::string::npos && cur.compare(eq + 1, 3, "hex") == 0;
        continuing = hexValue && !cur.empty() && cur.back() == '\\';
        if (continuing) {
            cur.pop_back();
        } else {
            lines.push_back(cur);
        }
        if (end >= text.size()) break;
    }
    // Text that ends right after a continuation mark still yields the part gathered so far.
    if (continuing) lines.push_back(cur);
    return lines;
}

}  // namespace

namespace kivo::win {

LSTATUS exportRegistry(HKEY root, LPCSTR subKey, std::string& text) {
    // Set before the first check, so on failure text holds the header and not the caller's old
    // content.
    text = "REGEDIT4\r\n\r\n";
    const char* name = rootName(root);
    if (!name) return ERROR_INVALID_HANDLE;
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExA(root, subKey, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    std::string path = name;
    if (subKey && *subKey) path += std::string("\\") + subKey;
    while (!path.empty() && path.back() == '\\') path.pop_back();
    rc = exportKey(key, path, text);
    RegCloseKey(key);
    return rc;
}

// Applies sections in text order inside one RegistryBatch. commit() is reached only if every line
// succeeded; a syntax or registry error returns earlier with its code.
LSTATUS importRegistry(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    auto lines = logicalLines(text);
    size_t i = 0;
    while (i < lines.size() && lines[i].empty()) ++i;
    if (i == lines.size() || (lines[i] != "REGEDIT4" && lines[i] != "Windows Registry Editor Version 5.00"))
        return ERROR_INVALID_DATA;
    RegistryBatch batch;
    if (batch.status() != ERROR_SUCCESS) return batch.status();
    HKEY current = nullptr;
    // current is either null or a handle owned by this function, so closing twice does no harm.
    auto closeCurrent = [&] {
        if (current) RegCloseKey(current);
        current = nullptr;
    };
    LSTATUS rc = ERROR_SUCCESS;
    for (++i; i < lines.size() && rc == ERROR_SUCCESS; ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            closeCurrent();
            if (line.back() != ']') {
                rc = ERROR_INVALID_DATA;
                break;
            }
            std::string path = line.substr(1, line.size() - 2);
            // A leading minus deletes the key: [-HKCU\Software\X] removes Software\X with its
            // subkeys. current stays null afterwards, so a value line below it is invalid.
            bool remove = !path.empty() && path[0] == '-';
            if (remove) path.erase(0, 1);
            size_t slash = path.find('\\');
            HKEY root = rootByName(path.substr(0, slash));
            std::string sub = slash == std::string::npos ? std::string() : path.substr(slash + 1);
            if (!root) {
                rc = ERROR_INVALID_DATA;
            } else if (remove) {
                LSTATUS d = SHDeleteKeyA(root, sub.c_str());
                // A key that is already gone counts as deleted, which lets the same text be
                // imported again.
                if (d != ERROR_SUCCESS && d != ERROR_FILE_NOT_FOUND) rc = d;
            } else {
                rc = RegCreateKeyExA(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &current,
                                     nullptr);
            }
            continue;
        }
        if (!current) {
            rc = ERROR_INVALID_DATA;
            break;
        }
        std::string name;
        size_t pos = 0;
        // For @ the name stays empty, which addresses the key's default value.
        if (line[0] == '@') {
            pos = 1;
        } else if (!readQuoted(line, pos, name)) {
            rc = ERROR_INVALID_DATA;
            break;
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') {
            rc = ERROR_INVALID_DATA;
            break;
        }
        DWORD type = REG_NONE;
        std::string data;
        bool removeValue = false;
        if (!readData(trim(line.substr(pos + 1)), type, data, removeValue)) {
            rc = ERROR_INVALID_DATA;
            break;
        }
        if (removeValue) {
            LSTATUS d = RegDeleteValueA(current, name.c_str());
            if (d != ERROR_SUCCESS && d != ERROR_FILE_NOT_FOUND) rc = d;
        } else {
            rc = RegSetValueExA(current, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                static_cast<DWORD>(data.size()));
        }
    }
    // Also reached by the breaks above, so the last section's key is closed on success and failure
    // alike, before the commit.
    closeCurrent();
    if (rc != ERROR_SUCCESS) return rc;
    return batch.commit();
}

}  // namespace kivo::win

// Profile (ini) files: Windows' reading rules, and key-by-key updates saved by an atomic replace.
//
// Rules: a section starts at a "[name]" line; an entry is "key=value" split at the first "=", both
// sides trimmed of blanks and tabs; a line starting with ";" is a comment; names compare without case
// (ASCII); the first of two sections or keys of the same name is the one read and changed. A value
// enclosed in matching double or single quotes is read without them. Text after a value (such as
// "; note") is part of the value, as on Windows. Lines before the first section belong to no section.
// A write changes only the line it concerns: comments, order, blank lines and each line's own line
// end stay as they were; new lines end in CR LF. Files starting with a UTF-16 byte-order mark are
// read as UTF-16 and written back so; a UTF-8 byte-order mark is kept.
#include "win/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/error.h"
#include "win/files.h"
#include "win/strings.h"

namespace {

enum class Encoding { Bytes, Utf8Bom, Utf16Le, Utf16Be };

enum class Kind { Blank, Comment, Section, Entry, Other };

struct Line {
    std::string text;  // without its line end
    std::string eol;   // "\r\n", "\n", "\r" or "" for a last line without one
    Kind kind = Kind::Other;
    std::string name;   // section or key name
    std::string value;  // entry value, trimmed
    bool hasValue = false;
};

struct Document {
    Encoding encoding = Encoding::Bytes;
    std::vector<Line> lines;
    bool exists = false;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

void classify(Line& line) {
    std::string_view t = trim(line.text);
    line.name.clear();
    line.value.clear();
    line.hasValue = false;
    if (t.empty()) {
        line.kind = Kind::Blank;
    } else if (t.front() == ';') {
        line.kind = Kind::Comment;
    } else if (t.front() == '[') {
        size_t end = t.find(']');
        line.kind = Kind::Section;
        line.name =
            std::string(trim(t.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1)));
    } else {
        line.kind = Kind::Entry;
        size_t eq = t.find('=');
        if (eq == std::string_view::npos) {
            line.name = std::string(t);
        } else {
            line.name = std::string(trim(t.substr(0, eq)));
            line.value = std::string(trim(t.substr(eq + 1)));
            line.hasValue = true;
        }
    }
}

std::string decodeUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string u;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]);
        auto b = static_cast<unsigned char>(bytes[i + 1]);
        u += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return kivo::win::utf16ToUtf8(u);
}

void parse(Document& doc, std::string text) {
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.encoding = Encoding::Utf8Bom;
        text.erase(0, 3);
    } else if (text.size() >= 2 && text.compare(0, 2, "\xFF\xFE") == 0) {
        doc.encoding = Encoding::Utf16Le;
        text = decodeUtf16(std::string_view(text).substr(2), false);
    } else if (text.size() >= 2 && text.compare(0, 2, "\xFE\xFF") == 0) {
        doc.encoding = Encoding::Utf16Be;
        text = decodeUtf16(std::string_view(text).substr(2), true);
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        Line line;
        if (end == std::string::npos) {
            line.text = text.substr(pos);
            pos = text.size();
        } else {
            line.text = text.substr(pos, end - pos);
            size_t eolLen = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
            line.eol = text.substr(end, eolLen);
            pos = end + eolLen;
        }
        classify(line);
        doc.lines.push_back(std::move(line));
    }
}

std::string serialize(const Document& doc) {
    std::string text;
    for (const auto& line : doc.lines) text += line.text + line.eol;
    if (doc.encoding == Encoding::Utf8Bom) return "\xEF\xBB\xBF" + text;
    if (doc.encoding == Encoding::Utf16Le || doc.encoding == Encoding::Utf16Be) {
        bool be = doc.encoding == Encoding::Utf16Be;
        std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : kivo::win::utf8ToUtf16(text)) {
            char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            out += be ? hi : lo;
            out += be ? lo : hi;
        }
        return out;
    }
    return text;
}

bool hasFolder(std::string_view name) {
    return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
           (name.size() >= 2 && name[1] == ':');
}

// The Linux path of a profile file; a bare name is in the Windows folder, as on Windows.
std::string hostPath(const char* fileName) {
    if (!fileName || !*fileName) return {};
    if (!hasFolder(fileName)) {
        std::string dir = kivo::win::windowsDirectory();
        return dir.empty() ? std::string() : kivo::win::toHostPath(dir + "/" + fileName);
    }
    return kivo::win::toHostPath(fileName);
}

// Reads the whole file; a missing file is an empty document. False (last error set) when unreadable.
bool load(const std::string& path, Document& doc) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return true;
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
        return false;
    }
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0) {
        SetLastError(ERROR_READ_FAULT);
        return false;
    }
    doc.exists = true;
    parse(doc, std::move(text));
    return true;
}

DWORD errnoToError(int e) {
    switch (e) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case ENOSPC:
        case EFBIG:
        case EDQUOT:
            return ERROR_DISK_FULL;
        default:
            return ERROR_WRITE_FAULT;
    }
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file by a new one written beside it, so that a reader or a crash sees either the
// old file or the new one, never a part.
bool saveAtomically(const std::string& path, const std::string& data, mode_t mode) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = dir + "/." + base + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastError(errnoToError(errno));
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        SetLastError(errnoToError(err));
        return false;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Serialises writers of the folder's profile files across threads and processes for one
// read-change-write, so that two writers of one file lose nothing.
class FolderLock {
  public:
    explicit FolderLock(const std::string& path) {
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_ = -1;
};

// Loads, lets `change` edit the document (it returns false when there is nothing to write), saves.
template <typename Fn>
BOOL update(const char* fileName, Fn&& change) {
    std::string path = hostPath(fileName);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // A link is followed, so that the replacement lands where the link points rather than replacing it.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    FolderLock lock(path);
    if (!lock.ok()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Document doc;
    if (!load(path, doc)) return FALSE;
    if (!change(doc)) return TRUE;
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    return saveAtomically(path, serialize(doc), mode) ? TRUE : FALSE;
}

// Index of the first section of that name, or none.
std::optional<size_t> findSection(const Document& doc, std::string_view name) {
    for (size_t i = 0; i < doc.lines.size(); ++i)
        if (doc.lines[i].kind == Kind::Section && kivo::win::equalsNoCase(doc.lines[i].name, name)) return i;
    return std::nullopt;
}

// One past the last line of the section that starts at `header`.
size_t sectionEnd(const Document& doc, size_t header) {
    size_t i = header + 1;
    while (i < doc.lines.size() && doc.lines[i].kind != Kind::Section) ++i;
    return i;
}

std::optional<size_t> findKey(const Document& doc, size_t header, std::string_view key) {
    size_t end = sectionEnd(doc, header);
    for (size_t i = header + 1; i < end; ++i)
        if (doc.lines[i].kind == Kind::Entry && kivo::win::equalsNoCase(doc.lines[i].name, key)) return i;
    return std::nullopt;
}

Line makeLine(std::string text) {
    Line line;
    line.text = std::move(text);
    line.eol = "\r\n";
    classify(line);
    return line;
}

// Gives the last line a line end before lines are added after it.
void endLastLine(Document& doc) {
    if (!doc.lines.empty() && doc.lines.back().eol.empty()) doc.lines.back().eol = "\r\n";
}

// Inserts entry lines at the end of the section's entries (before its trailing blank lines).
void insertIntoSection(Document& doc, size_t header, std::vector<Line> lines) {
    size_t pos = sectionEnd(doc, header);
    while (pos > header + 1 && doc.lines[pos - 1].kind == Kind::Blank) --pos;
    if (pos == doc.lines.size()) endLastLine(doc);
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(pos), lines.begin(), lines.end());
}

size_t appendSection(Document& doc, std::string_view name) {
    endLastLine(doc);
    doc.lines.push_back(makeLine("[" + std::string(name) + "]"));
    return doc.lines.size() - 1;
}

std::string readValue(const Line& line) {
    const std::string& v = line.value;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Copies a value: at most size - 1 characters and a terminator; returns the characters copied.
DWORD copyValue(const std::string& value, LPSTR buf, DWORD size) {
    if (!buf || size == 0) return 0;
    size_t n = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return static_cast<DWORD>(n);
}

// Copies a list of zero-terminated strings ending in a second zero. When it does not fit, the
// last string is cut and the buffer ends in two zeros; the result is then size - 2.
DWORD copyList(const std::vector<std::string>& items, LPSTR buf, DWORD size) {
    if (!buf || size == 0) return 0;
    std::string all;
    for (const auto& item : items) {
        all += item;
        all += '\0';
    }
    if (all.size() + 1 <= size) {
        std::memcpy(buf, all.data(), all.size());
        buf[all.size()] = '\0';
        if (all.empty() && size >= 2) buf[1] = '\0';
        return static_cast<DWORD>(all.size());
    }
    if (size == 1) {
        buf[0] = '\0';
        return 0;
    }
    std::memcpy(buf, all.data(), size - 2);
    buf[size - 2] = '\0';
    buf[size - 1] = '\0';
    return size - 2;
}

// A missing file reads as empty and leaves ERROR_FILE_NOT_FOUND as the last error, as on Windows.
bool loadForRead(const char* fileName, Document& doc) {
    std::string path = hostPath(fileName);
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (!load(path, doc)) return false;
    if (!doc.exists) SetLastError(ERROR_FILE_NOT_FOUND);
    return true;
}

std::vector<std::string> sectionNames(const Document& doc) {
    std::vector<std::string> names;
    for (const auto& line : doc.lines) {
        if (line.kind != Kind::Section) continue;
        bool seen = false;
        for (const auto& n : names) seen = seen || kivo::win::equalsNoCase(n, line.name);
        if (!seen) names.push_back(line.name);
    }
    return names;
}

bool hasLineBreak(const char* s) {
    return s && std::strpbrk(s, "\r\n") != nullptr;
}

}  // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                      LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
    if (!lpReturnedString || nSize == 0) return 0;
    Document doc;
    bool readable = loadForRead(lpFileName, doc);
    if (!lpAppName)
        return copyList(readable ? sectionNames(doc) : std::vector<std::string>{}, lpReturnedString, nSize);
    std::optional<size_t> header = readable ? findSection(doc, lpAppName) : std::nullopt;
    if (!lpKeyName) {
        std::vector<std::string> keys;
        if (header) {
            size_t end = sectionEnd(doc, *header);
            for (size_t i = *header + 1; i < end; ++i) {
                const Line& line = doc.lines[i];
                if (line.kind != Kind::Entry) continue;
                bool seen = false;
                for (const auto& k : keys) seen = seen || kivo::win::equalsNoCase(k, line.name);
                if (!seen) keys.push_back(line.name);
            }
        }
        return copyList(keys, lpReturnedString, nSize);
    }
    std::optional<size_t> key = header ? findKey(doc, *header, lpKeyName) : std::nullopt;
    if (key && doc.lines[*key].hasValue)
        return copyValue(readValue(doc.lines[*key]), lpReturnedString, nSize);
    // The default loses its trailing blanks, as on Windows.
    std::string def = lpDefault ? lpDefault : "";
    while (!def.empty() && isBlank(def.back())) def.pop_back();
    return copyValue(def, lpReturnedString, nSize);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
    if (!lpAppName || !lpKeyName) return static_cast<UINT>(nDefault);
    char buf[256];
    DWORD n = GetPrivateProfileStringA(lpAppName, lpKeyName, "", buf, sizeof buf, lpFileName);
    if (n == 0) return static_cast<UINT>(nDefault);
    const char* p = buf;
    while (isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    uint64_t v = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
            int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10;
            v = (v << 4 | static_cast<uint64_t>(d)) & 0xFFFFFFFFull;
        }
    } else {
        for (; *p >= '0' && *p <= '9'; ++p) v = (v * 10 + static_cast<uint64_t>(*p - '0')) & 0xFFFFFFFFull;
    }
    auto u = static_cast<uint32_t>(v);
    return negative ? static_cast<UINT>(0u - u) : static_cast<UINT>(u);
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                       LPCSTR lpFileName) {
    if (!lpReturnedString || nSize == 0) return 0;
    if (!lpAppName) return copyList({}, lpReturnedString, nSize);
    Document doc;
    std::vector<std::string> entries;
    if (loadForRead(lpFileName, doc)) {
        if (auto header = findSection(doc, lpAppName)) {
            size_t end = sectionEnd(doc, *header);
            for (size_t i = *header + 1; i < end; ++i) {
                const Line& line = doc.lines[i];
                if (line.kind != Kind::Entry) continue;
                entries.push_back(line.hasValue ? line.name + "=" + line.value : line.name);
            }
        }
    }
    return copyList(entries, lpReturnedString, nSize);
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
    return GetPrivateProfileStringA(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                       LPCSTR lpFileName) {
    if (!lpAppName) {
        // All null flushes the (here absent) cache.
        if (!lpKeyName && !lpString) return TRUE;
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A line break or a bracket in a name would change the file's structure, not just one entry.
    if (hasLineBreak(lpAppName) || hasLineBreak(lpKeyName) || hasLineBreak(lpString) ||
        std::strchr(lpAppName, ']') || (lpKeyName && std::strchr(lpKeyName, '='))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return update(lpFileName, [&](Document& doc) {
        std::optional<size_t> header = findSection(doc, lpAppName);
        if (!lpKeyName) {
            if (!header) return false;
            // Every section of that name goes, with its lines.
            for (auto h = header; h; h = findSection(doc, lpAppName)) {
                size_t end = sectionEnd(doc, *h);
                doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*h),
                                doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
            }
            return true;
        }
        std::optional<size_t> key = header ? findKey(doc, *header, lpKeyName) : std::nullopt;
        if (!lpString) {
            if (!key) return false;
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*key));
            return true;
        }
        if (key) {
            Line& line = doc.lines[*key];
            if (line.hasValue && line.value == lpString) return false;
            std::string eol = line.eol;
            line = makeLine(line.name + "=" + lpString);
            line.eol = eol.empty() && *key + 1 < doc.lines.size() ? "\r\n" : eol;
            return true;
        }
        if (!header) header = appendSection(doc, lpAppName);
        insertIntoSection(doc, *header, {makeLine(std::string(lpKeyName) + "=" + lpString)});
        return true;
    });
}

BOOL WINAPI WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
    if (!lpAppName || hasLineBreak(lpAppName) || std::strchr(lpAppName, ']')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<Line> entries;
    if (lpString) {
        for (const char* p = lpString; *p; p += std::strlen(p) + 1) {
            if (hasLineBreak(p)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            entries.push_back(makeLine(p));
        }
    }
    return update(lpFileName, [&](Document& doc) {
        std::optional<size_t> header = findSection(doc, lpAppName);
        if (!lpString) {
            // A null list deletes the section, as WritePrivateProfileString with a null key does.
            if (!header) return false;
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*header),
                            doc.lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd(doc, *header)));
            return true;
        }
        if (!header) {
            header = appendSection(doc, lpAppName);
        } else {
            // The old entries and comments go; trailing blank lines stay to keep the layout.
            size_t end = sectionEnd(doc, *header);
            while (end > *header + 1 && doc.lines[end - 1].kind == Kind::Blank) --end;
            doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*header + 1),
                            doc.lines.begin() + static_cast<std::ptrdiff_t>(end));
        }
        insertIntoSection(doc, *header, entries);
        return true;
    });
}

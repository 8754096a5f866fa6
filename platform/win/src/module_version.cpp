// Version information of programs and modules: the ".kivo_version" section read from the ELF file.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "paths_internal.h"
#include "win/error.h"
#include "win/files.h"
#include "win/module.h"

namespace detail = kivo::win::detail;

namespace {

// Turns "key=value" text held in an ELF section into one flat block: a fixed header followed by
// NUL-terminated strings. The size call and the fill call each build that block anew from the file
// and keep nothing between them, so the size fits only while the file stays the same. Queries then
// work on the caller's copy alone and hand back pointers into it, which last as long as that
// buffer does.
constexpr char kMagic[8] = {'K', 'I', 'V', 'O', 'V', 'E', 'R', 0};
constexpr DWORD kTranslation = 0x04B00409;  // language 0409 (English), code page 04B0 (Unicode)
constexpr size_t kMaxSection = 1 << 20;

// The block GetFileVersionInfo hands out: this header, then "key\0value\0" pairs.
struct BlockHeader {
    // Must stay first and equal to kMagic, because VerQueryValueA refuses a block that starts with
    // anything else.
    char magic[8];
    VS_FIXEDFILEINFO fixed;
    DWORD translation;
    // Number of string pairs after the header; it is what ends the walk in VerQueryValueA.
    DWORD count;
};

// A short read counts as failure, so a truncated file never yields partly filled structures.
bool readAt(int fd, off_t at, void* buf, size_t n) {
    return ::pread(fd, buf, n, at) == static_cast<ssize_t>(n);
}

}  // namespace

// The bytes of a named section of a module file; a Win32 error when the file has none.
DWORD kivo::win::readModuleSection(const std::string& path, const char* name, std::string* out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : detail::errorFromErrno(errno);
    // Stays the result unless the section is read in full, so each failed check below simply falls
    // through to the close.
    DWORD err = ERROR_RESOURCE_TYPE_NOT_FOUND;
    Elf64_Ehdr eh;
    // The entry size must match because the table is read straight into an array of Elf64_Shdr.
    // The index check keeps sections[e_shstrndx] in range and also rules out an empty table.
    if (readAt(fd, 0, &eh, sizeof eh) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
        eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_shentsize == sizeof(Elf64_Shdr) &&
        eh.e_shstrndx < eh.e_shnum) {
        std::vector<Elf64_Shdr> sections(eh.e_shnum);
        Elf64_Shdr& names = sections[eh.e_shstrndx];
        if (readAt(fd, static_cast<off_t>(eh.e_shoff), sections.data(),
                   sections.size() * sizeof(Elf64_Shdr)) &&
            names.sh_size < kMaxSection) {
            std::string nameTable(names.sh_size, '\0');
            if (readAt(fd, static_cast<off_t>(names.sh_offset), nameTable.data(), nameTable.size())) {
                for (const auto& sh : sections) {
                    // SHT_NOBITS sections occupy no bytes in the file, so there would be nothing
                    // to read.
                    if (sh.sh_name >= nameTable.size() || sh.sh_type == SHT_NOBITS ||
                        sh.sh_size >= kMaxSection)
                        continue;
                    // The offset was checked above, and std::string keeps a NUL after its last
                    // byte, so the comparison stops even if the table lacks its own terminator.
                    if (std::strcmp(nameTable.c_str() + sh.sh_name, name) != 0) continue;
                    // The output is resized before the read, so its contents mean something only
                    // when ERROR_SUCCESS is returned.
                    out->assign(sh.sh_size, '\0');
                    if (readAt(fd, static_cast<off_t>(sh.sh_offset), out->data(), out->size()))
                        err = ERROR_SUCCESS;
                    break;
                }
            }
        }
    }
    ::close(fd);
    return err;
}

namespace {

// "key=value" lines (several texts may be there, each ending with its NUL).
std::vector<std::pair<std::string, std::string>> parseEntries(const std::string& section) {
    std::vector<std::pair<std::string, std::string>> entries;
    size_t i = 0;
    while (i < section.size()) {
        // The explicit length 2 keeps the NUL in the separator set; without it the string would
        // end after the newline.
        size_t end = section.find_first_of(std::string("\n\0", 2), i);
        if (end == std::string::npos) end = section.size();
        std::string line = section.substr(i, end - i);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        // Splits at the first '=', so "A=b=c" gives key "A" and value "b=c". Lines with no '=' or
        // an empty key are dropped; duplicate keys are kept in order.
        if (eq != std::string::npos && eq > 0) entries.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        i = end + 1;
    }
    return entries;
}

// "1.2.3.4" as the two DWORDs of a fixed version; false when it is not a version.
bool parseVersion(const std::string& text, DWORD* ms, DWORD* ls) {
    // Parts left out stay 0: "1.2" gives ms 0x00010002 and ls 0.
    unsigned a = 0, b = 0, c = 0, d = 0;
    int n = std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    // Each part must fit 16 bits, as two share a DWORD. On failure the outputs are left untouched.
    if (n < 1 || a > 0xFFFF || b > 0xFFFF || c > 0xFFFF || d > 0xFFFF) return false;
    *ms = (a << 16) | b;
    *ls = (c << 16) | d;
    return true;
}

DWORD buildBlock(LPCSTR fileName, std::string* block) {
    std::string path;
    if (!fileName || detail::resolvePath(fileName, &path) != ERROR_SUCCESS) return ERROR_FILE_NOT_FOUND;
    std::string section;
    if (DWORD err = kivo::win::readModuleSection(path, ".kivo_version", &section); err != ERROR_SUCCESS)
        return err;
    auto entries = parseEntries(section);
    if (entries.empty()) return ERROR_RESOURCE_TYPE_NOT_FOUND;
    // Zeroed so that a version that is absent or does not parse reads as 0.0.0.0.
    BlockHeader h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.fixed.dwSignature = VS_FFI_SIGNATURE;
    h.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    h.fixed.dwFileFlagsMask = 0x3F;
    h.fixed.dwFileOS = VOS_NT_WINDOWS32;
    size_t dot = path.find_last_of('.');
    bool isLibrary = dot != std::string::npos && path.find(".so", dot) == dot;
    h.fixed.dwFileType = isLibrary ? VFT_DLL : VFT_APP;
    bool haveProduct = false;
    for (auto& [key, value] : entries) {
        if (detail::equalsNoCase(key, "FileVersion"))
            parseVersion(value, &h.fixed.dwFileVersionMS, &h.fixed.dwFileVersionLS);
        if (detail::equalsNoCase(key, "ProductVersion"))
            haveProduct = parseVersion(value, &h.fixed.dwProductVersionMS, &h.fixed.dwProductVersionLS);
    }
    // Done after the loop because FileVersion may come later in the section than ProductVersion.
    if (!haveProduct) {
        h.fixed.dwProductVersionMS = h.fixed.dwFileVersionMS;
        h.fixed.dwProductVersionLS = h.fixed.dwFileVersionLS;
    }
    h.translation = kTranslation;
    h.count = static_cast<DWORD>(entries.size());
    // The strings must follow the header directly, since VerQueryValueA starts reading at h + 1.
    block->assign(reinterpret_cast<const char*>(&h), sizeof h);
    for (auto& [key, value] : entries) {
        // parseEntries splits at NULs, so neither key nor value holds one and each pair has
        // exactly two terminators.
        block->append(key).push_back('\0');
        block->append(value).push_back('\0');
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    std::string block;
    if (DWORD err = buildBlock(fileName, &block); err != ERROR_SUCCESS) {
        SetLastError(err);
        return 0;
    }
    // Never 0 on success, because the block holds at least its header; 0 is left to mean failure.
    return static_cast<DWORD>(block.size());
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD size, LPVOID data) {
    std::string block;
    if (DWORD err = buildBlock(fileName, &block); err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    // A larger buffer is accepted and its tail is left as it was.
    if (!data || size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    // Cleared before any check, so every failing path reports length 0.
    if (length) *length = 0;
    if (!block || !subBlock || !buffer) return FALSE;
    auto* h = static_cast<const BlockHeader*>(block);
    if (std::memcmp(h->magic, kMagic, sizeof kMagic) != 0) return FALSE;
    std::string sub = subBlock;
    for (auto& ch : sub)
        if (ch == '/') ch = '\\';
    if (sub == "\\" || sub.empty()) {
        *buffer = const_cast<VS_FIXEDFILEINFO*>(&h->fixed);
        if (length) *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    if (detail::equalsNoCase(sub, "\\VarFileInfo\\Translation")) {
        *buffer = const_cast<DWORD*>(&h->translation);
        if (length) *length = sizeof(DWORD);
        return TRUE;
    }
    const std::string prefix = "\\StringFileInfo\\";
    // Wants the prefix, eight digits, a backslash and at least one key character. The prefix is 16
    // long, so the digits are at 16 to 23, the backslash at 24 and the key from 25.
    if (sub.size() <= prefix.size() + 9 || !detail::equalsNoCase(sub.substr(0, prefix.size()), prefix) ||
        sub[prefix.size() + 8] != '\\')
        return FALSE;
    char wanted[9];
    // The language word comes first, the reverse of its place in the DWORD: 0x04B00409 becomes
    // "040904b0".
    std::snprintf(wanted, sizeof wanted, "%04x%04x", h->translation & 0xFFFF, h->translation >> 16);
    if (!detail::equalsNoCase(sub.substr(prefix.size(), 8), wanted)) return FALSE;
    std::string key = sub.substr(prefix.size() + 9);
    const char* p = reinterpret_cast<const char*>(h + 1);
    for (DWORD i = 0; i < h->count; ++i) {
        const char* k = p;
        const char* v = k + std::strlen(k) + 1;
        p = v + std::strlen(v) + 1;
        // The first match wins when a key occurs twice.
        if (detail::equalsNoCase(k, key)) {
            *buffer = const_cast<char*>(v);
            // The length counts the terminating NUL: "1.2" gives 4.
            if (length) *length = static_cast<UINT>(std::strlen(v) + 1);
            return TRUE;
        }
    }
    return FALSE;
}

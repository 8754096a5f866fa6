// ShellExecute: programs start with their arguments; documents go to the configured opener.
//
// The opener (KIVO_SHELL_OPEN or the test setter): "record" (the default) records the request
// and succeeds, so that unattended runs open nothing; "xdg-open" hands the document to the
// desktop; "none" answers "no association".
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "paths_internal.h"
#include "process_internal.h"
#include "win/error.h"
#include "win/files.h"
#include "win/process.h"

namespace detail = kivo::win::detail;
using kivo::win::testing::ShellOpenRequest;

namespace {

constexpr DWORD kErrorNoAssociation = ERROR_NO_ASSOCIATION;

// One mutex guards both fields. A set override wins over the environment, and requests grows until
// clearShellOpenRequests empties it.
struct ShellState {
    std::mutex mutex;
    std::string openerOverride;
    std::vector<ShellOpenRequest> requests;
};

// The state is allocated once and never destroyed, so calls made while other statics are being
// torn down still find a live mutex.
ShellState& shellState() {
    static auto* s = new ShellState;
    return *s;
}

// Reads the mode afresh for each request, so a change of setter or environment takes effect on the
// next call. The lock is released before returning, which openDocument relies on: it takes the
// same non-recursive mutex later.
std::string openerMode() {
    auto& s = shellState();
    {
        std::lock_guard lock(s.mutex);
        if (!s.openerOverride.empty()) return s.openerOverride;
    }
    const char* v = std::getenv("KIVO_SHELL_OPEN");
    return v && *v ? detail::lowerAscii(v) : std::string("record");
}

bool isUrl(const std::string& s) {
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon < 2) return false;  // "C:" is a drive
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(s[i])) && s[i] != '+' && s[i] != '-' && s[i] != '.')
            return false;
    return true;
}

// Returns the first executable match in PATH order, or an empty string when there is none.
std::string findOnPath(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    size_t i = 0;
    // The bound is <= so that an empty last entry still ends the loop normally: after the final
    // piece j equals path.size(), and i becomes one past it.
    while (i <= path.size()) {
        size_t j = path.find(':', i);
        if (j == std::string::npos) j = path.size();
        std::string dir = path.substr(i, j - i);
        // Empty and relative entries are skipped, so the current folder is not searched through
        // PATH.
        if (!dir.empty() && dir[0] == '/') {
            std::string p = dir + "/" + name;
            if (access(p.c_str(), X_OK) == 0) return p;
        }
        i = j + 1;
    }
    return {};
}

// Carries the result in the ShellExecute convention, where 32 and below are errors. The process
// handle belongs to whoever receives the Outcome and stays null unless a process was started and
// its handle was asked for.
struct Outcome {
    int code;  // > 32 on success, else SE_ERR_*
    HANDLE process = nullptr;
};

// The opener is given target, while the recorded request keeps shown, the caller's own spelling.
// For a URL both are the same text; for a document target is the resolved host path.
Outcome openDocument(const std::string& verb, const std::string& target, const std::string& shown,
                     const std::string& params, const std::string& dir, bool wantProcess) {
    std::string mode = openerMode();
    if (mode == "none") return {SE_ERR_NOASSOC};
    if (mode == "xdg-open") {
        std::string opener = findOnPath("xdg-open");
        if (opener.empty()) return {SE_ERR_NOASSOC};
        PROCESS_INFORMATION pi{};
        if (detail::spawnProcess(opener, {opener, target}, {}, nullptr, nullptr, &pi) != ERROR_SUCCESS)
            return {SE_ERR_NOASSOC};
        // No caller is given the thread handle, so it is closed here on every successful start.
        kivo::win::closeHandleEntry(pi.hThread);
        if (!wantProcess) {
            kivo::win::closeHandleEntry(pi.hProcess);
            pi.hProcess = nullptr;
        }
        return {42, pi.hProcess};
    }
    // Any mode other than "none" and "xdg-open" ends here and counts as success. No process
    // exists, so the handle stays null even when wantProcess is set.
    auto& s = shellState();
    std::lock_guard lock(s.mutex);
    s.requests.push_back({verb, shown, params, dir});
    return {42};
}

// Tries the name as a URL, then as a program, then as a document, and the first match decides.
// Null texts are treated as empty, and an empty verb means open.
Outcome shellExecute(const char* verbText, const char* fileText, const char* paramsText, const char* dirText,
                     bool wantProcess) {
    std::string verb = verbText ? detail::lowerAscii(verbText) : std::string();
    std::string file = fileText ? fileText : "";
    std::string params = paramsText ? paramsText : "";
    std::string dir = dirText ? dirText : "";
    if (file.empty()) return {SE_ERR_FNF};
    bool open = verb.empty() || verb == "open" || verb == "runas";
    if (isUrl(file))
        return open ? openDocument(verb, file, file, params, dir, wantProcess) : Outcome{SE_ERR_NOASSOC};
    // A program starts with the parameters as its arguments, in the folder given.
    std::string hostDir = dir.empty() ? std::string() : kivo::win::toHostPath(dir);
    std::string exe = kivo::win::resolveProgram(file, dir);
    if (!exe.empty()) {
        if (!open) return {SE_ERR_NOASSOC};
        struct stat st;
        // A working folder that is missing or is not a directory is reported as a path error
        // before anything starts, which keeps it distinct from the file errors of a failed spawn.
        if (!hostDir.empty() && (stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return {SE_ERR_PNF};
        // argv[0] is the name as the caller wrote it, not the resolved path in exe.
        std::vector<std::string> argv{file};
        for (auto& a : kivo::win::splitCommandLine(params, false)) argv.push_back(std::move(a));
        PROCESS_INFORMATION pi{};
        DWORD err = detail::spawnProcess(exe, argv, hostDir, nullptr, nullptr, &pi);
        if (err == ERROR_ACCESS_DENIED) return {SE_ERR_ACCESSDENIED};
        if (err != ERROR_SUCCESS) return {SE_ERR_FNF};
        kivo::win::closeHandleEntry(pi.hThread);
        if (!wantProcess) {
            kivo::win::closeHandleEntry(pi.hProcess);
            pi.hProcess = nullptr;
        }
        return {42, pi.hProcess};
    }
    // A document: relative names are found in the folder given, then in the current one.
    std::string host;
    // A leading separator or a colon as second character makes the name absolute: "C:\a.txt" skips
    // the lookup in the given folder, "a.txt" does not.
    bool relative = !(detail::isPathSep(file[0]) || (file.size() >= 2 && file[1] == ':'));
    if (relative && !hostDir.empty()) host = kivo::win::toHostPath(hostDir + "/" + file);
    struct stat st;
    // Runs when no folder was given, the name is absolute, or the file is not in that folder. On
    // success st describes the file that host names, which the runnable test below depends on.
    if (host.empty() || stat(host.c_str(), &st) != 0) host = kivo::win::toHostPath(file);
    if (host.empty() || stat(host.c_str(), &st) != 0) {
        // The parent folder tells the two errors apart: if it exists only the file is missing
        // (SE_ERR_FNF), otherwise the path itself is wrong (SE_ERR_PNF).
        std::string parent = host.empty() ? std::string() : detail::parentOf(host);
        struct stat pst;
        return {(!parent.empty() && stat(parent.c_str(), &pst) == 0) ? SE_ERR_FNF : SE_ERR_PNF};
    }
    // Executable files and desktop entries are never handed to the opener: that would run them.
    bool runnable = S_ISREG(st.st_mode) &&
                    (access(host.c_str(), X_OK) == 0 ||
                     (host.size() > 8 && detail::equalsNoCase(host.substr(host.size() - 8), ".desktop")));
    // The regular-file test matters because folders usually carry the execute bit too; without it
    // they would be refused here.
    if (runnable) return {SE_ERR_NOASSOC};
    // "explore" is accepted only for existing files and folders; URLs and programs take just the
    // open verbs.
    if (!(open || verb == "explore")) return {SE_ERR_NOASSOC};
    return openDocument(verb, host, file, params, dir, wantProcess);
}

// Translates the failure codes shellExecute returns into last-error values. A new SE_ERR_* code
// needs its own case here, or callers see ERROR_GEN_FAILURE.
DWORD errorForShellCode(int code) {
    switch (code) {
        case SE_ERR_FNF:
            return ERROR_FILE_NOT_FOUND;
        case SE_ERR_PNF:
            return ERROR_PATH_NOT_FOUND;
        case SE_ERR_ACCESSDENIED:
            return ERROR_ACCESS_DENIED;
        case SE_ERR_NOASSOC:
            return kErrorNoAssociation;
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace

// The returned HINSTANCE is just the numeric code, not a module. This form has no way to hand back
// a process, so it passes false and the handle is closed inside.
HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
    Outcome o = shellExecute(verb, file, parameters, directory, false);
    if (o.code <= 32) SetLastError(errorForShellCode(o.code));
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(o.code));
}

BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* info) {
    // The size is checked before any other field is read, since a different cbSize means a
    // different structure layout.
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Outcome o = shellExecute(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory,
                             (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0);
    // Both output fields are written on failure too, so the caller can read the SE_ERR_* code from
    // hInstApp. With SEE_MASK_NOCLOSEPROCESS a non-null hProcess is the caller's to close.
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(o.code));
    info->hProcess = o.process;
    if (o.code <= 32) {
        SetLastError(errorForShellCode(o.code));
        return FALSE;
    }
    return TRUE;
}

namespace kivo::win::testing {

// Returns a copy taken under the lock, so later requests do not alter what the caller holds.
std::vector<ShellOpenRequest> shellOpenRequests() {
    auto& s = shellState();
    std::lock_guard lock(s.mutex);
    return s.requests;
}

void clearShellOpenRequests() {
    auto& s = shellState();
    std::lock_guard lock(s.mutex);
    s.requests.clear();
}

// Stored in lower case because openerMode returns the override as it is and openDocument compares
// exactly. An empty mode removes the override and brings the environment setting back.
void setShellOpener(const std::string& mode) {
    auto& s = shellState();
    std::lock_guard lock(s.mutex);
    s.openerOverride = detail::lowerAscii(mode);
}

}  // namespace kivo::win::testing

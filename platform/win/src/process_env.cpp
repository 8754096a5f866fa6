// Environment variables: names without case, Windows' well-known names, %VAR% expansion.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "paths_internal.h"
#include "win/error.h"
#include "win/files.h"
#include "win/process.h"

// Answers Windows' environment calls from the process's own environment. lookUp tries the exact
// name, then the same name in another case, then the values wellKnown computes, so a variable that
// is really set wins over a computed one. Reading and %VAR% expansion both go through lookUp,
// while setting changes the environment directly.
extern char** environ;

namespace detail = kivo::win::detail;

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return v && *v ? std::string(v) : fallback;
}

// Windows' variables that a Linux session does not set, answered from the machine's mapping.
bool wellKnown(const std::string& name, std::string* value) {
    // The name is lowered once, so the literals compared below must be lower case.
    std::string n = detail::lowerAscii(name);
    std::string home = envOr("HOME", "/");
    if (n == "userprofile") {
        *value = home;
    } else if (n == "systemroot" || n == "windir") {
        *value = kivo::win::windowsDirectory();
    } else if (n == "systemdrive" || n == "homedrive") {
        *value = "C:";
    } else if (n == "programfiles") {
        *value = kivo::win::programFilesDirectory();
    } else if (n == "appdata") {
        *value = envOr("XDG_CONFIG_HOME", home + "/.config");
    } else if (n == "localappdata") {
        *value = envOr("XDG_DATA_HOME", home + "/.local/share");
    } else if (n == "temp" || n == "tmp") {
        char buf[MAX_PATH];
        DWORD len = GetTempPathA(sizeof buf, buf);
        // Zero means failure, and a length that reaches the buffer size means the path did not
        // fit; either way the name is reported as unknown.
        if (len == 0 || len >= sizeof buf) return false;
        *value = std::string(buf, len);
        if (value->size() > 1 && value->back() == '/') value->pop_back();
    } else if (n == "username") {
        // The user database is asked only when USER is unset; an empty USER is returned as it is.
        const char* u = std::getenv("USER");
        passwd* pw = u ? nullptr : getpwuid(geteuid());
        *value = u ? u : pw ? pw->pw_name : "User";
    } else if (n == "computername") {
        char host[256] = {};
        // The zeroed array and the byte held back keep the name terminated even when it is cut.
        gethostname(host, sizeof host - 1);
        *value = host;
    } else {
        return false;
    }
    return true;
}

bool lookUp(const std::string& name, std::string* value) {
    if (const char* v = std::getenv(name.c_str())) {
        *value = v;
        return true;
    }
    // Runs only when the exact spelling is absent, so with both Path and PATH set each name gets
    // its own value. The first match in environ's order wins.
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq && detail::equalsNoCase(std::string_view(*e, static_cast<size_t>(eq - *e)), name)) {
            *value = eq + 1;
            return true;
        }
    }
    return wellKnown(name, value);
}

}  // namespace

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    std::string value;
    if (!name || !*name || !lookUp(name, &value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return detail::copyOut(value, buffer, size);
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (!name || !*name || std::strchr(name, '=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null value removes the variable; a well-known name such as TEMP can then be answered by
    // wellKnown again.
    int rc = value ? setenv(name, value, 1) : unsetenv(name);
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR src, LPSTR dst, DWORD size) {
    if (!src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string in = src, out;
    size_t i = 0;
    while (i < in.size()) {
        size_t close = in[i] == '%' ? in.find('%', i + 1) : std::string::npos;
        std::string value;
        if (close != std::string::npos && close > i + 1 && lookUp(in.substr(i + 1, close - i - 1), &value)) {
            // The value is not scanned again, so a % inside it stays literal.
            out += value;
            i = close + 1;
        } else if (close != std::string::npos && close > i + 1) {
            // An unknown name stays as it is, its closing % included.
            out += in.substr(i, close - i);
            // The closing % is left unread because it may open the next name: with HOME=/h,
            // %no%HOME% becomes %no/h.
            i = close;
        } else {
            // Ordinary characters, a % without a partner and the first of %% are copied singly.
            out += in[i++];
        }
    }
    // The answer counts the terminator, whether or not the text fitted.
    if (dst && size > out.size()) std::memcpy(dst, out.c_str(), out.size() + 1);
    // For abc this is 4: a size of 4 fits, while a size of 3 leaves dst untouched, which the
    // caller sees from a result above its size.
    return static_cast<DWORD>(out.size() + 1);
}

// Command lines: Windows' splitting and quoting rules, the program's own command line.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "paths_internal.h"
#include "win/error.h"
#include "win/process.h"

namespace detail = kivo::win::detail;

namespace kivo::win {

namespace {
// Splits a command-line string into arguments and builds one from them, by Windows' backslash and
// quote rules. quoteArgument writes an argument in a form that splitCommandLine gives back
// unchanged. The process's own arguments are read from /proc, joined once and kept by
// GetCommandLineA, whose text GetCommandLineW widens. CommandLineToArgvW runs a caller's string
// through the splitter and packs the result into one block for LocalFree.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
}  // namespace

std::vector<std::string> splitCommandLine(std::string_view line, bool firstIsProgram) {
    std::vector<std::string> args;
    size_t i = 0, n = line.size();
    while (i < n && isBlank(line[i])) ++i;
    if (firstIsProgram && i < n) {
        // The program name: quotes group blanks and are dropped; backslashes are plain.
        std::string arg;
        bool inQuote = false;
        // A quote may open or close anywhere in the name, so "C:\My App\"x y gives C:\My App\x,
        // and y is left for the loop below.
        for (; i < n && (inQuote || !isBlank(line[i])); ++i) {
            if (line[i] == '"')
                inQuote = !inQuote;
            else
                arg += line[i];
        }
        args.push_back(std::move(arg));
    }
    for (;;) {
        while (i < n && isBlank(line[i])) ++i;
        if (i >= n) break;
        // Reaching a non-blank is enough to make an argument, so a bare "" yields an empty one. A
        // quote left open runs to the end of the line.
        std::string arg;
        bool inQuote = false;
        while (i < n) {
            char c = line[i];
            if (!inQuote && isBlank(c)) break;
            if (c == '\\') {
                size_t k = 0;
                while (i < n && line[i] == '\\') {
                    ++k;
                    ++i;
                }
                // Backslashes are special only in front of a quote, where each pair stands for
                // one. Three and a quote give one backslash and a literal quote; four give two
                // backslashes, and the quote stays unread for the next round to treat as a
                // delimiter.
                if (i < n && line[i] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(k, '\\');
                }
                continue;
            }
            if (c == '"') {
                // The pair leaves inQuote set, so "a""b c" is the single argument a"b c.
                if (inQuote && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';  // "" inside quotes is one literal quote
                    i += 2;
                } else {
                    inQuote = !inQuote;
                    ++i;
                }
                continue;
            }
            arg += c;
            ++i;
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string quoteArgument(std::string_view argument) {
    // An empty argument must be quoted, or it would vanish between the separating blanks.
    if (!argument.empty() && argument.find_first_of(" \t\n\r\"") == std::string_view::npos)
        return std::string(argument);
    std::string out = "\"";
    // Backslashes are held back until the next character shows whether they need doubling.
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // One held backslash before a quote becomes three, which the splitter reads as one
            // backslash and a literal quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes are doubled because the closing quote follows them; a single one would
    // escape it.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string joinCommandLine(const std::vector<std::string>& arguments) {
    std::string out;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) out += ' ';
        const std::string& a = arguments[i];
        if (i == 0) {
            // The program name takes no escapes: quotes only group it.
            bool needs = a.empty() || a.find_first_of(" \t") != std::string::npos;
            out += needs ? "\"" + a + "\"" : a;
        } else {
            out += quoteArgument(a);
        }
    }
    return out;
}

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> args;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return args;
    std::string all;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(got));
    close(fd);
    size_t start = 0;
    // Arguments end in a zero byte, so two zeros in a row keep an empty argument, while the final
    // zero adds none. If /proc could not be opened, the list is empty.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace kivo::win

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* numArgs) {
    if (!numArgs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::string> args;
    // Without a command line the only argument is the path of the running executable, or an empty
    // string if the link cannot be read. readlink adds no terminator, hence the explicit length.
    if (!commandLine || !*commandLine) {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        args.emplace_back(exe, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
        args = kivo::win::splitCommandLine(detail::narrow(commandLine), true);
    }
    std::vector<std::wstring> wide;
    size_t chars = 0;
    for (auto& a : args) {
        wide.push_back(detail::widen(a));
        chars += wide.back().size() + 1;
    }
    // One block: the pointer array, then the strings, so that one LocalFree frees it.
    size_t bytes = (wide.size() + 1) * sizeof(LPWSTR) + chars * sizeof(wchar_t);
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** argv = reinterpret_cast<LPWSTR*>(block);
    // Text starts after the pointers and their closing null: a and bc take three pointers and five
    // characters. Pointers come first so that both parts are aligned.
    auto* text = reinterpret_cast<wchar_t*>(block + (wide.size() + 1) * sizeof(LPWSTR));
    for (size_t i = 0; i < wide.size(); ++i) {
        argv[i] = text;
        std::wmemcpy(text, wide[i].c_str(), wide[i].size() + 1);
        text += wide[i].size() + 1;
    }
    argv[wide.size()] = nullptr;
    *numArgs = static_cast<int>(wide.size());
    return argv;
}

// LocalAlloc'ed blocks are malloc'ed here; a stronger definition elsewhere must agree.
__attribute__((weak)) HLOCAL WINAPI LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

LPSTR WINAPI GetCommandLineA() {
    // Built on the first call and never freed, so the returned pointer stays valid until exit.
    // Callers share this one writable buffer.
    static std::string* line = new std::string(kivo::win::joinCommandLine(kivo::win::commandLineArguments()));
    return line->data();
}

LPWSTR WINAPI GetCommandLineW() {
    // A separate copy made once; later writes to the narrow text do not show up here.
    static std::wstring* line = new std::wstring(detail::widen(GetCommandLineA()));
    return line->data();
}

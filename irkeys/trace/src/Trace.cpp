// The trace state of the process: switches read at start, one lock around every line.
#include "trace/Trace.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>

#include "trace/WideFormat.h"
#include "win/clock.h"
#include "win/debug.h"
#include "win/files.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/sync.h"

namespace {

// Keeps one process-wide TraceState that TraceInitTable fills, TracePrint reads and TraceUninit
// releases, each holding the same lock from start to end. Initialisation takes the program's name
// from its module path, opens the registry key of that name and turns each category's value into a
// one-byte switch. TracePrint drops a line whose category is off; otherwise it builds prefix and
// text in a fixed stack buffer and sends them to the log file, or to the debugger when no file is
// open. The category table is kept by pointer, not copied, so it must outlive the tracing.
constexpr DWORD kPathChars = 260;
constexpr DWORD kModuleChars = 512;
constexpr int kNoMemoryExitCode = 911;

struct TraceState {
    bool initialised = false;
    HINSTANCE instance = nullptr;
    const unsigned char* table = nullptr;
    std::size_t recordSize = 0;
    DWORD count = 0;
    unsigned char* switches = nullptr;
    WCHAR programName[kPathChars] = {};
    WCHAR logName[kPathChars] = {};
    HANDLE logFile = INVALID_HANDLE_VALUE;
    bool logToFile = false;
    DWORD startTime = 0;
};

// Built on first use, like the state below, so a trace from another file's static initialiser does
// not depend on initialisation order. The helpers that take a TraceState expect this lock to be
// held already.
std::mutex& traceLock() {
    static std::mutex lock;
    return lock;
}

TraceState& state() {
    static TraceState s;
    return s;
}

DWORD categoryDefault(const TraceState& s, DWORD index) {
    DWORD value;
    // Records are reached by byte offset because their size differs between programs; copying the
    // bytes avoids any demand on alignment.
    std::memcpy(&value, s.table + index * s.recordSize, sizeof value);
    return value;
}

// The record's name, bounded by the record even when a table forgot its terminator.
std::wstring categoryName(const TraceState& s, DWORD index) {
    const unsigned char* record = s.table + index * s.recordSize;
    // With four-byte characters, a record of 260 bytes gives (260 - 4) / 4 = 64 characters.
    std::size_t chars = (s.recordSize - sizeof(DWORD)) / sizeof(WCHAR);
    const WCHAR* name = reinterpret_cast<const WCHAR*>(record + sizeof(DWORD));
    return std::wstring(name, wcsnlen(name, chars));
}

void loadCategory(TraceState& s, HKEY key, DWORD index) {
    std::wstring name = categoryName(s, index);
    DWORD type = 0, value = 0, size = sizeof value;
    LSTATUS rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // A missing value, or one of the wrong type or size, is replaced by the table's default and
    // written back, so the switch appears in the registry for editing. If that write fails the
    // category stays off, even when its default is 1.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) {
        value = categoryDefault(s, index);
        if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof value) != ERROR_SUCCESS)
            value = 0;
    }
    s.switches[index] = value != 0 ? 1 : 0;
}

void loadLogName(TraceState& s, HKEY key) {
    DWORD type = 0, size = sizeof s.logName;
    LSTATUS rc = RegQueryValueExW(key, L"LogName", nullptr, &type, reinterpret_cast<BYTE*>(s.logName), &size);
    if (rc == ERROR_MORE_DATA && type == REG_SZ) {
        // A path longer than the facility keeps: no log file, and the user's value stays.
        s.logName[0] = L'\0';
        return;
    }
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        s.logName[0] = L'\0';
        // An empty value is created so that the name is there to be filled in; a value of another
        // type is overwritten.
        const WCHAR empty[1] = {L'\0'};
        RegSetValueExW(key, L"LogName", 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof empty);
        return;
    }
    // Registry strings may be stored without a terminator, so one is forced before the text is
    // used as a path.
    s.logName[kPathChars - 1] = L'\0';
    if (s.logName[0] == L'\0') return;
    // An existing log is kept and added to. Sharing lets others read it while the program runs,
    // and write-through avoids leaving lines in the system's cache.
    s.logFile = CreateFileW(s.logName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (s.logFile != INVALID_HANDLE_VALUE) s.logToFile = true;
}

void traceLoadSettings(TraceState& s) {
    std::wstring path = L"SOFTWARE\\KbmDebug\\";
    path += s.programName;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;  // every category stays off, no log file
    // Zeroed, so each switch is off until loaded, and never of length zero. A null pointer here
    // later tells TracePrint that the key could not be opened.
    s.switches = new (std::nothrow) unsigned char[s.count ? s.count : 1]();
    if (!s.switches) std::exit(kNoMemoryExitCode);
    for (DWORD i = 0; i < s.count; ++i) loadCategory(s, key, i);
    loadLogName(s, key);
    RegCloseKey(key);
}

// The line as UTF-16LE bytes (two per unit, no byte-order mark), as the log file holds it.
std::string utf16Bytes(const WCHAR* text, std::size_t length) {
    std::string bytes;
    bytes.reserve(length * 2);
    auto put = [&bytes](unsigned unit) {
        bytes += static_cast<char>(unit & 0xff);
        bytes += static_cast<char>((unit >> 8) & 0xff);
    };
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<uint32_t>(text[i]);
        if (c >= 0x10000 && c <= 0x10ffff) {
            // Characters beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, which
            // gives 0xD83D and 0xDE00.
            c -= 0x10000;
            put(0xd800 + (c >> 10));
            put(0xdc00 + (c & 0x3ff));
        } else {
            put(c > 0x10ffff ? 0xfffd : c);
        }
    }
    return bytes;
}

void writeLine(TraceState& s, const WCHAR* line, std::size_t length) {
    if (!s.logToFile) {
        OutputDebugStringW(line);
        return;
    }
    std::string bytes = utf16Bytes(line, length);
    // The file is open to other writers, so the end is looked up again before each line. A failed
    // write loses the line silently.
    SetFilePointer(s.logFile, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(s.logFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

DWORD TraceInitTable(HINSTANCE hInstance, const void* table, DWORD count, std::size_t recordSize) {
    std::lock_guard<std::mutex> guard(traceLock());
    TraceState& s = state();
    s = TraceState{};
    s.instance = hInstance;
    s.table = static_cast<const unsigned char*>(table);
    s.recordSize = recordSize;
    // Without a table, or with records too short to hold a name, the count is 0 and TracePrint
    // refuses every category.
    s.count = (table && recordSize > sizeof(DWORD)) ? count : 0;

    WCHAR module[kModuleChars] = {};
    // The null module means the running executable, so a DLL passing its own instance still gets
    // the settings of its host program.
    GetModuleFileNameW(nullptr, module, kModuleChars);
    module[kModuleChars - 1] = L'\0';
    const WCHAR* name = module;
    for (const WCHAR* p = module; *p; ++p)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    // At most 259 characters are copied into the zeroed array, which leaves the last one as
    // terminator.
    wcsncpy(s.programName, name, kPathChars - 1);

    traceLoadSettings(s);
    s.initialised = true;
    s.startTime = timeGetTime();
    return s.startTime;
}

void TracePrint(DWORD category, const WCHAR* format, ...) {
    std::lock_guard<std::mutex> guard(traceLock());
    TraceState& s = state();
    // The order matters: the switch may be indexed only after the pointer and the range have been
    // checked.
    if (!s.initialised || !s.switches || category >= s.count || !s.switches[category]) return;

    WCHAR line[TRACE_LINE_CHARS];
    std::wstring name = categoryName(s, category);
    std::size_t used =
        kivo::irtrace::formatWideArgs(line, TRACE_LINE_CHARS, L"%s(tid %4x) %6d:[%10s] - ", s.programName,
                                      static_cast<unsigned>(GetCurrentThreadId()),
                                      static_cast<int>(timeGetTime() - s.startTime), name.c_str());
    // Room is kept for "\r\n" and the zero; a longer text is cut.
    constexpr std::size_t kEnd = 2;
    if (used + kEnd + 1 < TRACE_LINE_CHARS) {
        va_list args;
        va_start(args, format);
        // With used at 100, the text gets 2000 - 100 - 2 = 1898 places including its zero, so used
        // ends at 1997 at most. The line end and final zero then fill places 1997 to 1999.
        used += kivo::irtrace::formatWide(line + used, TRACE_LINE_CHARS - used - kEnd, format, args);
        va_end(args);
    } else {
        used = TRACE_LINE_CHARS - kEnd - 1;
    }
    line[used++] = L'\r';
    line[used++] = L'\n';
    line[used] = L'\0';
    writeLine(s, line, used);
}

void TraceUninit() {
    std::lock_guard<std::mutex> guard(traceLock());
    TraceState& s = state();
    delete[] s.switches;
    if (s.logFile != INVALID_HANDLE_VALUE) CloseHandle(s.logFile);
    // Clearing the state also drops the freed pointer and closed handle, so a second call does
    // nothing harmful.
    s = TraceState{};
}

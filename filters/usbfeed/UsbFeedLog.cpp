// The filter's diagnostic texts: the debug log's categories and levels, prefixed "UsbSrc:  ".
#include "UsbFeedLog.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include <windows.h>

namespace usbfeed {

namespace {
// Must equal the number of LogCategory values, because the enum is cast straight to an index into
// levels.
constexpr int kCategories = 6;
// Before any filter was created the base classes' defaults hold: nothing is written.
std::atomic<int> levels[kCategories] = {};

std::mutex maskMutex;
uint8_t traceMask[68] = {};

void vlog(LogCategory category, const char* format, va_list ap) {
    // Tested before formatting, so a switched-off category costs no vsnprintf. Texts longer than
    // 255 characters are cut.
    if (debugLevel(category) < 1) return;
    char text[256];
    vsnprintf(text, sizeof text, format, ap);
    debugLog(category, 1, text);
}
}  // namespace

void setFilterDebugLevels() {
    for (LogCategory c : {LogCategory::Timing, LogCategory::Trace, LogCategory::Memory, LogCategory::Locking,
                          LogCategory::Error})
        levels[static_cast<int>(c)] = 0;
    // Custom texts have level 1 and pass this limit of 2; trace and error texts, also level 1,
    // fail against the 0 set above.
    levels[static_cast<int>(LogCategory::Custom)] = 2;
}

int debugLevel(LogCategory category) {
    return levels[static_cast<int>(category)].load();
}

void debugLog(LogCategory category, int level, const char* text) {
    // A text is written when its level is at most the category's.
    if (level > debugLevel(category)) return;
    std::string t = std::string("UsbSrc:  ") + text + "\n";
    OutputDebugStringA(t.c_str());
}

void trace(const char* text) {
    debugLog(LogCategory::Trace, 1, text);
}

void tracef(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vlog(LogCategory::Trace, format, ap);
    va_end(ap);
}

void errorf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vlog(LogCategory::Error, format, ap);
    va_end(ap);
}

void customLog(const char* text) {
    debugLog(LogCategory::Custom, 1, text);
}

void readFilterTraceMask() {
    uint8_t data[sizeof traceMask] = {};
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\iCompression\\UsbSrc", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        DWORD size = sizeof data, type = 0;
        // A failed query may have left part of the buffer filled, so it is cleared again. A value
        // shorter than 68 bytes succeeds and leaves zeros after it.
        if (RegQueryValueExA(key, "DbgFilter", nullptr, &type, data, &size) != ERROR_SUCCESS)
            std::fill(std::begin(data), std::end(data), 0);
        RegCloseKey(key);
    }
    // The registry is read before the lock is taken, so the mutex covers only the copy.
    std::lock_guard g(maskMutex);
    std::copy(std::begin(data), std::end(data), traceMask);
}

}  // namespace usbfeed

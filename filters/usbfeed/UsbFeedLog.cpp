// The filter's diagnostic texts: the debug log, prefixed "UsbSrc:  ".
#include "UsbFeedLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include <windows.h>

namespace usbfeed {

void trace(const char* text) {
    std::string t = std::string("UsbSrc:  ") + text + "\n";
    OutputDebugStringA(t.c_str());
}

namespace {
void vtrace(const char* format, va_list ap) {
    char text[256];
    vsnprintf(text, sizeof text, format, ap);
    trace(text);
}
}  // namespace

void tracef(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vtrace(format, ap);
    va_end(ap);
}

// Error texts go to the same log: the filter's error category is not written at its levels.
void errorf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vtrace(format, ap);
    va_end(ap);
}

}  // namespace usbfeed

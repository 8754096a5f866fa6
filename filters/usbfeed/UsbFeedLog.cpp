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

void tracef(const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    trace(text);
}

void errorf(const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    trace(text);
}

}  // namespace usbfeed

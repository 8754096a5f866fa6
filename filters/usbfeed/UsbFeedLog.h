// Where the filter's diagnostic texts go: the base classes' debug log, prefixed "UsbSrc:  ".
#pragma once

namespace usbfeed {
void trace(const char* text);
void tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace usbfeed

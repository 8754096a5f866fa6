// Where the filter's diagnostic texts go: the base classes' debug log, prefixed "UsbSrc:  ", in its
// categories. A filter's creation sets the levels: timing, trace, memory, locking and error 0, the
// custom category "Kivo_Debug" 2. A text is written when its level is at most its category's, so the
// custom texts of level 1 are written and the trace and error texts (level 1) are not.
#pragma once

namespace usbfeed {

enum class LogCategory { Timing, Trace, Memory, Locking, Error, Custom };

// The levels a filter's creation sets.
void setFilterDebugLevels();
int debugLevel(LogCategory category);
void debugLog(LogCategory category, int level, const char* text);

// Trace (level 1), error (level 1) and custom (level 1) texts.
void trace(const char* text);
void tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void customLog(const char* text);

// The filter's own trace channel: its category mask is read from `DbgFilter` (68 bytes under
// "Software\iCompression\UsbSrc") at a filter's creation; the channel's output is switched off in
// this product, so it writes nothing whatever the mask says.
void readFilterTraceMask();

}  // namespace usbfeed

// FFmpeg's own messages on the debug output (KIVO_DEBUG_OUTPUT) instead of the user's console.
#include <cstdarg>
#include <string>

#include "win/debug.h"

extern "C" {
#include <libavutil/log.h>
}

namespace kivo::codecs {

namespace {

void toDebugOutput(void* context, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) OutputDebugStringA(("ffmpeg: " + text).c_str());
}

// Set when the library loads, before any filter of it runs: every user of FFmpeg in a process loads it.
[[maybe_unused]] const bool kInstalled = [] {
    av_log_set_callback(toDebugOutput);
    return true;
}();

}  // namespace

}  // namespace kivo::codecs

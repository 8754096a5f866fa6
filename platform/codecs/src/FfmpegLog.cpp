// FFmpeg's own messages on the debug output (KIVO_DEBUG_OUTPUT) instead of the user's console.
#include <cstdarg>
#include <string>

#include "win/debug.h"

extern "C" {
#include <libavutil/log.h>
}

namespace kivo::codecs {

namespace {

// A message may come in pieces (a line's end in a later call) or hold several lines: each whole line
// goes out on its own, the pieces of one thread joined.
void toDebugOutput(void* context, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    thread_local std::string pending;
    thread_local int printPrefix = 1;
    char piece[1024];
    av_log_format_line2(context, level, format, args, piece, sizeof piece, &printPrefix);
    pending += piece;
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        std::string line = pending.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) OutputDebugStringA(("ffmpeg: " + line).c_str());
    }
}

// Set when the library loads, before any filter of it runs: every user of FFmpeg in a process loads it.
[[maybe_unused]] const bool kInstalled = [] {
    av_log_set_callback(toDebugOutput);
    return true;
}();

}  // namespace

}  // namespace kivo::codecs

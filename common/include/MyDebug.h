// Debug channel: per-class formatted lines to the debugger output, switched in the registry.
#pragma once

#include <atomic>

#include "RegData.h"

inline constexpr const char* DEBUG_REG_KEY = "SOFTWARE\\Kivo Devices\\Debug\\1.00.000";

// Values of the master switch g_EnableDebug that turn output on.
inline constexpr int DEBUG_ENABLE_VALUE_1 = 8036;
inline constexpr int DEBUG_ENABLE_VALUE_2 = 39187;

// Process-wide switches of this module (-1 until the first channel reads them).
extern std::atomic<int> g_OutFileName;
extern std::atomic<int> g_OutDebugID;
extern std::atomic<int> g_EnableDebug;

class MyDebug {
  public:
    // Size of the formatting buffer: a line's text is cut to 511 characters.
    static constexpr int FORMAT_BUFFER_SIZE = 512;

    MyDebug(const char* sourceFilePath, const char* debugName);
    ~MyDebug();
    MyDebug(const MyDebug&) = delete;
    MyDebug& operator=(const MyDebug&) = delete;

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void printTagged(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The channel's own switch; the master switch is not consulted.
    bool isSwitchedOn() const;
    bool isSwitchOn() const { return isSwitchedOn(); }

    const char* getSourceFileName() const { return sourceFileName_.c_str(); }
    const char* getDebugName() { return switch_.getName(); }

    // Forgets the process-wide switches so that the next channel reads them again (tests).
    static void forgetProcessSwitches();

  private:
    bool gateOpen() const;

    std::string sourceFileName_;
    mutable IntRegData switch_;
};

// Arguments of a channel member's constructor: `MyDebug dbg_{MYDEBUG_ARGS("CmdManager")};`
#define MYDEBUG_ARGS(debugName) __FILE__, debugName

// A file-level channel built at its first use (never in a static initialiser, so that the
// registry in force when the code first runs is the one read): `MYDEBUG_FILE_CHANNEL(dbg, "ScanChAlgorithm")`
// defines `static MyDebug& dbg()`.
#define MYDEBUG_FILE_CHANNEL(accessor, debugName)    \
    static MyDebug& accessor() {                     \
        static MyDebug channel(__FILE__, debugName); \
        return channel;                              \
    }

// Tagged line with the calling function's name as the tag.
#define MYDEBUG_TRACE(channel, ...) (channel).printTagged(__func__, __VA_ARGS__)

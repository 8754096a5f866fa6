// Records that the programs lend the engine with a command, and the engine's still-image request.
// Fields that carry a window, a handle or an address are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The class library's pictures (its names are global to users of vcl.h).
namespace kivo::vcl {
class TBitmap;
}  // namespace kivo::vcl

// Video-window modes of CmdParamRecord::mode.
inline constexpr int VIDEO_WINDOW_FULL_SCREEN = 0x300000;
inline constexpr int VIDEO_WINDOW_WINDOWED = 0x400000;
inline constexpr int VIDEO_WINDOW_PLACED = 0x800000;
inline constexpr int VIDEO_WINDOW_PLACED_AT_START = 0xB00000;

// Parameter of the start, input and window commands.
struct CmdParamRecord {
    int inUse;    // the program's own marker
    int surfing;  // the engine reads it as the no-crop flag
    int mode;     // VIDEO_WINDOW_*
    int videoLeft;
    int videoTop;
    int videoWidth;
    int videoHeight;
    int clientWidth;
    int clientHeight;
    int formLeft;
    int formTop;
    int formWidth;
    int formHeight;
    int screenWidth;
    int screenHeight;
    int fullScreen;
    int reason;
    intptr_t videoWindow;  // the video window's owner window
    int sourceId;          // VIDEO_SOURCE_*
};

// Parameter of CMD_START_SCHEDULE_RECORD.
struct ScheduleRecordCmd {
    static constexpr size_t FILE_NAME_BYTES = 512;

    int videoSource;
    int tunerSource;  // 1 antenna, 0 cable
    int channel;
    char fileName[FILE_NAME_BYTES];  // zero-terminated text
    int recordFormat;                // OUTPUT_TYPE_*
    int videoBitRate;
    int audioBitRate;
    int resolution;
    int audioSampleRate;
    int sourceType;  // 150 to 153
    int reserved137;
    int closeWhenDone;
    int shutDownWhenDone;
    int reserved140;
    intptr_t previewParam;  // CmdParamRecord* of the preview

    // The record file name, or null when the field holds no terminating zero (a name that would run
    // past the field is refused, never read on).
    const char* recordFileName() const {
        return std::memchr(fileName, 0, FILE_NAME_BYTES) != nullptr ? fileName : nullptr;
    }
};

// Sub-codes of ScheduleEndRecord.
inline constexpr int SCHEDULE_END_STOP_TIME = 1;
inline constexpr int SCHEDULE_END_DEVICE_ERROR = 3;
inline constexpr int SCHEDULE_END_PAUSE_BUFFER_LOW = 4;
inline constexpr int SCHEDULE_END_SPACE_LOW = 5;
inline constexpr int SCHEDULE_END_STOPPED_EARLY = 11;
inline constexpr int SCHEDULE_END_DUE_IN_SCHEDULE = 50;
inline constexpr int SCHEDULE_END_DUE_IN_RECORD = 59;
inline constexpr int SCHEDULE_END_DUE_IN_PLAY = 510;

// Parameter of CMD_WAIT_UI_ACK: the engine holds the command until the program sets done.
struct ScheduleEndRecord {
    int subCode;
    int done;  // written last by the program, polled by the worker
    int reserved2;
    int followKey;
    int followParam;
    intptr_t scheduleCmd;  // ScheduleRecordCmd*
    intptr_t reservation;  // the program's scheduled reservation
};

// Parameter of CMD_SURF_CHANNEL, as the engine reads it.
struct SurfChannelRecord {
    int reserved0;
    int channel;  // the channel to tune
    int reserved2;
    int reserved3;
    int cellLeft;  // where the live video goes
    int cellTop;
    int cellWidth;
    int cellHeight;
    int reserved8;
    int reserved9;
    intptr_t stillBitmap;  // the TBitmap that receives the still, or 0 for none
};

// Still-image formats of StillImageRecord::format.
inline constexpr int STILL_FORMAT_BMP = 1;

// One still-image request of the engine.
struct StillImageRecord {
    static constexpr size_t FILE_NAME_BYTES = 512;

    int format;  // STILL_FORMAT_*
    int width;
    int height;
    char fileName[FILE_NAME_BYTES];
    kivo::vcl::TBitmap* target;  // the caller's picture, or null for a file
};

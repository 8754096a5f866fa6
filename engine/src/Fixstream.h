// Rewrite of a finished recording into disc packs (or into elementary streams), and the finishing
// of a recording's first packs and tail in place.
#pragma once

#include <cstdint>
#include <string>

// Record formats that choose the tail kind (OUTPUT_TYPE_* of the configuration store).
inline constexpr int FIX_FORMAT_VCD = 0;
inline constexpr int FIX_FORMAT_SVCD = 1;
inline constexpr int FIX_FORMAT_DVD = 5;

// remuxProgramStream's mode that splits into elementary streams.
inline constexpr int REMUX_MODE_SPLIT = 10;

// Results of remuxProgramStream.
inline constexpr int REMUX_DONE = 0;
inline constexpr int REMUX_INPUT_ERROR = 1;
inline constexpr int REMUX_OUTPUT_ERROR = 2;
inline constexpr int REMUX_NO_MEMORY = 3;

// Tail kinds of findTailEnd and completeTail.
enum class TailKind { Mpeg1Packs, Mpeg2Packs2324, Mpeg2Packs2048, PacketWalk };

inline constexpr int TAIL_BYTES = 65536;
inline constexpr int TAIL_BUFFER_BYTES = 131072;

class FixStream {
  public:
    // Rewrites the recording for its disc format, or splits it into .m2v and .mpa. False when the
    // file does not exist or the rewrite failed; a failed rewrite leaves the recording as it was.
    bool fixForDisc(const char* fileName, bool splitStreams, int* progress);
    // Finishes the recording in place (first packs for DVD, then the tail). False when nothing could be done.
    bool finishFile(const char* fileName, int format);
    bool fixStartPacks(const char* fileName);
    bool trimTail(const char* fileName, int format);
};

// Rewrites inName into outName (packs of the format the input implies, or the split files).
int remuxProgramStream(const char* outName, const char* inName, int mode, int* progress);

// The name of a split stream: the file name cut at its last dot, with the given extension.
std::string splitStreamName(const std::string& name, const char* extension);

TailKind tailKindOf(int format);
// Over the first TAIL_BYTES of `tail` (TAIL_BUFFER_BYTES long, 0xAA past the data): the end of the
// last whole pack or packet, or -1.
int findTailEnd(TailKind kind, const uint8_t* tail);
// Repairs the tail in place (ending in the sequence and program end codes); the length to write
// back, or -1 when the tail cannot be repaired.
int completeTail(TailKind kind, uint8_t* tail);

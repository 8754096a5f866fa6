// Constants of the time-shift ring file and its buffer modes, shared by both stream-queue generations.
#pragma once

#include <cstdint>

// Block size of the ring; also the first write chunk and sample size.
inline constexpr int32_t RING_BLOCK_SIZE = 65536;
// Blocks at the start of the ring file that are written once and never overwritten.
inline constexpr int32_t KEPT_BLOCKS = 5;
// Entries of the time table beyond the block count, and the margin of the readable window.
inline constexpr int32_t RING_MARGIN_BLOCKS = 10;
// Longest wait of a reader for new data.
inline constexpr uint32_t READ_WAIT_MS = 5000;

inline constexpr int32_t BUFFER_MODE_RECORD = 1;
inline constexpr int32_t BUFFER_MODE_TIMESHIFT = 2;
inline constexpr int32_t BUFFER_MODE_PLAYBACK = 3;

// Graph event of the time-shift filters with the reader's percent.
inline constexpr long NOTIFY_TIME_SHIFT_STATUS = 2468;

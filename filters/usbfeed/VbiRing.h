// The process's VBI ring (32768 bytes of packet payloads) and its list of 64 packets, shared by every
// VBI pin of the process: the MPEG pin's buffers are walked for the box's 00 00 01 BD packets, the VBI
// pin takes them one at a time.
#pragma once

#include <cstdint>

#include <windows.h>

namespace usbfeed::vbiring {

inline constexpr DWORD kSampleSize = 1024;

// The ring exists between a VBI pin's activation (open) and deactivation (close); without it payloads
// are skipped.
void open();
void close();
// Walks one MPEG buffer (stream offset of its first byte); `first` starts the parser afresh.
void copyPacket(uint64_t offset, const uint8_t* buffer, DWORD count, bool first);
bool hasPacket();
// Copies the oldest packet (or what fits of it; the rest stays for the next take) with every whole
// 32-bit word byte-reversed back; the bytes copied.
DWORD takePacket(uint8_t* buffer, DWORD size);

}  // namespace usbfeed::vbiring

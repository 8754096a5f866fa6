// The process's VBI ring and packet list: the MPEG pin's buffers are walked for the box's private-stream-1
// packets, whose payloads wait here until the VBI pin takes them.
#include "VbiRing.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "UsbFeedLog.h"

namespace usbfeed::vbiring {

namespace {
// Scans a byte stream for length-prefixed packets and queues their payloads in a circular byte
// buffer, while a second circular list records where each packet starts and how long it is.
// copyPacket is the producer and takePacket the consumer; both work on one shared VbiBuffers under
// its lock, so they may run on different threads. hasPacket sees a packet only after its last byte
// has been copied. open must come first, since nothing is stored while capacity is 0, and a
// consumer asks hasPacket before calling takePacket.
constexpr DWORD kRingSize = 32768;
constexpr int kPackets = 64;

struct PacketEntry {
    DWORD start, length;
    uint64_t offset;
};
}  // namespace

// Equal positions can mean an empty or a full ring, and equal indices an empty or a full list;
// freeBytes settles the first and full the second. A capacity of 0 marks the closed ring.
// lastField starts at 255 because real values are a single bit, so the first packet cannot pass
// for a repeat.
struct VbiBuffers {
    std::mutex lock;
    uint8_t ring[kRingSize];
    DWORD capacity = 0, freeBytes = 0, writePos = 0, readPos = 0;
    uint64_t written = 0;
    PacketEntry list[kPackets] = {};
    int writeIndex = 0, readIndex = 0;
    bool full = false;
    // Parser state kept between MPEG buffers.
    int match = 0, state = 0;
    DWORD remaining = 0, payloadSeen = 0;
    bool entering = false;  // the packet being copied is entered in the list
    int lastField = 255;
    unsigned drops = 0, totalDrops = 0, packets = 0;
};

namespace {
VbiBuffers& buffers() {
    static VbiBuffers b;
    return b;
}
}  // namespace

// Each state leaves its progress in VbiBuffers, so a start code, length or payload may be cut
// anywhere between two calls. The lock is held for the whole walk, and a take waits until the
// buffer is done.
void copyPacket(uint64_t offset, const uint8_t* buffer, DWORD count, bool first) {
    VbiBuffers& b = buffers();
    std::lock_guard g(b.lock);
    if (first) {
        b.match = b.state = 0;
        b.remaining = b.payloadSeen = 0;
        b.lastField = 255;
        b.drops = b.totalDrops = b.packets = 0;
    }
    if (b.full && b.writeIndex == b.readIndex) {
        trace("FillBufferCopyVbi: PktList overrun, dropping entry.");
        // The dropped packet's bytes go back to the ring, so the next take starts at the next packet.
        const PacketEntry& dropped = b.list[b.readIndex];
        // The bytes can be freed by moving the read position only when the entry starts there.
        // Start 32700 with length 100 gives 32800 % 32768 = 32.
        if (b.capacity && dropped.start == b.readPos) {
            b.readPos = (dropped.start + dropped.length) % b.capacity;
            b.freeBytes = std::min(b.capacity, b.freeBytes + dropped.length);
        }
        b.readIndex = (b.readIndex + 1) % kPackets;
        b.full = false;
    }
    static const uint8_t kCode[4] = {0, 0, 1, 0xBD};
    bool overflowLogged = false;
    DWORD i = 0;
    while (i < count) {
        switch (b.state) {
            case 0:
                // The direct search needs four bytes at hand and no prefix carried over from the
                // previous buffer; otherwise the byte-wise matcher below does the work.
                if (b.match == 0 && count - i >= 4) {
                    // Search the rest of the buffer for the whole code.
                    const uint8_t* hit = nullptr;
                    for (DWORD j = i; j + 4 <= count; ++j)
                        if (buffer[j] == 0 && buffer[j + 1] == 0 && buffer[j + 2] == 1 &&
                            buffer[j + 3] == 0xBD) {
                            hit = buffer + j;
                            break;
                        }
                    if (hit) {
                        i = static_cast<DWORD>(hit - buffer) + 4;
                        b.state = 1;
                    } else {
                        i = count - 3;  // the last three bytes may start a code
                        b.match = 0;
                        // Three bytes raise match from 0 to 3 at most, so no code can complete
                        // here and kCode is not overrun.
                        while (i < count) {
                            if (buffer[i] == kCode[b.match])
                                ++b.match;
                            else
                                b.match = buffer[i] == 0 ? (b.match == 2 ? 2 : 1) : 0;
                            ++i;
                        }
                    }
                    break;
                }
                if (buffer[i] == kCode[b.match]) {
                    if (++b.match == 4) {
                        b.match = 0;
                        b.state = 1;
                    }
                } else {
                    // A zero that breaks the match can still belong to a code: 00 00 00 01 BD
                    // takes match through 1, 2, 2, 3, 4, and falling back to 0 at the third zero
                    // would miss it.
                    b.match = buffer[i] == 0 ? (b.match == 2 ? 2 : 1) : 0;
                }
                ++i;
                break;
            case 1:
                ++b.packets;
                // The length is big-endian and read one byte per state, because its bytes may lie
                // in different buffers: hex 01 then 20 gives 0x0120 = 288.
                b.remaining = static_cast<DWORD>(buffer[i++]) << 8;
                b.state = 2;
                break;
            case 2: {
                b.remaining |= buffer[i++];
                b.payloadSeen = 0;
                // A packet is admitted only if its full length is free before the first byte is
                // copied. Its list slot is filled now, but writeIndex stays put until the payload
                // is complete.
                b.entering = b.capacity && b.freeBytes >= b.remaining && b.remaining > 0;
                if (b.entering) {
                    b.list[b.writeIndex] = {b.writePos, b.remaining, offset + i};
                    tracef("FillBuffer: VbiPkt Start=%u Len=%u", b.writePos, b.remaining);
                }
                b.state = b.remaining ? 3 : 0;
                break;
            }
            case 3: {
                DWORD left = count - i;
                DWORD n = std::min(left, b.remaining);
                if (b.entering && b.capacity && b.freeBytes > 0) {
                    // Byte 7 of the payload names the field (words are still byte-reversed: it sits at 4).
                    if (b.payloadSeen <= 4 && b.payloadSeen + n > 4) {
                        int field = buffer[i + (4 - b.payloadSeen)] & 1;
                        if (b.lastField != 255 && field == b.lastField) {
                            if (!b.drops)
                                tracef("CopyVbiPacket: Dropped field %u at %X? Data=%X %u bytes.", field,
                                       static_cast<unsigned>(offset + i), buffer[i], b.remaining);
                            ++b.drops;
                            ++b.totalDrops;
                        } else if (b.drops) {
                            tracef("CopyVbiPacket: Field resumed %u after %u drops, %u of %u.", field,
                                   b.drops, b.totalDrops, b.packets);
                            b.drops = 0;
                        }
                        b.lastField = field;
                    }
                    // One pass copies up to the ring's end or the read position, and the outer
                    // loop brings the rest. With writePos 32000, readPos 1000 and a 1000-byte
                    // payload, 768 bytes go to the end and 232 to the start.
                    DWORD contiguous = b.writePos >= b.readPos || b.freeBytes == b.capacity
                                           ? b.capacity - b.writePos
                                           : b.readPos - b.writePos;
                    DWORD c = std::min({n, b.freeBytes, contiguous});
                    std::memcpy(b.ring + b.writePos, buffer + i, c);
                    b.writePos = (b.writePos + c) % b.capacity;
                    b.freeBytes -= c;
                    b.written += c;
                    i += c;
                    b.remaining -= c;
                    b.payloadSeen += c;
                    if (c < n && b.freeBytes == 0) b.entering = false;
                } else {
                    if (b.capacity && !overflowLogged) {
                        tracef("FillBuffer: VbiData overflow: dropping %u bytes.", n);
                        overflowLogged = true;
                    }
                    b.entering = false;
                    // Skipped payload is still counted down, so its bytes are not searched for a
                    // start code.
                    i += n;
                    b.remaining -= n;
                    b.payloadSeen += n;
                }
                if (b.remaining == 0) {
                    if (b.entering) {
                        b.writeIndex = (b.writeIndex + 1) % kPackets;
                        if (b.writeIndex == b.readIndex) {
                            trace("FillBufferCopyVbi: PktList[] is full!");
                            b.full = true;
                        }
                    }
                    b.state = 0;
                }
                break;
            }
        }
    }
}

bool hasPacket() {
    VbiBuffers& b = buffers();
    std::lock_guard g(b.lock);
    // Equal indices alone would make a list of 64 waiting packets look empty.
    return b.full || b.readIndex != b.writeIndex;
}

// A packet must be waiting: the entry at readIndex is used without asking whether it is still
// current.
DWORD takePacket(uint8_t* buffer, DWORD size) {
    VbiBuffers& b = buffers();
    std::lock_guard g(b.lock);
    PacketEntry& e = b.list[b.readIndex];
    DWORD valid = b.capacity - b.freeBytes;
    if (e.start != b.readPos)
        tracef("ReadVbiData: PktList.Start(%u) is out of sync WRT RdIndex(%u)!", e.start, b.readPos);
    if (e.length > valid) tracef("ReadVbiData: PktLen(%u) is greater than ValidBytes(%u)!", e.length, valid);
    if (e.length > size) tracef("ReadVbiData: PktLen(%u) is greater than BufSize(%u)!", e.length, size);
    tracef("ReadVbiData: Pkt Start=%u Len=%u", e.start, e.length);
    DWORD copied = 0, want = std::min({e.length, size, valid});
    // The capacity test ends the loop after close, when the modulo below would divide by zero.
    while (copied < want && b.capacity) {
        // Equal positions mean a full ring here, as there are still bytes to copy, so the run goes
        // to the ring's end.
        DWORD contiguous = b.readPos < b.writePos ? b.writePos - b.readPos : b.capacity - b.readPos;
        DWORD c = std::min(want - copied, contiguous);
        std::memcpy(buffer + copied, b.ring + b.readPos, c);
        copied += c;
        b.readPos = (b.readPos + c) % b.capacity;
        b.freeBytes += c;
    }
    // The entry shrinks in place and keeps its slot: a 1500-byte packet read with size 1024 leaves
    // an entry of 476 bytes.
    if (copied < e.length) {
        e.start = b.readPos;
        e.length -= copied;
        tracef("ReadVbiData: Pkt partially consumed, New Start=%u Len=%u", e.start, e.length);
    } else {
        b.readIndex = (b.readIndex + 1) % kPackets;
        b.full = false;
    }
    // This moves payload byte 4, which copyPacket tests for the field, to index 7. One to three
    // bytes after the last whole word stay as they are.
    for (DWORD i = 0; i + 4 <= copied; i += 4) {
        std::swap(buffer[i], buffer[i + 3]);
        std::swap(buffer[i + 1], buffer[i + 2]);
    }
    return copied;
}

void open() {
    VbiBuffers& b = buffers();
    std::lock_guard g(b.lock);
    b.capacity = b.freeBytes = kRingSize;
    b.writePos = b.readPos = 0;
    b.written = 0;
    b.writeIndex = b.readIndex = 0;
    // The parser goes back to searching for a start code, so a payload whose beginning was skipped
    // is not stored from its middle.
    b.state = b.match = 0;
    b.full = false;
}

void close() {
    VbiBuffers& b = buffers();
    std::lock_guard g(b.lock);
    // Only the capacity changes: copyPacket goes on following packet boundaries but discards the
    // payloads.
    b.capacity = 0;
}

}  // namespace usbfeed::vbiring

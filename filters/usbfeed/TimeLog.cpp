// The process's event time log: marks in a ring of 10000 time-stamped records, saved to a file when
// the registry asks for it, and the filter's diagnostic texts.
#include <fcntl.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "UsbFeed.h"
#include "UsbFeedLog.h"
#include "win/files.h"

namespace usbfeed {

namespace timelog {

namespace {
// Written to the first header field by resetTimeLog, so a saved log begins with these four bytes.
constexpr uint32_t kMagic = 0x06676F4C;
constexpr uint32_t kCapacity = 10000;

#pragma pack(push, 1)
// This layout is the file format, since saveTimeLog writes the struct as raw bytes: 32 + 32 + 16 +
// 32 bytes of fields and 30 names of 16 give 592.
struct Header {
    uint32_t magic, zero0, capacity, next, count, ringAddress, lastMask, zero1;
    uint64_t resetTsc, previousPass, currentPass, lastTsc;
    uint32_t resetTick, undefined0, saveTick, undefined1;
    uint8_t zeros[32];
    char names[30][16];
};
struct Record {
    uint32_t mask;
    uint64_t tsc;
};
#pragma pack(pop)
static_assert(sizeof(Header) == 592);
static_assert(sizeof(Record) == 12);

struct Log {
    Header header{};
    Record ring[kCapacity];
    bool reset = false;
};

Log& log() {
    static Log l;
    return l;
}

// Stores the state of all channels after the change, not just the one that changed. Begin 0, begin
// 1, end 0 gives the masks 1, 3, 2.
void mark(int n, bool begin) {
    if (n < 0 || n > 30) return;
    Log& l = log();
    Header& h = l.header;
    uint32_t mask = begin ? (h.lastMask | (1u << n)) : (h.lastMask & ~(1u << n));
    uint64_t now = __rdtsc();
    // The wrap happens on the mark after the ring is full, so next can rest at 10000. The two pass
    // fields keep the start times of this pass and the one before.
    if (h.next >= kCapacity) {
        h.previousPass = h.currentPass;
        h.currentPass = now;
        h.next = 0;
    }
    l.ring[h.next++] = {mask, now};
    h.lastTsc = now;
    h.lastMask = mask;
    ++h.count;
}

bool writeAll(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::write(fd, c, n);
        // A short write goes round the loop again with the rest; zero or an error ends it, so it
        // cannot spin.
        if (w <= 0) return false;
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
}  // namespace

void resetTimeLog() {
    Log& l = log();
    Header& h = l.header;
    // The clearing stops at names, so channel names outlive a reset.
    std::memset(&h, 0, offsetof(Header, names));
    h.magic = kMagic;
    h.capacity = kCapacity;
    h.ringAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(l.ring));
    uint64_t now = __rdtsc();
    h.resetTsc = h.previousPass = h.currentPass = h.lastTsc = now;
    h.resetTick = GetTickCount();
    l.reset = true;
}

void nameTimeLogChannel(int n, const char* text) {
    if (n < 0 || n >= 30 || !text) return;
    std::snprintf(log().header.names[n], 16, "%s", text);
}

void markEventBegin(int n) {
    mark(n, true);
}
void markEventEnd(int n) {
    mark(n, false);
}

int saveTimeLog(const char* fileName) {
    Log& l = log();
    if (!l.reset) return -4;
    if (!fileName || !*fileName) return -5;
    Header& h = l.header;
    for (auto& name : h.names)
        if (!name[0]) std::snprintf(name, 16, "Unnamed");
    std::string path = kivo::win::toHostPath(fileName);
    if (path.empty()) return -8;
    // Never through a symbolic link someone left at the name.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -8;
    // In the file lastTsc is therefore the time of saving, not of the last mark.
    h.lastTsc = __rdtsc();
    h.saveTick = GetTickCount();
    bool ok = writeAll(fd, &h, sizeof h);
    // After a wrap the oldest record is at next, so the file gets the tail first and stays in time
    // order. With 10003 marks next is 3: records 3 to 9999 are written, then 0 to 2.
    if (ok && h.count > kCapacity) {
        ok = writeAll(fd, l.ring + h.next, (kCapacity - h.next) * sizeof(Record)) &&
             writeAll(fd, l.ring, h.next * sizeof(Record));
    } else if (ok) {
        ok = writeAll(fd, l.ring, h.count * sizeof(Record));
    }
    ::close(fd);
    return ok ? 0 : -10;
}

std::string nextTimeLogName() {
    char name[32];
    for (unsigned i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "C:\\TimeLog%02u.dat", i);
        if (GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES) return name;
    }
    // With all hundred names taken, saveTimeLog opens this one with O_TRUNC and replaces its
    // contents.
    return "C:\\TimeLog99.dat";
}

}  // namespace timelog
}  // namespace usbfeed

// The MPEG file probes: system stream kind, sequence header and the audio sampling rate.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FileTools.h"
#include "win/files.h"
#include "win/sync.h"

namespace {

constexpr DWORD kVideoProbeSize = 65536;
constexpr size_t kVideoScanEnd = 65526;  // room for the longest look behind a start code
constexpr DWORD kAudioBlock = 10240;
constexpr int kAudioBlocks = 201;
constexpr size_t kCarry = 4;

// A file opened for reading without sharing, closed when it goes.
class ReadFileHandle {
  public:
    explicit ReadFileHandle(const char* name) {
        if (name != nullptr)
            handle_ =
                CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~ReadFileHandle() {
        if (isOpen()) CloseHandle(handle_);
    }
    ReadFileHandle(const ReadFileHandle&) = delete;
    ReadFileHandle& operator=(const ReadFileHandle&) = delete;

    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    // Bytes read, or -1 when the read failed.
    long read(BYTE* buffer, DWORD size) {
        DWORD got = 0;
        if (!ReadFile(handle_, buffer, size, &got, nullptr)) return -1;
        return static_cast<long>(got);
    }
    bool seek(uint64_t offset) {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != FALSE;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

bool startCodeAt(const BYTE* b, size_t p) {
    return b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1;
}

// 4 MPEG-1 pack header (12 bytes to the next start code), 3 MPEG-2 pack header without stuffing
// (14 bytes), -1 for anything else; the pack position stays -1 when no pack header was seen.
int systemStreamKind(const BYTE* b, long* packPosition) {
    long pack = -1, other = -1;
    size_t p = 0;
    for (;;) {
        size_t next = p + 1;
        if (startCodeAt(b, p)) {
            if (b[p + 3] == 0xBA) {
                pack = static_cast<long>(p);
                next = p + 5;
            } else {
                other = static_cast<long>(p);
            }
        }
        if (pack >= 0 && other >= 0) break;
        p = next;
        if (p >= kVideoScanEnd) break;
    }
    *packPosition = pack;
    if (pack < 0 || other < 0) return PROBE_FORMAT_UNKNOWN;
    if (other - pack == 12) return 4;
    if (other - pack == 14) return 3;
    return PROBE_FORMAT_UNKNOWN;
}

}  // namespace

bool probeMpegVideo(const char* fileName, int* streamFormat, int* is25fps, int* width, int* height,
                    int* bitRate) {
    // Zeroed, so that a short file leaves zeros behind its end.
    std::vector<BYTE> buffer(kVideoProbeSize, 0);
    {
        ReadFileHandle file(fileName);
        if (!file.isOpen()) return false;
        if (file.read(buffer.data(), kVideoProbeSize) < 0) return false;
    }
    const BYTE* b = buffer.data();

    long pack = -1;
    int format = systemStreamKind(b, &pack);
    if (std::memcmp(b, "RIFF", 4) == 0)
        format = 4;  // a RIFF-wrapped MPEG-1 file (video CD)
    else if (pack < 0)
        format = 3;  // an elementary stream
    if (streamFormat) *streamFormat = format;

    if (is25fps) *is25fps = 0;
    for (size_t p = 0; p < kVideoScanEnd; ++p) {
        if (!startCodeAt(b, p) || b[p + 3] != 0xB3) continue;
        const BYTE* s = b + p;
        if (width) *width = s[4] * 16 + (s[5] >> 4);
        if (height) *height = (s[5] & 0x0F) * 256 + s[6];
        if (bitRate) *bitRate = (s[8] * 1024 + s[9] * 4 + (s[10] >> 6)) * 400;
        int rateCode = s[7] & 0x0F;
        if (is25fps) *is25fps = (rateCode == 3 || rateCode == 6) ? 1 : 0;
        break;
    }
    return true;
}

int probeMpegAudio(const char* fileName, int streamFormat, int* samplingCode) {
    std::vector<BYTE> buffer(kCarry + kAudioBlock, 0);
    BYTE* b = buffer.data();
    size_t length = 0;  // real bytes at the buffer's start once the packet is found
    bool found = false;
    {
        ReadFileHandle file(fileName);
        if (!file.isOpen()) return 0;
        // Only bytes read from the file are scanned: the carried tail of the previous block and this
        // block's data, so a start code is never made of padding or of stale bytes, and the packet's
        // offset is never before the file's start.
        uint64_t consumed = 0;  // file offset just behind the data read so far
        size_t carried = 0;
        for (int k = 0; k < kAudioBlocks && !found; ++k) {
            long got = file.read(b + carried, kAudioBlock);
            if (got <= 0) break;
            size_t end = carried + static_cast<size_t>(got);
            uint64_t bufferOffset = consumed - carried;
            for (size_t p = 0; p + 4 <= end; ++p) {
                if (startCodeAt(b, p) && b[p + 3] == 0xC0) {
                    std::fill(buffer.begin(), buffer.end(), 0);
                    if (file.seek(bufferOffset + p)) {
                        long again = file.read(b, kAudioBlock);
                        length = again > 0 ? static_cast<size_t>(again) : 0;
                    }
                    found = true;
                    break;
                }
            }
            consumed += static_cast<uint64_t>(got);
            // Keep the last bytes so that a start code split across two blocks is found.
            size_t keep = std::min(kCarry, end);
            std::memmove(b, b + end - keep, keep);
            carried = keep;
        }
    }
    if (!found) return 0;
    if (streamFormat == 57) return samplingCode ? *samplingCode : 0;  // nothing is parsed

    auto at = [&](size_t i) -> int { return i < length ? b[i] : -1; };
    size_t pos = 0;
    if (streamFormat == 3) {
        int headerLength = at(8);
        pos = headerLength < 0 ? length : 9 + static_cast<size_t>(headerLength);
    } else {
        pos = 6;
        while (pos < length && (b[pos] & 0x80)) ++pos;  // stuffing
        if (at(pos) >= 0 && (b[pos] & 0x40)) pos += 2;  // STD buffer size
        int flags = at(pos);
        if (flags >= 0) {
            switch ((flags >> 4) & 0x03) {
                case 2:
                    pos += 5;
                    break;  // PTS
                case 3:
                    pos += 10;
                    break;  // PTS and DTS
                case 0:
                    pos += 1;
                    break;  // the marker byte
                default:
                    break;
            }
        }
    }
    int code = 0;
    if (at(pos) == 0xFF) {
        int third = at(pos + 2);
        int index = third < 0 ? 0 : (third >> 2) & 0x03;
        code = index == 1 ? 1 : index == 2 ? 2 : 0;
    }
    if (samplingCode) *samplingCode = code;
    return code;
}

// CVbiStream: the VBI pin. It tells the box which lines to capture, fishes the box's private-stream-1
// packets out of every MPEG buffer into a process-wide ring, and delivers the wanted bytes of one
// field's lines per sample.
#include <algorithm>
#include <cstring>

#include "UsbFeed.h"
#include "UsbFeedLog.h"

// {670AEA80-3A82-11D0-B79B-00AA003767A7}
static constexpr GUID kMediaTypeLine21 = {
    0x670AEA80, 0x3A82, 0x11D0, {0xB7, 0x9B, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}};
// {6E8D4A22-310C-11D0-B79A-00AA003767A7}
static constexpr GUID kSubtypeLine21Raw = {
    0x6E8D4A22, 0x310C, 0x11D0, {0xB7, 0x9A, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}};

namespace usbfeed {

namespace {
constexpr DWORD kRingSize = 32768;
constexpr int kPackets = 64;
constexpr DWORD kSampleSize = 1024;

struct PacketEntry {
    DWORD start, length;
    uint64_t offset;
};
}  // namespace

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

CVbiStream::CVbiStream(CUSBFilter* filter) : SourceStream(filter, L"VBI"), filter_(filter) {}

HRESULT CVbiStream::PropSetVbi(const VBI_LINE_REQUEST& r) {
    if (r.line == 0xFFFF) {
        trace("PropSetVbi: Reset.");
        for (auto& l : lines_) l.fieldMask = 0;
        return S_OK;
    }
    if (r.line == 0 || r.line > 23) {
        tracef("PropSetVbi: Invalid line number %u.", r.line);
        return E_UNEXPECTED;
    }
    tracef("PropSetVbi: Line %u, Field %u, capture %u-%u.", r.line, r.fieldMask, r.first, r.last);
    lowest_ = std::min<uint32_t>(lowest_, r.line);
    highest_ = std::max<uint32_t>(highest_, r.line);
    LineEntry& e = lines_[r.line - 1];
    e.fieldMask = static_cast<uint16_t>(e.fieldMask | r.fieldMask);
    if (r.fieldMask == 0) return S_OK;
    if (r.last < r.first) return E_UNEXPECTED;
    uint32_t len = r.last - r.first + 1u;
    if (filter_->board.videoDecoder == 1) {
        e.captureStart = 0;
        e.copyOffset = static_cast<uint16_t>(r.first + 16);
        e.packetLength = static_cast<uint16_t>((r.first + len + 16 + 3) & ~3u);
    } else {
        e.captureStart = static_cast<uint16_t>(r.first & ~3u);
        e.copyOffset = static_cast<uint16_t>(r.first - e.captureStart);
        e.packetLength = static_cast<uint16_t>((e.copyOffset + len + 3) & ~3u);
    }
    e.copyLength = static_cast<uint16_t>(len);
    return S_OK;
}

void CVbiStream::InitializeVbiRegisters() {
    decoder_ = filter_->board.videoDecoder;
    if (connected_ && lowest_ >= highest_) {
        trace("VbiStream::InitializeVbiRegisters: No VBI programmed, setting up MOJI defaults...");
        for (uint16_t line = 10; line <= 13; ++line)
            for (uint32_t mask : {2u, 1u}) PropSetVbi({line, mask, 16, 38});
    }
    if (lowest_ >= highest_) {
        trace("InitializeVbiRegisters: No VBI capture.");
        return;
    }
    if (decoder_ == 1) {
        filter_->api().command(69, 7, 0, 0xFFFFFFFF);
        filter_->api().command(69, 22, 0, 0xFFFFFFFF);
    }
    packetSize_ = 8;
    for (int line = 1; line <= 23; ++line) {
        const LineEntry& e = lines_[line - 1];
        if (!e.fieldMask || !e.packetLength) continue;
        tracef("InitializeVbiRegisters: Capturing line %u, %u bytes at %u. Keeping %u bytes at %u", line,
               e.packetLength, e.captureStart, e.copyLength, e.copyOffset);
        filter_->api().command(69, static_cast<uint32_t>(line), e.captureStart,
                               static_cast<uint32_t>(e.captureStart + e.packetLength - 1));
        packetSize_ += e.packetLength;
    }
    if (packetSize_ > kSampleSize)
        tracef("InitializeVbiRegisters: VbiPktSize(%u) is greater than BUFSIZE(%u)!", packetSize_,
               kSampleSize);
}

void CVbiStream::CopyVbiPacket(uint64_t offset, const uint8_t* buffer, DWORD count, bool first) {
    VbiBuffers& b = buffers();
    std::lock_guard g(b.lock);
    timelog::markEventBegin(3);
    if (first) {
        b.match = b.state = 0;
        b.remaining = b.payloadSeen = 0;
        b.lastField = 255;
        b.drops = b.totalDrops = b.packets = 0;
    }
    if (b.full && b.writeIndex == b.readIndex) {
        trace("FillBufferCopyVbi: PktList overrun, dropping entry.");
        b.readIndex = (b.readIndex + 1) % kPackets;
        b.full = false;
    }
    static const uint8_t kCode[4] = {0, 0, 1, 0xBD};
    bool overflowLogged = false;
    DWORD i = 0;
    while (i < count) {
        switch (b.state) {
            case 0:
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
                        while (i < count) {
                            if (buffer[i] == kCode[b.match])
                                ++b.match;
                            else
                                b.match = buffer[i] == 0 ? 1 : 0;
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
                    b.match = buffer[i] == 0 ? (b.match >= 2 ? 2 : 1) : 0;
                }
                ++i;
                break;
            case 1:
                ++b.packets;
                b.remaining = static_cast<DWORD>(buffer[i++]) << 8;
                b.state = 2;
                break;
            case 2: {
                b.remaining |= buffer[i++];
                b.payloadSeen = 0;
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
    timelog::markEventEnd(3);
}

bool CVbiStream::ReadVbiData(uint8_t* buffer, DWORD size, DWORD* count) {
    VbiBuffers& b = buffers();
    *count = 0;
    timelog::markEventBegin(4);
    for (;;) {
        {
            std::lock_guard g(b.lock);
            if (!capturing_ || b.full || b.readIndex != b.writeIndex) break;
        }
        Sleep(10);
    }
    timelog::markEventEnd(4);
    if (!capturing_) return false;
    std::lock_guard g(b.lock);
    timelog::markEventBegin(5);
    PacketEntry& e = b.list[b.readIndex];
    DWORD valid = b.capacity - b.freeBytes;
    if (e.start != b.readPos)
        tracef("ReadVbiData: PktList.Start(%u) is out of sync WRT RdIndex(%u)!", e.start, b.readPos);
    if (e.length > valid) tracef("ReadVbiData: PktLen(%u) is greater than ValidBytes(%u)!", e.length, valid);
    if (e.length > size) tracef("ReadVbiData: PktLen(%u) is greater than BufSize(%u)!", e.length, size);
    tracef("ReadVbiData: Pkt Start=%u Len=%u", e.start, e.length);
    DWORD copied = 0, want = std::min({e.length, size, valid});
    while (copied < want && b.capacity) {
        DWORD contiguous = b.readPos < b.writePos ? b.writePos - b.readPos : b.capacity - b.readPos;
        DWORD c = std::min(want - copied, contiguous);
        std::memcpy(buffer + copied, b.ring + b.readPos, c);
        copied += c;
        b.readPos = (b.readPos + c) % b.capacity;
        b.freeBytes += c;
    }
    if (copied < e.length) {
        e.start = b.readPos;
        e.length -= copied;
        tracef("ReadVbiData: Pkt partially consumed, New Start=%u Len=%u", e.start, e.length);
    } else {
        b.readIndex = (b.readIndex + 1) % kPackets;
        b.full = false;
    }
    for (DWORD i = 0; i + 4 <= copied; i += 4) {
        std::swap(buffer[i], buffer[i + 3]);
        std::swap(buffer[i + 1], buffer[i + 2]);
    }
    *count = copied;
    timelog::markEventEnd(5);
    return true;
}

HRESULT CVbiStream::fillBuffer(IMediaSample* sample) {
    timelog::markEventBegin(2);
    HRESULT hr = S_OK;
    if (!capturing_) {
        trace("VbiStream::FillBuffer: Not capturing.");
        hr = S_FALSE;
    } else if (sample->GetSize() <= 0) {
        hr = E_INVALIDARG;
    } else {
        BYTE* out = nullptr;
        if (FAILED(hr = sample->GetPointer(&out))) {
            tracef("VbiStream::FillBuffer: Unable to get buffer pointer. [%X]", static_cast<unsigned>(hr));
        } else {
            DWORD size = static_cast<DWORD>(sample->GetSize());
            std::vector<uint8_t> packet(size);
            DWORD count = 0;
            if (!ReadVbiData(packet.data(), size, &count) || count < 8) {
                sample->SetActualDataLength(0);
            } else {
                uint16_t mask = packet[7] == 0 ? 2 : 1;
                DWORD pos = 8, length = 0;
                for (const LineEntry& e : lines_) {
                    if (!e.packetLength) continue;
                    // Only bytes that were copied into the sample are read.
                    if ((e.fieldMask & mask) && pos + e.copyOffset < count) {
                        DWORD n = std::min<DWORD>(e.copyLength, count - (pos + e.copyOffset));
                        n = std::min(n, size - length);
                        std::memmove(out + length, packet.data() + pos + e.copyOffset, n);
                        length += n;
                    }
                    pos += e.packetLength;
                }
                sample->SetActualDataLength(static_cast<long>(length));
                ++samples_;
                tracef("VbiStream::FillBuffer: Sample %u delivered, %u bytes.", samples_, length);
            }
        }
    }
    timelog::markEventEnd(2);
    return hr;
}

HRESULT CVbiStream::active() {
    trace("VbiStream::Active");
    samples_ = 0;
    capturing_ = true;
    HRESULT hr = SourceStream::active();
    if (FAILED(hr)) {
        capturing_ = false;
        return hr;
    }
    VbiBuffers& b = buffers();
    std::lock_guard g(b.lock);
    b.capacity = b.freeBytes = kRingSize;
    b.writePos = b.readPos = 0;
    b.written = 0;
    b.writeIndex = b.readIndex = 0;
    b.state = b.match = 0;
    b.full = false;
    return S_OK;
}

HRESULT CVbiStream::inactive() {
    trace("VbiStream::Inactive");
    capturing_ = false;
    {
        VbiBuffers& b = buffers();
        std::lock_guard g(b.lock);
        b.capacity = 0;
    }
    lowest_ = highest_ = 0;
    return SourceStream::inactive();
}

HRESULT CVbiStream::getMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    pmt->InitMediaType();
    pmt->SetType(&kMediaTypeLine21);
    pmt->SetSubtype(&kSubtypeLine21Raw);
    pmt->SetSampleSize(kSampleSize);
    return S_OK;
}

HRESULT CVbiStream::checkMediaType(const CMediaType* pmt) {
    if (*pmt->Type() != kMediaTypeLine21) {
        trace("VbiStream::CheckMediaType, not Line21.");
        return S_FALSE;
    }
    if (*pmt->Subtype() != kSubtypeLine21Raw) trace("VbiStream::CheckMediaType: not RawData.");
    return S_OK;
}

HRESULT CVbiStream::decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    props->cBuffers = 1;
    props->cbBuffer = kSampleSize;
    props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    alloc->SetProperties(props, &actual);
    return S_OK;
}

HRESULT CVbiStream::completeConnect(IPin* receivePin) {
    connected_ = true;
    std::memset(lines_, 0, sizeof lines_);
    return SourceStream::completeConnect(receivePin);
}

}  // namespace usbfeed

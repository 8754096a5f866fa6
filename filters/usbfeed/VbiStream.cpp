// CVbiStream: the VBI pin. It tells the box which lines to capture, fishes the box's private-stream-1
// packets out of every MPEG buffer into a process-wide ring, and delivers the wanted bytes of one
// field's lines per sample.
#include <algorithm>
#include <cstring>

#include "UsbFeed.h"
#include "UsbFeedLog.h"
#include "VbiRing.h"

// {670AEA80-3A82-11D0-B79B-00AA003767A7}
static constexpr GUID kMediaTypeLine21 = {
    0x670AEA80, 0x3A82, 0x11D0, {0xB7, 0x9B, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}};
// {6E8D4A22-310C-11D0-B79A-00AA003767A7}
static constexpr GUID kSubtypeLine21Raw = {
    0x6E8D4A22, 0x310C, 0x11D0, {0xB7, 0x9A, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}};

namespace usbfeed {

CVbiStream::CVbiStream(CUSBFilter* filter) : SourceStream(filter, L"VBI"), filter_(filter) {}

// Requests for one line add up in fieldMask, while the byte window is replaced by the latest
// request, so both fields of a line share one window.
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
    // A request without fields ends here and leaves the line's earlier window alone.
    if (r.fieldMask == 0) return S_OK;
    if (r.last < r.first) return E_UNEXPECTED;
    uint32_t len = r.last - r.first + 1u;
    // Both branches round the length up to whole 32-bit words. For bytes 16 to 38, len is 23:
    // decoder 1 captures from 0, with copyOffset 32 and packetLength 58 & ~3 = 56; the others
    // start at 16, with copyOffset 0 and packetLength 26 & ~3 = 24.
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
    // inactive sets both bounds to 0. From there the minimum stays 0, while an accepted line lifts
    // highest_ to at least 1, so lowest_ >= highest_ means that no line was requested.
    if (connected_ && lowest_ >= highest_) {
        trace("VbiStream::InitializeVbiRegisters: No VBI programmed, setting up MOJI defaults...");
        // The two masks combine to 3 in each of the four lines. With the 24-byte windows of the
        // second branch, packetSize_ comes to 8 + 4 * 24 = 104.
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
    // The 8 bytes stand for the header before the line data, the same 8 that fillBuffer skips.
    packetSize_ = 8;
    for (int line = 1; line <= 23; ++line) {
        const LineEntry& e = lines_[line - 1];
        if (!e.fieldMask || !e.packetLength) continue;
        tracef("InitializeVbiRegisters: Capturing line %u, %u bytes at %u. Keeping %u bytes at %u", line,
               e.packetLength, e.captureStart, e.copyLength, e.copyOffset);
        // The end position is inclusive: start 16 with 24 bytes gives 16 to 39.
        filter_->api().command(69, static_cast<uint32_t>(line), e.captureStart,
                               static_cast<uint32_t>(e.captureStart + e.packetLength - 1));
        packetSize_ += e.packetLength;
    }
    if (packetSize_ > vbiring::kSampleSize)
        tracef("InitializeVbiRegisters: VbiPktSize(%u) is greater than BUFSIZE(%u)!", packetSize_,
               vbiring::kSampleSize);
}

void CVbiStream::CopyVbiPacket(uint64_t offset, const uint8_t* buffer, DWORD count, bool first) {
    timelog::markEventBegin(3);
    vbiring::copyPacket(offset, buffer, count, first);
    timelog::markEventEnd(3);
}

// Polls the ring every 10 ms, so clearing capturing_ ends the wait after about one sleep at the
// latest. False means that capture stopped, and the count is then 0.
bool CVbiStream::ReadVbiData(uint8_t* buffer, DWORD size, DWORD* count) {
    *count = 0;
    timelog::markEventBegin(4);
    while (capturing_ && !vbiring::hasPacket()) Sleep(10);
    timelog::markEventEnd(4);
    // The wait ends for either of two reasons, and a stop must not lead to a take without a
    // packet.
    if (!capturing_) return false;
    timelog::markEventBegin(5);
    *count = vbiring::takePacket(buffer, size);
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
            // The packet is taken into a buffer of its own because the sample receives only the
            // wanted parts, packed together.
            std::vector<uint8_t> packet(size);
            DWORD count = 0;
            // Fewer than 8 bytes cannot hold the header, so the sample goes out empty while hr
            // keeps its success value.
            if (!ReadVbiData(packet.data(), size, &count) || count < 8) {
                sample->SetActualDataLength(0);
            } else {
                // Byte 7 has its final place only after takePacket has reversed the words. Zero
                // selects mask bit 2, any other value bit 1.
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
                    // The position moves on even when the line is not wanted for this field;
                    // otherwise the lines after it would be read from the wrong place.
                    pos += e.packetLength;
                }
                sample->SetActualDataLength(static_cast<long>(length));
                ++samples_;
                tracef("VbiStream::FillBuffer: Sample %u delivered, %u bytes.", samples_, length);
            }
        }
    }
    // The branches all meet here, so the begin mark of event 2 gets its end mark on failures too.
    timelog::markEventEnd(2);
    return hr;
}

HRESULT CVbiStream::active() {
    trace("VbiStream::Active");
    samples_ = 0;
    // Set before the base class is activated, because fillBuffer answers S_FALSE while it is
    // false.
    capturing_ = true;
    HRESULT hr = SourceStream::active();
    if (FAILED(hr)) {
        capturing_ = false;
        return hr;
    }
    // The ring is opened only after the base class succeeded, so a failed activation has nothing
    // to close.
    vbiring::open();
    return S_OK;
}

HRESULT CVbiStream::inactive() {
    trace("VbiStream::Inactive");
    // Cleared before the base class is deactivated, so that a fillBuffer call waiting in
    // ReadVbiData can return.
    capturing_ = false;
    vbiring::close();
    // Lines must be requested again before the next InitializeVbiRegisters, or a connected pin
    // gets the defaults.
    lowest_ = highest_ = 0;
    return SourceStream::inactive();
}

HRESULT CVbiStream::getMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    pmt->InitMediaType();
    pmt->SetType(&kMediaTypeLine21);
    pmt->SetSubtype(&kSubtypeLine21Raw);
    pmt->SetSampleSize(vbiring::kSampleSize);
    return S_OK;
}

// A refused major type gives S_FALSE, which SUCCEEDED accepts, so callers must compare with S_OK.
HRESULT CVbiStream::checkMediaType(const CMediaType* pmt) {
    if (*pmt->Type() != kMediaTypeLine21) {
        trace("VbiStream::CheckMediaType, not Line21.");
        return S_FALSE;
    }
    if (*pmt->Subtype() != kSubtypeLine21Raw) trace("VbiStream::CheckMediaType: not RawData.");
    return S_OK;
}

HRESULT CVbiStream::decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    // With a single buffer, downstream must release a sample before the next one can be filled.
    props->cBuffers = 1;
    props->cbBuffer = vbiring::kSampleSize;
    props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    alloc->SetProperties(props, &actual);
    return S_OK;
}

HRESULT CVbiStream::completeConnect(IPin* receivePin) {
    connected_ = true;
    // Line requests must follow the connection, since those made earlier are wiped here.
    std::memset(lines_, 0, sizeof lines_);
    return SourceStream::completeConnect(receivePin);
}

}  // namespace usbfeed

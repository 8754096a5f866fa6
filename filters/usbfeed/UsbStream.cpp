// CUSBStream: the MPEG output pin. It starts the encoder when the graph activates it, reads pipe 0
// into 32 KiB samples, repairs the start of the first buffer, hands every buffer to the VBI pin, and
// drains the box when the graph stops or the application flushes the pin.
#include <cstring>

#include "UsbFeed.h"
#include "UsbFeedLog.h"

namespace usbfeed {

namespace {
// Used as the media type's sample size, the requested buffer size and the smallest buffer
// decideBufferSize accepts, so the three stay in step.
constexpr long kSampleSize = 32768;
const GUID kPages[4] = {
    {0xA2574AE1, 0x19D3, 0x11D3, {0xBD, 0x75, 0x00, 0x50, 0x04, 0x73, 0xF9, 0x6A}},
    {0xA2574AE3, 0x19D3, 0x11D3, {0xBD, 0x75, 0x00, 0x50, 0x04, 0x73, 0xF9, 0x6A}},
    {0xA2574AE2, 0x19D3, 0x11D3, {0xBD, 0x75, 0x00, 0x50, 0x04, 0x73, 0xF9, 0x6A}},
    {0xA2574AE4, 0x19D3, 0x11D3, {0xBD, 0x75, 0x00, 0x50, 0x04, 0x73, 0xF9, 0x6A}},
};
}  // namespace

CUSBStream::CUSBStream(CUSBFilter* filter) : SourceStream(filter, L"Out"), filter_(filter) {}

// Adds the property page interface to those the base pin answers for. COM requires a reference to
// be counted for each pointer handed out, hence the AddRef.
HRESULT CUSBStream::queryPinInterface(REFIID riid, void** ppv) {
    if (riid == IID_ISpecifyPropertyPages) {
        *ppv = static_cast<ISpecifyPropertyPages*>(this);
        AddRef();
        return S_OK;
    }
    return SourceStream::queryPinInterface(riid, ppv);
}

// The array comes from CoTaskMemAlloc because, by COM convention, the caller frees it with
// CoTaskMemFree. On allocation failure the count is zeroed so no one walks a null array.
STDMETHODIMP CUSBStream::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof kPages));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    // Must equal the number of entries in kPages, since memcpy copies the whole table and the
    // caller trusts this count.
    pages->cElems = 4;
    std::memcpy(pages->pElems, kPages, sizeof kPages);
    return S_OK;
}

// Position 0 offers an MPEG-2 program stream; 1 and 2 offer MPEG-1 payload as video and audio.
// Higher positions end the enumeration, while a negative one is an error.
HRESULT CUSBStream::getMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 2) return VFW_S_NO_MORE_ITEMS;
    pmt->InitMediaType();
    pmt->SetType(position == 0 ? &MEDIATYPE_Stream : position == 1 ? &MEDIATYPE_Video : &MEDIATYPE_Audio);
    pmt->SetSubtype(position == 0 ? &MEDIASUBTYPE_MPEG2_PROGRAM : &MEDIASUBTYPE_MPEG1Payload);
    pmt->SetSampleSize(kSampleSize);
    pmt->SetTemporalCompression(FALSE);
    return S_OK;
}

HRESULT CUSBStream::decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    props->cBuffers = 5;
    props->cbBuffer = kSampleSize;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant something other than what was asked for, so the result is checked.
    // Larger buffers pass, because fillBuffer reads by the sample's own size.
    if (actual.cbBuffer < kSampleSize) return E_FAIL;
    *props = actual;
    return S_OK;
}

HRESULT CUSBStream::active() {
    stopping_ = false;
    lastBufferSeen_ = false;
    if (filter_->isActive()) return S_FALSE;
    // An unconnected pin succeeds without taking the data hold or starting the encoder.
    if (!isConnected()) return S_OK;
    HRESULT hr = BaseOutputPin::active();
    if (FAILED(hr)) return hr;
    if ((hr = filter_->io().lockData()) != 0) return hr;
    // Remembers that this activation owns a data hold. Whichever of inactive and BeginFlush
    // releases it clears the flag, so the other does not unlock again.
    dataHeld_ = true;
    firstBuffer_ = true;
    if (FAILED(StartCapture())) {
        trace("*********Reset USB connection");
        return E_FAIL;
    }
    return startThread();
}

// Runs firmware download, pipe lookup and video lock as a chain in which a failed step skips the
// later ones. The error codes all have the top bit set, so FAILED catches them. There is one exit,
// so the control lock is released on failure too.
HRESULT CUSBStream::StartCapture() {
    CIOMutex& io = filter_->io();
    io.lockControl();
    filter_->capturedBytes = 0;
    HRESULT hr = S_OK;
    if (FAILED(filter_->DownloadFirmware())) {
        filter_->captureStatus = 0x88000000u;
        hr = static_cast<HRESULT>(0x88000000u);
    } else if ((dataPipe_ = GetPipeHandle(0)) == INVALID_HANDLE_VALUE || !dataPipe_) {
        hr = static_cast<HRESULT>(0x80000000u);
    } else {
        if (filter_->vbi()) filter_->vbi()->InitializeVbiRegisters();
        tracef("StartCapture; set to %d", static_cast<int>(filter_->videoResolution));
        filter_->api().command(15, filter_->videoResolution & 0xFFFF);
        uint32_t v = 0;
        filter_->api().command(82, 0, 0, 0, 0, &v);
        if (!filter_->waitForVideoLock()) {
            filter_->captureStatus = 0x88000001u;
            hr = static_cast<HRESULT>(0x88000001u);
            trace("VSYNCS NOT LOCKED");
        } else {
            filter_->captureStatus = 0;
            trace("Digitizer vsync locked.");
        }
    }
    if (SUCCEEDED(hr)) {
        // From here StopCapture has a running encoder to stop. The runState of 2 set below is what
        // BeginFlush tests to choose between draining and plain release.
        capturing_ = true;
        filter_->setupChipsForCapture();
        filter_->api().command(1);
        filter_->captureStatus = 0;
        filter_->runState = 2;
        customLog("CUSBStream StartCapture");
    }
    io.SetI2CDeviceState(2);
    io.unlockControl();
    return hr;
}

HRESULT CUSBStream::StopCapture() {
    // Shared with fillBuffer: no read can be in progress while the encoder is being stopped, and
    // reads resume once this returns. A caller must therefore wait for the last buffer only after
    // this call, not inside it.
    std::lock_guard g(captureLock_);
    int r = 0;
    if (capturing_) {
        Sleep(1000);
        r = filter_->api().command(2);
        filter_->downloadState = 0;
        filter_->io().SetFirmwareDownloadState(0);
    }
    // Done even when nothing was capturing, so a repeated stop is harmless and sends no second
    // stop command.
    filter_->runState = 0;
    capturing_ = false;
    if (fillError_ != S_OK || r != 0) {
        trace("*********Reset USB connection");
        fillError_ = S_OK;
    }
    customLog("CUSBStream StopCapture");
    return S_OK;
}

HRESULT CUSBStream::fillBuffer(IMediaSample* sample) {
    timelog::markEventBegin(1);
    std::lock_guard g(captureLock_);
    HRESULT hr = S_OK;
    BYTE* buffer = nullptr;
    // Once the short final read has been seen, further calls return an empty sample and do not
    // touch the pipe.
    if (lastBufferSeen_) {
        trace("FillBuffer: Already saw LastBuffer, please close stream.");
        sample->SetActualDataLength(0);
        hr = S_FALSE;
    } else if (FAILED(hr = sample->GetPointer(&buffer))) {
    } else {
        DWORD size = static_cast<DWORD>(sample->GetSize()), count = 0;
        int r = kivo::usbaccess::readPipe(dataPipe_, buffer, size, &count,
                                          {0, [](const std::string& t) { trace(t.c_str()); }});
        if (r != 0) {
            tracef("FillBuffer: UsbReadPipe failed: %d.", r);
            // Result 1 becomes S_FALSE, which the check at the end does not record as a fill
            // error; other results are passed on as they are.
            hr = r == 1 ? S_FALSE : static_cast<HRESULT>(r);
            if (r == 1) filter_->captureStatus = 0x88000000u;
        } else {
            // While stopping, a read that does not fill the buffer marks the end of the data. With
            // a 32768-byte sample, 32768 bytes means more may follow, whereas 500 or even 0 bytes
            // is the last one.
            if (stopping_ && count != size) {
                tracef("FillBuffer: Last buffer: %u bytes.", count);
                lastBufferSeen_ = true;
            }
            if (count) {
                // Must come before FirstBuffer, which overwrites the start of the buffer, and
                // before capturedBytes grows, so the position passed is that of this buffer's
                // first byte: 0 for the first, 32768 after one full read.
                CVbiStream::CopyVbiPacket(filter_->capturedBytes.load(), buffer, count, firstBuffer_);
                if (firstBuffer_) {
                    FirstBuffer(buffer, count, filter_->streamOutputType == 4);
                    firstBuffer_ = false;
                }
                filter_->capturedBytes += count;
            }
            sample->SetActualDataLength(static_cast<long>(count));
            sample->SetSyncPoint(FALSE);
        }
    }
    // Compares with both codes instead of using FAILED, because a positive pipe result such as 5
    // would otherwise count as success. StopCapture later checks and clears fillError_.
    if (hr != S_OK && hr != S_FALSE) {
        fillError_ = hr;
        filter_->captureStatus = 0x88000000u;
    }
    timelog::markEventEnd(1);
    return hr;
}

// The stream must begin with a pack: the pack and system header found later in the buffer are copied
// to its start and the gap up to them is covered with padding packets of 7 to 20 bytes.
void CUSBStream::FirstBuffer(uint8_t* buffer, DWORD count, bool mpeg1) {
    DWORD offset = 0;
    bool found = false;
    // Adding 3 to the offset, rather than subtracting it from the unsigned count, keeps buffers
    // under 4 bytes from wrapping round.
    for (; offset + 3 < count; ++offset)
        if (buffer[offset] == 0 && buffer[offset + 1] == 0 && buffer[offset + 2] == 1 &&
            buffer[offset + 3] == 0xBA) {
            found = true;
            break;
        }
    if (!found) {
        trace("CUSBStream::FirstBuffer: No START marker found!");
        return;
    }
    if (offset == 0) {
        trace("CUSBStream::FirstBuffer: START marker OK.");
        return;
    }
    tracef("CUSBStream::FirstBuffer: START marker found at offset %u", offset);
    DWORD h = mpeg1 ? 30 : 32;
    // The first test keeps the copy from overlapping its source and the gap below from going
    // negative; the second keeps the copy from reading past the data.
    if (offset < h || offset + h > count) {
        tracef("CUSBStream::FirstBuffer: No room for padding packet: %u", offset);
        return;
    }
    DWORD gap = offset - h;
    // A padding packet needs at least 7 bytes here. A gap of 0 is fine: the copied headers then
    // end exactly where the original pack begins.
    if (gap > 0 && gap < 7) {
        tracef("CUSBStream::FirstBuffer: gap of %u bytes cannot be padded", gap);
        return;
    }
    std::memmove(buffer, buffer + offset, h);
    DWORD at = h, remaining = gap;
    while (remaining > 0) {
        DWORD n = remaining;
        // A gap of 45 gives 20, then 18, then 7: after the first piece 25 remain, and taking 20
        // would leave only 5, so 25 - 7 = 18 is used.
        if (n > 20) n = remaining - 20 >= 7 ? 20 : remaining - 7;  // the last piece keeps 7 or more
        uint8_t* p = buffer + at;
        p[0] = 0;
        p[1] = 0;
        p[2] = 1;
        p[3] = 0xBE;
        p[4] = 0;
        // The length field counts the bytes after itself, so a 20-byte packet stores 14 and a
        // 7-byte one stores 1.
        p[5] = static_cast<uint8_t>(n - 6);
        // An MPEG-1 packet needs 0x0F here to say that it carries no time stamps; MPEG-2 padding
        // is plain 0xFF throughout.
        p[6] = mpeg1 ? 0x0F : 0xFF;
        std::memset(p + 7, 0xFF, n - 7);
        at += n;
        remaining -= n;
    }
}

bool CUSBStream::waitForLastBuffer(const char* what) {
    // Polls for up to about 3 seconds, 30 rounds of 100 ms, while fillBuffer on the streaming
    // thread sets the flag. Call it without captureLock_, or that thread cannot progress.
    for (int i = 0; i < 30 && !lastBufferSeen_; ++i) Sleep(100);
    if (!lastBufferSeen_) trace(what);
    return lastBufferSeen_;
}

HRESULT CUSBStream::inactive() {
    if (isConnected()) {
        // Skipped if a flush has already begun the drain or the last buffer has arrived, so the
        // encoder is not stopped twice.
        if (!lastBufferSeen_ && !stopping_) {
            lastBufferSeen_ = false;
            // Set before StopCapture so that the first read after the stop can already recognise a
            // short buffer as the last.
            stopping_ = true;
            StopCapture();
            waitForLastBuffer("Inactive: No last buffer!");
        }
        if (SUCCEEDED(SourceStream::inactive())) {
            digitizerState = 0;
            filter_->io().SetI2CDeviceState(0);
        }
    }
    filter_->captureStatus = 1;
    tracef("CUSBStream::Inactive: %X", 0u);
    // Each activation's data hold is given back once, whatever flushes ran before.
    if (dataHeld_) {
        dataHeld_ = false;
        filter_->io().unlockData();
    }
    return S_OK;
}

// During capture this only stops the encoder and leaves the wait to EndFlush; the data hold is
// kept because the pipe still has to be drained. When not capturing, it resets the digitizer state
// and releases any data hold at once.
STDMETHODIMP CUSBStream::BeginFlush() {
    customLog("BeginFlush");
    CIOMutex& io = filter_->io();
    if (io.lockControl() != kivo::usbaccess::kLockHeld) return E_FAIL;
    if (isConnected() && filter_->runState == 2) {
        lastBufferSeen_ = false;
        stopping_ = true;
        StopCapture();
    } else if (filter_->runState != 2) {
        digitizerState = 0;
        io.SetI2CDeviceState(0);
        if (dataHeld_) {
            dataHeld_ = false;
            io.unlockData();
        }
    }
    // The control hold is given back here rather than left for Inactive, so holds always balance.
    io.unlockControl();
    return S_OK;
}

STDMETHODIMP CUSBStream::EndFlush() {
    customLog("EndFlush");
    // Waits only if a stop is under way; otherwise no last buffer is expected and the full timeout
    // would be spent for nothing.
    if (isConnected() && stopping_) waitForLastBuffer("EndFlush: No last buffer!");
    return S_OK;
}

}  // namespace usbfeed

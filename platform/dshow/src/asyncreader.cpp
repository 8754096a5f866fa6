// The async file source and the pull input pin.
#include "dshow/base/asyncreader.h"

#include <condition_variable>
#include <cstring>

#include <windows.h>

namespace kivo::dshow {

// Serves the bytes of a file on demand through one output pin, and pulls blocks from such a reader
// on a worker thread. Load opens the file, and detectStreamSubtype picks the subtype to offer from
// its first bytes, or GUID_NULL if none fits. Sample times carry byte positions, multiplied by
// UNITS. Request only queues a sample; WaitForNext does the read on its caller's thread, while
// SyncReadAligned and SyncRead read at once. PullPin gets its reader and allocator when it
// connects, then active starts threadMain, which delivers blocks from position_ until the end, a
// failure or inactive.
GUID detectStreamSubtype(const BYTE* d, size_t n) {
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0xBA && n >= 5)
        return (d[4] & 0xC0) == 0x40 ? MEDIASUBTYPE_MPEG2_PROGRAM : MEDIASUBTYPE_MPEG1System;
    // Transport packets are 188 bytes long and each starts with 0x47, so the start of the second
    // packet is tested too; a single matching byte would prove little.
    if (n >= 189 && d[0] == 0x47 && d[188] == 0x47) return MEDIASUBTYPE_MPEG2_TRANSPORT;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WAVE", 4) == 0)
        return MEDIASUBTYPE_WAVE;
    if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "AVI ", 4) == 0)
        return MEDIASUBTYPE_Avi;
    static const BYTE asf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    if (n >= 16 && std::memcmp(d, asf, 16) == 0) return MEDIASUBTYPE_Asf;
    // MPEG audio: a tag in front, or a frame's sync word.
    if (n >= 3 && std::memcmp(d, "ID3", 3) == 0) return MEDIASUBTYPE_MPEG1Audio;
    // The sync word is 11 set bits, and the layer bits must not both be zero. FF FB passes, since
    // 0xFB & 0x06 is 2; FF F1, as in AAC's ADTS frames, gives 0 and falls through to GUID_NULL.
    if (n >= 2 && d[0] == 0xFF && (d[1] & 0xE0) == 0xE0 && (d[1] & 0x06) != 0) return MEDIASUBTYPE_MPEG1Audio;
    return GUID_NULL;
}

namespace {

class AsyncReaderFilter;

// lock_ guards queue_, flushing_ and the file pointer shared by the reads. length_ is set in open,
// before the filter shows the pin, and is read later without the lock.
class AsyncOutputPin final : public BasePin, public IAsyncReader {
  public:
    AsyncOutputPin(AsyncReaderFilter* f);
    ~AsyncOutputPin() override;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return BasePin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }

    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT getMediaType(int pos, CMediaType* pmt) override;
    HRESULT checkConnect(IPin* pin) override;
    HRESULT breakConnect() override;

    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override;
    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    STDMETHODIMP WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override;
    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;

    bool open(const std::wstring& path);
    void close();
    CMediaType type;

  protected:
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

  private:
    HRESULT readAt(LONGLONG pos, LONG len, BYTE* buf, LONG* got);
    std::mutex lock_;
    std::condition_variable ready_;
    // Requests in order of arrival, each with the caller's own value, which WaitForNext hands back
    // unchanged.
    std::deque<std::pair<com::ComPtr<IMediaSample>, DWORD_PTR>> queue_;
    bool flushing_ = false;
    HANDLE file_ = nullptr;
    LONGLONG length_ = 0;
    // The alignment granted in RequestAllocator and enforced in SyncReadAligned; 1 allows any
    // position.
    LONG align_ = 1;
};

class AsyncReaderFilter final : public BaseFilter, public IFileSourceFilter {
  public:
    AsyncReaderFilter() : BaseFilter(CLSID_AsyncReader), pin_(this) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)
    int pinCount() override { return file_.empty() ? 0 : 1; }
    BasePin* pin(int i) override { return i == 0 && !file_.empty() ? &pin_ : nullptr; }
    ULONG miscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE* pmt) override {
        if (!name) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!file_.empty()) return E_UNEXPECTED;  // loaded once, as documented
        // A zero error code is replaced because HRESULT_FROM_WIN32(0) is S_OK, which would report
        // a failed open as success.
        if (!pin_.open(name))
            return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_FILE_NOT_FOUND);
        if (pmt) {
            // A type given by the caller replaces the detected one and is not compared with the
            // file's contents.
            pin_.type = *pmt;
        }
        // Set last, as a non-empty file_ makes the pin visible and turns away a second Load. After
        // a failed open it is still empty, so Load can be tried again.
        file_ = name;
        return S_OK;
    }
    STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* pmt) override {
        if (!name) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(lock_);
        *name = nullptr;
        if (file_.empty()) return E_FAIL;
        *name = taskMemString(file_);
        if (pmt) CopyMediaType(pmt, &pin_.type);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IFileSourceFilter) {
            *ppv = static_cast<IFileSourceFilter*>(this);
            AddRef();
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    AsyncOutputPin pin_;
    std::wstring file_;
};

AsyncOutputPin::AsyncOutputPin(AsyncReaderFilter* f) : BasePin(f, L"Output", PINDIR_OUTPUT) {}
AsyncOutputPin::~AsyncOutputPin() {
    close();
}

bool AsyncOutputPin::open(const std::wstring& path) {
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null; storing null lets close and
    // readAt test for one value.
    if (file_ == INVALID_HANDLE_VALUE) {
        file_ = nullptr;
        return false;
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(file_, &size);
    length_ = size.QuadPart;
    // 512 bytes reach past offset 188, which the transport stream test needs. For a shorter file
    // got is smaller, and the detector checks its tests against that length.
    BYTE head[512] = {};
    LONG got = 0;
    readAt(0, sizeof(head), head, &got);
    type = CMediaType(&MEDIATYPE_Stream);
    GUID sub = detectStreamSubtype(head, static_cast<size_t>(got));
    type.SetSubtype(&sub);
    type.SetSampleSize(0);
    return true;
}

void AsyncOutputPin::close() {
    if (file_) CloseHandle(file_);
    file_ = nullptr;
}

HRESULT AsyncOutputPin::queryPinInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAsyncReader) {
        *ppv = static_cast<IAsyncReader*>(this);
        AddRef();
        return S_OK;
    }
    return BasePin::queryPinInterface(riid, ppv);
}

HRESULT AsyncOutputPin::checkMediaType(const CMediaType* pmt) {
    if (pmt->majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
    return pmt->subtype == GUID_NULL || pmt->subtype == type.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AsyncOutputPin::getMediaType(int pos, CMediaType* pmt) {
    if (pos == 0) {
        *pmt = type;
        return S_OK;
    }
    // Offers a stream type without a subtype as a second choice. If the subtype is unknown this
    // would repeat position 0, so the list ends after one entry.
    if (pos == 1 && type.subtype != GUID_NULL) {
        *pmt = CMediaType(&MEDIATYPE_Stream);
        pmt->SetSampleSize(0);
        return S_OK;
    }
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT AsyncOutputPin::checkConnect(IPin* pin) {
    // The reader's output pin serves pull pins only: it never pushes, so a push input would starve.
    HRESULT hr = BasePin::checkConnect(pin);
    if (FAILED(hr)) return hr;
    com::ComPtr<IMemInputPin> push;
    return SUCCEEDED(pin->QueryInterface(IID_IMemInputPin, &push)) && push ? VFW_E_NO_TRANSPORT : S_OK;
}

HRESULT AsyncOutputPin::breakConnect() {
    std::lock_guard<std::mutex> g(lock_);
    queue_.clear();
    return S_OK;
}

STDMETHODIMP AsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                              IMemAllocator** ppActual) {
    if (!pProps || !ppActual) return E_POINTER;
    *ppActual = nullptr;
    ALLOCATOR_PROPERTIES want = *pProps, got{};
    if (want.cbAlign < 1) want.cbAlign = 1;
    com::ComPtr<IMemAllocator> a(pPreferred);
    // The preferred allocator is used if it accepts the properties; a null or refusing one is
    // replaced by a MemAllocator. Either way align_ takes the granted alignment, not the requested
    // one.
    if (!a || FAILED(a->SetProperties(&want, &got))) {
        a = com::makeObject<MemAllocator>();
        if (!a) return E_OUTOFMEMORY;
        HRESULT hr = a->SetProperties(&want, &got);
        if (FAILED(hr)) return hr;
    }
    align_ = got.cbAlign;
    *ppActual = a.detach();
    return S_OK;
}

// Once the pin is in use, callers must hold lock_: seek and read are two steps on one file
// pointer, and another thread's seek between them would move the read. S_FALSE means fewer bytes
// than asked for: at 900 in a 1000-byte file, a request for 512 sets got to 100.
HRESULT AsyncOutputPin::readAt(LONGLONG pos, LONG len, BYTE* buf, LONG* got) {
    *got = 0;
    if (!file_) return E_UNEXPECTED;
    if (pos >= length_) return S_FALSE;
    LARGE_INTEGER at;
    at.QuadPart = pos;
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return HRESULT_FROM_WIN32(GetLastError());
    DWORD n = 0;
    if (!ReadFile(file_, buf, static_cast<DWORD>(len), &n, nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    *got = static_cast<LONG>(n);
    return n == static_cast<DWORD>(len) ? S_OK : S_FALSE;
}

STDMETHODIMP AsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser) {
    if (!pSample) return E_POINTER;
    REFERENCE_TIME a = 0, b = 0;
    if (FAILED(pSample->GetTime(&a, &b))) return VFW_E_SAMPLE_TIME_NOT_SET;
    // A start exactly at the end is accepted and can complete with no bytes; only one beyond it is
    // refused.
    if (a / UNITS > length_) return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    std::lock_guard<std::mutex> g(lock_);
    if (flushing_) return VFW_E_WRONG_STATE;
    queue_.emplace_back(com::ComPtr<IMediaSample>(pSample), dwUser);
    ready_.notify_all();
    return S_OK;
}

STDMETHODIMP AsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) {
    if (!ppSample || !pdwUser) return E_POINTER;
    *ppSample = nullptr;
    *pdwUser = 0;
    std::pair<com::ComPtr<IMediaSample>, DWORD_PTR> next;
    {
        std::unique_lock<std::mutex> g(lock_);
        // Waiting for another thread's Request is real time, not media time.
        auto until = [&] { return flushing_ || !queue_.empty(); };
        if (dwTimeout == INFINITE)
            ready_.wait(g, until);
        else
            ready_.wait_for(g, std::chrono::milliseconds(dwTimeout), until);
        // Nothing queued after the wait means either a flush or a timeout, and flushing_ tells
        // which. No sample is returned in either case.
        if (queue_.empty()) return flushing_ ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT;
        next = std::move(queue_.front());
        queue_.pop_front();
        if (flushing_) {
            // Requests still queued at a flush come back unfilled.
            *ppSample = next.first.detach();
            *pdwUser = next.second;
            return VFW_E_WRONG_STATE;
        }
    }
    // lock_ must be released by now, because SyncReadAligned takes the same non-recursive mutex.
    // The sample is handed back even if the read fails, so that the caller can identify and
    // release it.
    HRESULT hr = SyncReadAligned(next.first.get());
    *ppSample = next.first.detach();
    *pdwUser = next.second;
    return hr;
}

STDMETHODIMP AsyncOutputPin::SyncReadAligned(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    REFERENCE_TIME a = 0, b = 0;
    if (FAILED(pSample->GetTime(&a, &b))) return VFW_E_SAMPLE_TIME_NOT_SET;
    // With UNITS at 10,000,000, a start time of 20,480,000,000 is byte 2048.
    LONGLONG pos = a / UNITS, end = b / UNITS;
    if (align_ > 1 && (pos % align_) != 0) return VFW_E_BADALIGN;
    LONG len = static_cast<LONG>(std::min<LONGLONG>(end - pos, pSample->GetSize()));
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    LONG got = 0;
    HRESULT hr;
    {
        std::lock_guard<std::mutex> g(lock_);
        hr = readAt(pos, len, p, &got);
    }
    if (FAILED(hr)) return hr;
    pSample->SetActualDataLength(got);
    // The stop time follows the bytes really read: 100 bytes read at position 900 give 1000 *
    // UNITS, whatever stop was requested.
    REFERENCE_TIME stop = (pos + got) * UNITS;
    pSample->SetTime(&a, &stop);
    return hr;
}

STDMETHODIMP AsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) {
    if (!pBuffer) return E_POINTER;
    if (llPosition < 0 || lLength < 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(lock_);
    LONG got = 0;
    return readAt(llPosition, lLength, pBuffer, &got);
}

STDMETHODIMP AsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable) {
    if (!pTotal || !pAvailable) return E_POINTER;
    *pTotal = *pAvailable = length_;
    return S_OK;
}

STDMETHODIMP AsyncOutputPin::BeginFlush() {
    std::lock_guard<std::mutex> g(lock_);
    flushing_ = true;
    // The flag has to be set before the wake-up, or waiters in WaitForNext would find their
    // condition still false and sleep on.
    ready_.notify_all();
    return S_OK;
}

STDMETHODIMP AsyncOutputPin::EndFlush() {
    std::lock_guard<std::mutex> g(lock_);
    flushing_ = false;
    return S_OK;
}

}  // namespace

// ---- pull pin ----

PullPin::~PullPin() {
    stop_ = true;
    // Destroying a std::thread that is still joinable ends the process, so the worker is joined
    // here if inactive has not done it.
    if (thread_.joinable()) thread_.join();
}

HRESULT PullPin::checkConnect(IPin* pin) {
    HRESULT hr = BasePin::checkConnect(pin);
    if (FAILED(hr)) return hr;
    com::ComPtr<IAsyncReader> r;
    return SUCCEEDED(pin->QueryInterface(IID_IAsyncReader, &r)) && r ? S_OK : VFW_E_NO_TRANSPORT;
}

HRESULT PullPin::completeConnect(IPin* pin) {
    com::ComPtr<IAsyncReader> r;
    if (FAILED(pin->QueryInterface(IID_IAsyncReader, &r)) || !r) return VFW_E_NO_TRANSPORT;
    // Four buffers of blockSize() bytes without a prefix. Alignment 1 is requested because seekTo
    // may set any byte position.
    ALLOCATOR_PROPERTIES want{4, blockSize(), 1, 0};
    com::ComPtr<IMemAllocator> a;
    HRESULT hr = r->RequestAllocator(nullptr, &want, &a);
    if (FAILED(hr)) return hr;
    reader_ = r;
    allocator_ = a;
    position_ = 0;
    return S_OK;
}

HRESULT PullPin::breakConnect() {
    reader_.reset();
    allocator_.reset();
    return S_OK;
}

HRESULT PullPin::active() {
    if (!reader_) return S_OK;
    // Must precede the thread: GetBuffer fails on an uncommitted allocator, and threadMain would
    // return at once.
    HRESULT hr = allocator_->Commit();
    if (FAILED(hr)) return hr;
    stop_ = false;
    try {
        // Any earlier thread must have been joined by inactive, since assigning over a joinable
        // std::thread ends the process.
        thread_ = std::thread([this] { threadMain(); });
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT PullPin::inactive() {
    stop_ = true;
    // Decommit makes a GetBuffer that is waiting for a free buffer fail, so the worker can leave
    // its loop; joining first could wait forever. The worker itself must not call this, as it
    // would join itself.
    if (allocator_) allocator_->Decommit();
    if (thread_.joinable()) thread_.join();
    return S_OK;
}

// Only stores the target, which threadMain picks up at its next block. A block already being read
// is still delivered, and a worker that has returned is not restarted.
void PullPin::seekTo(LONGLONG bytePosition) {
    position_ = bytePosition;
    discontinuity_ = true;
}

void PullPin::threadMain() {
    LONGLONG total = 0, avail = 0;
    reader_->Length(&total, &avail);
    while (!stop_) {
        LONGLONG pos = position_.load();
        if (pos >= total) {
            onEndOfStream();
            return;
        }
        com::ComPtr<IMediaSample> s;
        if (FAILED(allocator_->GetBuffer(&s, nullptr, nullptr, 0))) return;
        // The last block is cut at the end of the file: with total 100000 and 65536-byte buffers,
        // the blocks are 0 to 65536 and 65536 to 100000.
        LONGLONG end = std::min<LONGLONG>(pos + s->GetSize(), total);
        REFERENCE_TIME a = pos * UNITS, b = end * UNITS;
        s->SetTime(&a, &b);
        // Reading and clearing in one step makes a seek mark a single block.
        if (discontinuity_.exchange(false)) s->SetDiscontinuity(TRUE);
        HRESULT hr = reader_->SyncReadAligned(s.get());
        if (FAILED(hr)) {
            filter_->notifyEvent(EC_ERRORABORT, hr, 0);
            return;
        }
        // Advances only if position_ still holds this block's start; a seekTo during the read has
        // changed it, and a plain store would lose that seek. Doing this before receive keeps a
        // seek made during delivery as well.
        position_.compare_exchange_strong(pos, end);
        // S_FALSE ends the loop too, as it means that downstream wants no more data.
        if (receive(s.get()) != S_OK) return;
    }
}

HRESULT createAsyncReader(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<AsyncReaderFilter>(outer, riid, ppv);
}

}  // namespace kivo::dshow

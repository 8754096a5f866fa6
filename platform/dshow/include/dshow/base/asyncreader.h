// Pull mode: the async file source (CLSID_AsyncReader, IFileSourceFilter and IAsyncReader on its "Output"
// pin) and the pull input pin base that reads from any IAsyncReader on its own thread.
#pragma once

#include <atomic>
#include <deque>
#include <thread>

#include "dshow/base/filter.h"

namespace kivo::dshow {

// A pull input pin: connects only to an output pin with IAsyncReader, and while active reads the stream
// in blocks of blockSize() bytes (sample times are byte offsets × UNITS, as the documented reader gives
// them) and hands each block to receive(); the end of the data calls onEndOfStream().
class PullPin : public BasePin {
  public:
    PullPin(BaseFilter* filter, std::wstring name) : BasePin(filter, std::move(name), PINDIR_INPUT) {}
    ~PullPin() override;

    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    virtual HRESULT receive(IMediaSample* sample) = 0;
    virtual HRESULT onEndOfStream() { return S_OK; }
    virtual LONG blockSize() const { return 64 * 1024; }

    HRESULT checkConnect(IPin* pin) override;
    HRESULT completeConnect(IPin* pin) override;
    HRESULT breakConnect() override;
    HRESULT active() override;
    HRESULT inactive() override;
    // Moves the read position (a seek); the next block is marked as a discontinuity.
    void seekTo(LONGLONG bytePosition);
    IAsyncReader* reader() const { return reader_.get(); }

  private:
    void threadMain();
    com::ComPtr<IAsyncReader> reader_;
    com::ComPtr<IMemAllocator> allocator_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<LONGLONG> position_{0};
    std::atomic<bool> discontinuity_{true};
};

HRESULT createAsyncReader(IUnknown* outer, REFIID riid, void** ppv);

// The subtype a byte stream's first bytes show (MPEG-2 program or transport stream, MPEG-1 system,
// WAVE, AVI, ASF), or GUID_NULL.
GUID detectStreamSubtype(const BYTE* data, size_t size);

}  // namespace kivo::dshow

// An output pin of a board filter that delivers what the hardware produces (an encoded stream, raw
// pictures, PCM) from the producer's thread, in buffers of its allocator.
#pragma once

#include <atomic>
#include <vector>

#include "ks/KsFilter.h"

namespace kivo::boards::ks {

class StreamPin : public dshow::BaseOutputPin, public IKsPropertySet {
  public:
    // types: the pin's media types, the first preferred; bufferSize, bufferCount: what it asks for.
    StreamPin(dshow::BaseFilter* filter, std::wstring name, std::vector<CMediaType> types, KsPinInfo info,
              long bufferSize, long bufferCount);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return BasePin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }

    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_SET_UNSUPPORTED; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    // Delivers bytes, split over as many samples as needed. start < 0: no time stamps. False once
    // the downstream filter refused a sample (the stream on this pin then stops until the next run).
    bool deliverData(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME stop,
                     bool syncPoint);
    // Ready for a new run (the refusal is forgotten).
    void beginStreaming() { failed_ = false; }

  protected:
    std::vector<CMediaType> types_;
    KsPinInfo info_;
    long bufferSize_, bufferCount_;
    std::atomic<bool> failed_{false};
};

// A video pin's types: VIDEOINFOHEADER for a raw subtype at a size and rate.
CMediaType rawVideoType(const GUID& subtype, int width, int height, int fpsNum, int fpsDen);
// 16-bit PCM at a rate and channel count.
CMediaType pcmType(int rate, int channels);
// The width, height and subtype of a raw video type (false for another type).
bool rawVideoSize(const AM_MEDIA_TYPE& mt, int* width, int* height);

}  // namespace kivo::boards::ks

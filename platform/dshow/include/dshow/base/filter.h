// Base filter and base pins: the lock, the stopped/paused/running state machine, the clock, the pin list,
// connection with media-type negotiation, allocator negotiation, and the flush and end-of-stream rules.
//
// A concrete filter supplies its pins (pinCount/pin), the media types each pin takes (checkMediaType,
// getMediaType), what it does with a sample (receive) and its buffer needs (decideBufferSize).
// Pins share the reference count of their filter, as DirectShow pins do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/base/allocator.h"
#include "dshow/events.h"
#include "dshow/interfaces.h"
#include "dshow/mediatype.h"

namespace kivo::dshow {

class BasePin;

// Delegates IUnknown of a class that adds interfaces to a base that already implements it.
#define KIVO_DS_FORWARD_UNKNOWN(Base)                               \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { \
        return Base::QueryInterface(riid, ppv);                     \
    }                                                               \
    STDMETHODIMP_(ULONG) AddRef() override {                        \
        return Base::AddRef();                                      \
    }                                                               \
    STDMETHODIMP_(ULONG) Release() override {                       \
        return Base::Release();                                     \
    }

class BaseFilter : public com::UnknownImpl<IBaseFilter>, public IAMFilterMiscFlags {
  public:
    // Inline so that the object counts of the module that builds the filter are the ones kept.
    explicit BaseFilter(const CLSID& clsid) : clsid_(clsid) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return com::UnknownImpl<IBaseFilter>::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return com::UnknownImpl<IBaseFilter>::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return com::UnknownImpl<IBaseFilter>::Release(); }

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;
    // IAMFilterMiscFlags (answered only when miscFlags() is not 0)
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return miscFlags(); }

    // The operations of a concrete filter.
    virtual int pinCount() = 0;
    virtual BasePin* pin(int index) = 0;
    virtual ULONG miscFlags() { return 0; }

    // Sends an event to the graph's IMediaEventSink (the filter's own IBaseFilter as param 2 for
    // EC_COMPLETE and the like, as the documented filters do). False when not in a graph.
    bool notifyEvent(LONG code, LONG_PTR p1, LONG_PTR p2);

    FILTER_STATE state() const { return state_.load(); }
    bool isActive() const { return state_.load() != State_Stopped; }
    bool isStopped() const { return state_.load() == State_Stopped; }
    REFERENCE_TIME startTime() const { return start_; }
    // The clock and graph the filter was given (no reference for the graph, as documented).
    com::ComPtr<IReferenceClock> clock();
    IFilterGraph* graph() const { return graph_; }
    std::wstring name() const;
    std::recursive_mutex& filterLock() { return lock_; }
    // Stream time now (clock time minus start time); false without a clock or when not running.
    bool streamTime(REFERENCE_TIME* t);

  protected:
    ~BaseFilter() override = default;
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;

    // Hooks around the state changes, called with the filter lock held after the pins changed state.
    virtual HRESULT onStop() { return S_OK; }
    virtual HRESULT onPause() { return S_OK; }
    virtual HRESULT onRun(REFERENCE_TIME) { return S_OK; }
    // The state GetState reports and its code (renderers answer VFW_S_STATE_INTERMEDIATE while cueing).
    virtual HRESULT stateResult(DWORD timeoutMs) {
        (void)timeoutMs;
        return S_OK;
    }

    std::recursive_mutex lock_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    REFERENCE_TIME start_ = 0;

  private:
    CLSID clsid_;
    com::ComPtr<IReferenceClock> clock_;
    IFilterGraph* graph_ = nullptr;
    // The graph's, held without a reference like the graph. Atomic, not under lock_: a streaming thread
    // sends events while Stop holds lock_ and waits for that thread to end.
    std::atomic<IMediaEventSink*> sink_{nullptr};
    std::wstring name_;
};

class BasePin : public IPin {
  public:
    BasePin(BaseFilter* filter, std::wstring name, PIN_DIRECTION dir);
    virtual ~BasePin();

    // IUnknown: the filter's count; the pin's own interfaces.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return filter_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return filter_->Release(); }

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // The media types of a concrete pin.
    virtual HRESULT checkMediaType(const CMediaType* pmt) = 0;
    // The position-th preferred type: S_OK, or VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT getMediaType(int position, CMediaType* pmt);
    virtual HRESULT setMediaType(const CMediaType* pmt);
    virtual HRESULT checkConnect(IPin* pin);
    virtual HRESULT completeConnect(IPin* receivePin);
    virtual HRESULT breakConnect() { return S_OK; }
    // Called when the filter leaves or enters the stopped state.
    virtual HRESULT active() { return S_OK; }
    virtual HRESULT inactive() { return S_OK; }
    // Interfaces a concrete pin adds (IKsPropertySet, IAMStreamConfig, IMediaSeeking …).
    virtual HRESULT queryPinInterface(REFIID riid, void** ppv);

    bool isConnected() const { return connected_ != nullptr; }
    IPin* connected() const { return connected_.get(); }
    const CMediaType& mediaType() const { return mt_; }
    const std::wstring& pinName() const { return name_; }
    PIN_DIRECTION direction() const { return dir_; }
    BaseFilter* filter() const { return filter_; }
    REFERENCE_TIME segmentStart() const { return segStart_; }
    REFERENCE_TIME segmentStop() const { return segStop_; }
    double segmentRate() const { return segRate_; }

  protected:
    HRESULT agreeMediaType(IPin* receivePin, const CMediaType* pmt);
    HRESULT tryMediaTypes(IPin* receivePin, const CMediaType* pmt, IEnumMediaTypes* en);
    HRESULT attemptConnection(IPin* receivePin, const CMediaType* pmt);
    HRESULT disconnectLocked();

    BaseFilter* filter_;
    std::wstring name_;
    PIN_DIRECTION dir_;
    com::ComPtr<IPin> connected_;
    CMediaType mt_;
    REFERENCE_TIME segStart_ = 0, segStop_ = MAX_TIME;
    double segRate_ = 1.0;
};

class BaseInputPin : public BasePin, public IMemInputPin {
  public:
    BaseInputPin(BaseFilter* filter, std::wstring name);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return BasePin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }

    // IPin
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // Checks the stream state, then hands the sample to receive().
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

    // What the filter does with a sample that may be processed (streaming thread).
    virtual HRESULT receive(IMediaSample* sample) = 0;
    // End of stream and flushes reach the filter through these (defaults pass nothing on).
    virtual HRESULT onEndOfStream() { return S_OK; }
    virtual HRESULT onBeginFlush() { return S_OK; }
    virtual HRESULT onEndFlush() { return S_OK; }

    HRESULT inactive() override;
    HRESULT active() override;
    HRESULT breakConnect() override;
    // S_OK when a sample may be processed now, else the code Receive answers.
    HRESULT checkStreaming();
    bool isFlushing() const { return flushing_.load(); }
    bool endOfStreamSeen() const { return eos_.load(); }
    bool readOnly() const { return readOnly_; }
    com::ComPtr<IMemAllocator> allocator() { return allocator_; }
    // A streaming error: later samples are refused with VFW_E_RUNTIME_ERROR until the next stop.
    void setRuntimeError() { runtimeError_ = true; }

  protected:
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

    std::mutex streamLock_;  // held while a sample or end of stream is processed
    std::atomic<bool> flushing_{false};
    std::atomic<bool> eos_{false};
    std::atomic<bool> runtimeError_{false};
    com::ComPtr<IMemAllocator> allocator_;
    bool readOnly_ = false;
};

class BaseOutputPin : public BasePin {
  public:
    BaseOutputPin(BaseFilter* filter, std::wstring name);

    // IPin: the receiving side's calls are wrong on an output pin.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    // The buffer count and size this pin needs; the allocator's answer is in *props afterwards.
    virtual HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) = 0;
    HRESULT completeConnect(IPin* receivePin) override;
    HRESULT breakConnect() override;
    HRESULT active() override;
    HRESULT inactive() override;

    HRESULT getDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                              DWORD flags);
    HRESULT deliver(IMediaSample* sample);
    HRESULT deliverEndOfStream();
    HRESULT deliverBeginFlush();
    HRESULT deliverEndFlush();
    HRESULT deliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    com::ComPtr<IMemAllocator> allocator() { return allocator_; }
    IMemInputPin* inputPin() const { return input_.get(); }

  protected:
    HRESULT decideAllocator(IMemInputPin* pin, IMemAllocator** alloc);

    com::ComPtr<IMemInputPin> input_;
    com::ComPtr<IMemAllocator> allocator_;
};

// Enumerates the media types a pin proposes (getMediaType from 0 on).
HRESULT createMediaTypeEnum(BasePin* pin, IEnumMediaTypes** ppEnum);
// Enumerates a list of types of one's own.
HRESULT createMediaTypeListEnum(std::vector<CMediaType> types, IEnumMediaTypes** ppEnum);
// Enumerates a fixed list of interface pointers.
HRESULT createPinEnum(std::vector<com::ComPtr<IPin>> pins, IEnumPins** ppEnum);
HRESULT createFilterEnum(std::vector<com::ComPtr<IBaseFilter>> filters, IEnumFilters** ppEnum);

// Pin and filter facts for the graph and the builders.
std::wstring pinName(IPin* pin);
PIN_DIRECTION pinDirection(IPin* pin);
com::ComPtr<IBaseFilter> pinFilter(IPin* pin);
std::vector<com::ComPtr<IPin>> filterPins(IBaseFilter* filter);
std::wstring filterName(IBaseFilter* filter);
// Copies text into a fixed WCHAR buffer, cut to fit and always terminated.
void copyName(WCHAR* dest, size_t capacity, const std::wstring& text);
// Task-memory copy of a wide string (for QueryId, GetCurFile …).
LPWSTR taskMemString(const std::wstring& text);

}  // namespace kivo::dshow

// Base pins: connection and media-type negotiation, allocators, and the stream-state rules of input pins.
#include "dshow/base/filter.h"

namespace kivo::dshow {

using Guard = std::lock_guard<std::recursive_mutex>;

BasePin::BasePin(BaseFilter* filter, std::wstring name, PIN_DIRECTION dir)
    : filter_(filter), name_(std::move(name)), dir_(dir) {}
BasePin::~BasePin() = default;

// Answers only for the two interfaces that the base pin has itself. Everything else goes to
// queryPinInterface, which finds *ppv already null and must take the reference itself when it
// succeeds.
STDMETHODIMP BasePin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPin) {
        *ppv = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    return queryPinInterface(riid, ppv);
}

HRESULT BasePin::queryPinInterface(REFIID, void**) {
    return E_NOINTERFACE;
}

// By default a pin proposes no types of its own; a derived pin overrides this to offer some.
HRESULT BasePin::getMediaType(int, CMediaType*) {
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT BasePin::setMediaType(const CMediaType* pmt) {
    mt_ = *pmt;
    return S_OK;
}

// A link needs one output and one input, so equal directions are refused. Overrides that look for
// more on the peer should keep this test.
HRESULT BasePin::checkConnect(IPin* pin) {
    PIN_DIRECTION d;
    if (FAILED(pin->QueryDirection(&d))) return E_FAIL;
    return d == dir_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT BasePin::completeConnect(IPin*) {
    return S_OK;
}

// The outgoing half of a connection. A null type leaves everything open, a partly filled one
// narrows the search, and a complete one is tried as it stands.
STDMETHODIMP BasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin) return E_POINTER;
    Guard g(filter_->filterLock());
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_->isStopped()) return VFW_E_NOT_STOPPED;
    if (!pmt) return agreeMediaType(pReceivePin, nullptr);
    CMediaType partial(*pmt);
    return agreeMediaType(pReceivePin, &partial);
}

// A complete type gets a single attempt, and its error goes straight to the caller. Otherwise pmt,
// if given, acts as a filter on the types that the two pins propose.
HRESULT BasePin::agreeMediaType(IPin* receivePin, const CMediaType* pmt) {
    if (pmt && !pmt->IsPartiallySpecified()) return attemptConnection(receivePin, pmt);
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    // The receiver's proposals first, then ours, as the documented base pin does by default.
    for (int round = 0; round < 2; ++round) {
        com::ComPtr<IEnumMediaTypes> en;
        HRESULT hr = round == 0 ? receivePin->EnumMediaTypes(&en) : EnumMediaTypes(&en);
        // A pin that offers no enumerator is no failure; the other pin's proposals still get their
        // turn.
        if (FAILED(hr) || !en) continue;
        hr = tryMediaTypes(receivePin, pmt, en.get());
        if (hr == S_OK) return S_OK;
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
    }
    return last == VFW_E_NO_ACCEPTABLE_TYPES || FAILED(last) ? VFW_E_NO_ACCEPTABLE_TYPES : last;
}

HRESULT BasePin::tryMediaTypes(IPin* receivePin, const CMediaType* pmt, IEnumMediaTypes* en) {
    AM_MEDIA_TYPE* raw = nullptr;
    while (en->Next(1, &raw, nullptr) == S_OK) {
        CMediaType mt(*raw);
        // Freed right after the copy, so that neither the continue nor the return below can leak
        // it.
        DeleteMediaType(raw);
        if (pmt && !mt.MatchesPartial(pmt)) continue;
        // A failed attempt leaves this pin unconnected again, which is what allows the next type
        // to be tried.
        if (attemptConnection(receivePin, &mt) == S_OK) return S_OK;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

// Checks the peer, then the type, takes both on, asks the receiver and finally completes the link.
// Each failure path runs breakConnect, so derived pins can drop what they picked up in
// checkConnect or later.
HRESULT BasePin::attemptConnection(IPin* receivePin, const CMediaType* pmt) {
    HRESULT hr = checkConnect(receivePin);
    if (FAILED(hr)) {
        breakConnect();
        return hr;
    }
    if (checkMediaType(pmt) != S_OK) {
        breakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Set before the calls below, so that setMediaType, the receiver and completeConnect already
    // see the pin as connected. The failure path has to take it back.
    connected_ = receivePin;
    hr = setMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(this, pmt);
        if (SUCCEEDED(hr)) {
            hr = completeConnect(receivePin);
            if (SUCCEEDED(hr)) return S_OK;
            // The receiver has already accepted by now. Without this call it would go on holding a
            // connection that this end gives up.
            receivePin->Disconnect();
        }
    }
    connected_ = nullptr;
    FreeMediaType(mt_);
    mt_.InitMediaType();
    breakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

// The receiving half, called by the other pin from attemptConnection. It makes the same checks
// under its own filter's lock, and the type has to pass its own checkMediaType.
STDMETHODIMP BasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (!pConnector || !pmt) return E_POINTER;
    Guard g(filter_->filterLock());
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_->isStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = checkConnect(pConnector);
    if (FAILED(hr)) {
        breakConnect();
        return hr;
    }
    CMediaType mt(*pmt);
    if (checkMediaType(&mt) != S_OK) {
        breakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    connected_ = pConnector;
    hr = setMediaType(&mt);
    if (SUCCEEDED(hr)) hr = completeConnect(pConnector);
    if (FAILED(hr)) {
        // Undoes the link so that the connecting pin can come back with another type and is not
        // told that this pin is already connected.
        connected_ = nullptr;
        FreeMediaType(mt_);
        breakConnect();
    }
    return hr;
}

// Clears this end only; the peer needs a Disconnect of its own. The caller must hold the filter
// lock and have checked the state. A pin that was not connected gives S_FALSE.
HRESULT BasePin::disconnectLocked() {
    if (!connected_) return S_FALSE;
    // Runs while connected_ is still set, so an override can still reach the peer.
    breakConnect();
    connected_ = nullptr;
    FreeMediaType(mt_);
    mt_.InitMediaType();
    return S_OK;
}

STDMETHODIMP BasePin::Disconnect() {
    Guard g(filter_->filterLock());
    if (!filter_->isStopped()) return VFW_E_NOT_STOPPED;
    return disconnectLocked();
}

STDMETHODIMP BasePin::ConnectedTo(IPin** pPin) {
    if (!pPin) return E_POINTER;
    Guard g(filter_->filterLock());
    *pPin = nullptr;
    if (!connected_) return VFW_E_NOT_CONNECTED;
    return connected_.copyTo(pPin);
}

STDMETHODIMP BasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    Guard g(filter_->filterLock());
    // The caller gets an empty type along with the error and can pass it to FreeMediaType either
    // way.
    if (!connected_) {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &mt_);
}

STDMETHODIMP BasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = filter_;
    // The caller receives a counted filter pointer and has to release it.
    filter_->AddRef();
    pInfo->dir = dir_;
    copyName(pInfo->achName, MAX_PIN_NAME, name_);
    return S_OK;
}

STDMETHODIMP BasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = dir_;
    return S_OK;
}

STDMETHODIMP BasePin::QueryId(LPWSTR* Id) {
    // The pin's name doubles as its identifier. The string is task memory that the caller frees.
    if (!Id) return E_POINTER;
    *Id = taskMemString(name_);
    return *Id ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP BasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    CMediaType mt(*pmt);
    // Anything but S_OK from checkMediaType, other success codes included, counts as not accepted.
    return checkMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP BasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    return createMediaTypeEnum(this, ppEnum);
}

STDMETHODIMP BasePin::QueryInternalConnections(IPin**, ULONG*) {
    // By DirectShow convention this answer means that every input pin leads to every output pin.
    return E_NOTIMPL;
}

STDMETHODIMP BasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    segStart_ = tStart;
    segStop_ = tStop;
    segRate_ = dRate;
    return S_OK;
}

// ---- input pin ----

BaseInputPin::BaseInputPin(BaseFilter* filter, std::wstring name)
    : BasePin(filter, std::move(name), PINDIR_INPUT) {}

HRESULT BaseInputPin::queryPinInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMemInputPin) {
        *ppv = static_cast<IMemInputPin*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The order decides which answer wins: a sample that arrives during a flush gets S_FALSE, even if
// the stream had already ended or failed. S_OK is the only result that lets data through.
HRESULT BaseInputPin::checkStreaming() {
    if (!isConnected()) return VFW_E_NOT_CONNECTED;
    if (filter_->isStopped()) return VFW_E_WRONG_STATE;
    if (flushing_) return S_FALSE;
    if (runtimeError_) return VFW_E_RUNTIME_ERROR;
    if (eos_) return VFW_E_SAMPLE_REJECTED_EOS;
    return S_OK;
}

STDMETHODIMP BaseInputPin::Receive(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    // Held through the whole of receive, so samples and end of stream are handled one at a time
    // and EndFlush can wait for the one in progress.
    std::lock_guard<std::mutex> g(streamLock_);
    HRESULT hr = checkStreaming();
    // FAILED would not do here, because the S_FALSE of a flush must stop the sample too.
    if (hr != S_OK) return hr;
    return receive(pSample);
}

STDMETHODIMP BaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    if (!pSamples || !nSamplesProcessed) return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    // Stops at the first sample that is not taken: if the third of five is refused, the count is 2
    // and the result is the third one's. A count of 0 returns S_OK.
    while (*nSamplesProcessed < nSamples) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP BaseInputPin::EndOfStream() {
    std::lock_guard<std::mutex> g(streamLock_);
    HRESULT hr = checkStreaming();
    if (hr != S_OK) return hr;
    // From here on samples are rejected until a flush ends or the pin is started anew. It is set
    // before the handler runs and stays set even if that fails.
    eos_ = true;
    return onEndOfStream();
}

STDMETHODIMP BaseInputPin::BeginFlush() {
    // No streaming lock here: flushing must release a streaming thread blocked downstream.
    flushing_ = true;
    return onBeginFlush();
}

STDMETHODIMP BaseInputPin::EndFlush() {
    // Runs while flushing_ is still set, so new samples are turned away until the derived pin has
    // finished its own clean-up.
    HRESULT hr = onEndFlush();
    {
        std::lock_guard<std::mutex> g(streamLock_);  // waits for a sample still being processed
        eos_ = false;
        flushing_ = false;
    }
    return hr;
}

STDMETHODIMP BaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    Guard g(filter_->filterLock());
    // Made on the first request and kept, so repeated calls return the same allocator unless
    // NotifyAllocator has put another in its place.
    if (!allocator_) {
        allocator_ = com::makeObject<MemAllocator>();
        if (!allocator_) return E_OUTOFMEMORY;
    }
    return allocator_.copyTo(ppAllocator);
}

STDMETHODIMP BaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (!pAllocator) return E_POINTER;
    Guard g(filter_->filterLock());
    // Replaces the allocator that this pin offered, if the output pin chose a different one.
    allocator_ = pAllocator;
    readOnly_ = bReadOnly != FALSE;
    return S_OK;
}

// Clears what the last run left behind; an old end of stream would otherwise reject the first
// sample of the new one.
HRESULT BaseInputPin::active() {
    eos_ = false;
    runtimeError_ = false;
    flushing_ = false;
    return S_OK;
}

HRESULT BaseInputPin::inactive() {
    eos_ = false;
    runtimeError_ = false;
    flushing_ = false;
    // Decommitting also releases a thread that is waiting in GetBuffer, which would otherwise hold
    // up the stop.
    if (allocator_) allocator_->Decommit();
    return S_OK;
}

// Also called for connections that never came about, so an override must cope with nothing being
// set.
HRESULT BaseInputPin::breakConnect() {
    allocator_.reset();
    return S_OK;
}

// ---- output pin ----

BaseOutputPin::BaseOutputPin(BaseFilter* filter, std::wstring name)
    : BasePin(filter, std::move(name), PINDIR_OUTPUT) {}

// Finds the peer's sample interface and settles the allocator. The members are set only after both
// steps succeed, so a failure leaves no half-made transport.
HRESULT BaseOutputPin::completeConnect(IPin* receivePin) {
    com::ComPtr<IMemInputPin> input;
    if (FAILED(receivePin->QueryInterface(IID_IMemInputPin, &input)) || !input) return VFW_E_NO_TRANSPORT;
    com::ComPtr<IMemAllocator> alloc;
    HRESULT hr = decideAllocator(input.get(), &alloc);
    if (FAILED(hr)) return hr;
    input_ = input;
    allocator_ = alloc;
    return S_OK;
}

// Tries the receiver's allocator first and then one of its own. Either one counts only if
// decideBufferSize can set it up and the receiver accepts it through NotifyAllocator.
HRESULT BaseOutputPin::decideAllocator(IMemInputPin* pin, IMemAllocator** out) {
    ALLOCATOR_PROPERTIES props{};
    // The result is ignored on purpose: a receiver without requirements leaves the zeros in place.
    pin->GetAllocatorRequirements(&props);
    // An alignment of 0 would be meaningless; 1 asks for none.
    if (props.cbAlign == 0) props.cbAlign = 1;
    com::ComPtr<IMemAllocator> alloc;
    HRESULT hr = pin->GetAllocator(&alloc);
    if (SUCCEEDED(hr) && alloc) {
        // A copy, so that changes made for the receiver's allocator do not carry over to the
        // second attempt.
        ALLOCATOR_PROPERTIES p = props;
        hr = decideBufferSize(alloc.get(), &p);
        if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(alloc.get(), FALSE);
        if (SUCCEEDED(hr)) {
            *out = alloc.detach();
            return S_OK;
        }
    }
    alloc = com::makeObject<MemAllocator>();
    if (!alloc) return E_OUTOFMEMORY;
    hr = decideBufferSize(alloc.get(), &props);
    if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(alloc.get(), FALSE);
    if (FAILED(hr)) return hr;
    *out = alloc.detach();
    return S_OK;
}

HRESULT BaseOutputPin::breakConnect() {
    // The receiver may hold the same allocator, so dropping this reference alone would not end its
    // use.
    if (allocator_) allocator_->Decommit();
    allocator_.reset();
    input_.reset();
    return S_OK;
}

HRESULT BaseOutputPin::active() {
    // An unconnected pin has nothing to commit and must not keep its filter from starting; a
    // connected pin without an allocator is an error.
    if (!allocator_) return isConnected() ? VFW_E_NO_ALLOCATOR : S_OK;
    return allocator_->Commit();
}

HRESULT BaseOutputPin::inactive() {
    if (allocator_) allocator_->Decommit();
    return S_OK;
}

HRESULT BaseOutputPin::getDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                         DWORD flags) {
    // Fails before the call when no connection has been completed, as completeConnect is what sets
    // the allocator.
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT BaseOutputPin::deliver(IMediaSample* sample) {
    if (!input_) return VFW_E_NOT_CONNECTED;
    // Runs on the caller's thread and blocks for as long as the receiver does. The result goes
    // back unchanged, so S_FALSE must be read as a request to stop sending.
    return input_->Receive(sample);
}

HRESULT BaseOutputPin::deliverEndOfStream() {
    // No filter lock here: Stop holds it while it joins the streaming thread that calls this.
    // The connection cannot change meanwhile, since pins disconnect only when stopped.
    com::ComPtr<IPin> peer = connected_;
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::deliverBeginFlush() {
    // The local reference keeps the peer alive for the length of the call.
    com::ComPtr<IPin> peer = connected_;
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::deliverEndFlush() {
    com::ComPtr<IPin> peer = connected_;
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::deliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Recorded on this pin first, so it keeps the segment even when there is no peer to pass it
    // to.
    NewSegment(start, stop, rate);
    com::ComPtr<IPin> peer = connected_;
    return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace kivo::dshow

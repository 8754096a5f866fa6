// The DVB-T network provider: holds the tuning space and the tune request, and tunes the tuner filter
// behind its antenna output through that filter's frequency filter and device control.
#include <mutex>

#include "bda/bdaclasses.h"
#include "dshow/base/filter.h"
#include "tuning.h"

namespace kivo::bda {

namespace {

using namespace kivo::dshow;

class NetworkProvider;

// The antenna connection of the provider. It describes one media type and, once a peer is
// attached, hands control back to the provider so that a waiting request is tuned. owner_ is a
// plain pointer without a reference: the pin is a member of its owner and so cannot outlive it.
class AntennaPin final : public BaseOutputPin {
  public:
    AntennaPin(BaseFilter* f, NetworkProvider* owner) : BaseOutputPin(f, L"Antenna Out"), owner_(owner) {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == KSDATAFORMAT_TYPE_BDA_ANTENNA ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int position, CMediaType* pmt) override {
        if (position < 0) return E_INVALIDARG;
        // One type is on offer, so position 0 succeeds and position 1 already ends the
        // enumeration.
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&KSDATAFORMAT_TYPE_BDA_ANTENNA);
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        // The smallest request there is: one buffer of one byte, alignment 1, no prefix. This pin
        // has no code that fills buffers.
        ALLOCATOR_PROPERTIES want{1, 1, 1, 0};
        return alloc->SetProperties(&want, props);
    }
    HRESULT completeConnect(IPin* receivePin) override;

  private:
    NetworkProvider* owner_;
};

// Holds clones of what callers put, so later changes to a caller's object do not reach the
// provider until it is put again. m_ guards space_, request_ and tuned_, and is released before
// the tuner is called.
class NetworkProvider final : public BaseFilter, public ITuner {
  public:
    NetworkProvider() : BaseFilter(CLSID_DVBTNetworkProvider), pin_(this, this) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)

    int pinCount() override { return 1; }
    BasePin* pin(int index) override { return index == 0 ? &pin_ : nullptr; }

    STDMETHODIMP get_TuningSpace(ITuningSpace** out) override {
        if (!out) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *out = nullptr;
        // Callers get a clone too. S_FALSE with a null pointer means that no space is held, so
        // callers must compare with S_OK, since SUCCEEDED also accepts S_FALSE.
        return space_ ? space_->Clone(out) : S_FALSE;
    }
    STDMETHODIMP put_TuningSpace(ITuningSpace* space) override {
        std::lock_guard<std::mutex> g(m_);
        // The held space goes first, so a null argument clears it and a space of another kind
        // leaves the provider with none.
        space_ = nullptr;
        if (!space) return S_OK;
        com::ComPtr<IDVBTuningSpace> dvb;
        if (FAILED(space->QueryInterface(&dvb))) return E_INVALIDARG;
        return space->Clone(&space_);
    }
    STDMETHODIMP EnumTuningSpaces(IEnumTuningSpaces**) override { return E_NOTIMPL; }
    STDMETHODIMP get_TuneRequest(ITuneRequest** out) override {
        if (!out) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *out = nullptr;
        return request_ ? request_->Clone(out) : S_FALSE;
    }
    STDMETHODIMP put_TuneRequest(ITuneRequest* request) override {
        if (!request) return E_POINTER;
        // Checked before anything is replaced, so a refused request leaves the previous one held.
        HRESULT hr = Validate(request);
        if (FAILED(hr)) return hr;
        {
            std::lock_guard<std::mutex> g(m_);
            request_ = nullptr;
            hr = request->Clone(&request_);
            if (FAILED(hr)) return hr;
            com::ComPtr<ITuningSpace> space;
            // A request that names its own tuning space also replaces the provider's. A request
            // without one answers S_FALSE, and the space put earlier stays.
            if (request->get_TuningSpace(&space) == S_OK && space)
                space->Clone(space_.releaseAndGetAddressOf());
        }
        // Called after the block above has released m_, because tune() takes the same
        // non-recursive mutex.
        return tune();
    }
    // Accepts a DVB tune request that carries a DVB-T locator. The comparison with S_OK matters: a
    // request without a locator answers S_FALSE, which is a success code.
    STDMETHODIMP Validate(ITuneRequest* request) override {
        if (!request) return E_POINTER;
        com::ComPtr<IDVBTuneRequest> dvb;
        if (FAILED(request->QueryInterface(&dvb))) return E_INVALIDARG;
        com::ComPtr<ILocator> loc;
        if (request->get_Locator(&loc) != S_OK || !loc) return E_INVALIDARG;
        com::ComPtr<IDVBTLocator> t;
        return SUCCEEDED(loc->QueryInterface(&t)) ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP get_PreferredComponentTypes(IComponentTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP put_PreferredComponentTypes(IComponentTypes*) override { return E_NOTIMPL; }
    // Reports the outcome of the last tuning attempt that reached the tuner, not a measurement:
    // 100 if it succeeded, 0 if it failed or none was made.
    STDMETHODIMP get_SignalStrength(long* strength) override {
        if (!strength) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *strength = tuned_ ? 100 : 0;
        return S_OK;
    }
    STDMETHODIMP TriggerSignalEvents(long) override { return S_OK; }

    // Puts the held request to the tuner behind the output; nothing to do while unconnected.
    HRESULT tune() {
        com::ComPtr<ILocator> loc;
        {
            std::lock_guard<std::mutex> g(m_);
            if (!request_) return S_OK;
            // The locator is fetched under the lock and used after it, so the calls into the tuner
            // below run without m_ and a concurrent put can replace request_ meanwhile.
            request_->get_Locator(&loc);
        }
        com::ComPtr<IDVBTLocator> t;
        if (!loc || FAILED(loc->QueryInterface(&t))) return E_INVALIDARG;
        IPin* peer = pin_.connected();
        if (!peer) return S_OK;
        com::ComPtr<IBaseFilter> tuner = pinFilter(peer);
        com::ComPtr<IBDA_FrequencyFilter> freq;
        if (!tuner || FAILED(tuner->QueryInterface(&freq))) return S_OK;  // a receiver without controls
        // Both start at -1, so a getter that fails without writing leaves a value that the tests
        // below treat as not set.
        LONG khz = -1, mhz = -1;
        t->get_CarrierFrequency(&khz);
        t->get_Bandwidth(&mhz);
        if (khz <= 0) return S_OK;  // no frequency yet
        com::ComPtr<IBDA_DeviceControl> control;
        tuner->QueryInterface(&control);
        // Device control is optional. Where it exists, the settings are bracketed by StartChanges
        // and CommitChanges, so they take effect together; without it the puts stand alone.
        if (control) control->StartChanges();
        // The multiplier goes first because it gives the unit of the frequency that follows: a
        // carrier of 506000 with multiplier 1000 means 506,000,000 Hz.
        HRESULT hr = freq->put_FrequencyMultiplier(1000);
        if (SUCCEEDED(hr)) hr = freq->put_Frequency(ULONG(khz));
        // A bandwidth that is not positive is not sent, which leaves the tuner's own setting in
        // place.
        if (SUCCEEDED(hr) && mhz > 0) hr = freq->put_Bandwidth(ULONG(mhz));
        if (control) {
            if (SUCCEEDED(hr)) hr = control->CheckChanges();
            if (SUCCEEDED(hr)) hr = control->CommitChanges();
        }
        std::lock_guard<std::mutex> g(m_);
        tuned_ = SUCCEEDED(hr);
        return hr;
    }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ITuner) {
            *ppv = static_cast<ITuner*>(this);
            AddRef();
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    ~NetworkProvider() override = default;
    AntennaPin pin_;
    std::mutex m_;
    com::ComPtr<ITuningSpace> space_;
    com::ComPtr<ITuneRequest> request_;
    bool tuned_ = false;
};

HRESULT AntennaPin::completeConnect(IPin* receivePin) {
    HRESULT hr = BaseOutputPin::completeConnect(receivePin);
    // The result of tuning is ignored on purpose of the connection: a failed tune is recorded in
    // tuned_, but the pins stay connected.
    if (SUCCEEDED(hr)) owner_->tune();  // a request put before the tuner was connected
    return hr;
}

}  // namespace

HRESULT createDvbtNetworkProvider(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<NetworkProvider>(outer, riid, ppv);
}

}  // namespace kivo::bda

// Kernel-streaming filter base: property dispatch, analog pins, presence and the device-lost event.
#include "ks/KsFilter.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace kivo::boards::ks {

namespace {

// Live filters and the thread that watches the machine for boards that come and go in other processes.
struct LiveFilters {
    // Guards the other members. It is also held while filters are told of a change, so a filter
    // cannot leave the set in the middle of a pass.
    std::mutex mutex;
    std::set<KsFilter*> filters;
    std::thread watcher;
    std::condition_variable wake;
    bool stop = false;
};
LiveFilters& live() {
    // Allocated once and not freed, so it still exists for filters destroyed during static
    // destruction at exit.
    static auto* l = new LiveFilters;
    return *l;
}

// The caller must hold the mutex. A pass may be repeated freely, because deviceLost and deviceBack
// act only when the filter's lost flag changes.
void checkPresence() {
    LiveFilters& l = live();
    for (KsFilter* f : l.filters) {
        if (f->present())
            f->deviceBack();
        else
            f->deviceLost();
    }
}

// Polls the machine's change count and checks the filters when it moves. The wait releases the
// mutex, so filters can be created and destroyed between passes.
void watch() {
    LiveFilters& l = live();
    long long seen = Machine::currentChangeCount();
    Machine::noteFiltersHeard(seen);
    std::unique_lock<std::mutex> lock(l.mutex);
    while (!l.stop) {
        l.wake.wait_for(lock, std::chrono::milliseconds(50));
        if (l.stop) break;
        long long now = Machine::currentChangeCount();
        if (now == seen) continue;
        // The count was read before the pass, so a change that comes during it shows up as a new
        // count at the next poll. It is reported as heard only after the filters have been told.
        seen = now;
        checkPresence();
        Machine::noteFiltersHeard(seen);
    }
    Machine::forgetFiltersHeard();
}

}  // namespace

// The callback runs with the mutex held, so it must not create or destroy a KsFilter: both take
// the same mutex and would deadlock.
void forEachLiveFilter(const std::function<void(KsFilter&)>& f) {
    std::lock_guard<std::mutex> lock(live().mutex);
    for (KsFilter* k : live().filters) f(*k);
}

// ---- property sets ----

PropertySet* PropertySets::find(REFGUID set) {
    for (PropertySet* s : sets_)
        if (s->id() == set) return s;
    return nullptr;
}

// The set must exist and the property must be readable before the handler is called. The count
// starts at 0 for the early failures, and after the handler it is passed on even with an error.
HRESULT PropertySets::get(REFGUID set, ULONG property, const void* instance, ULONG instanceSize, void* data,
                          ULONG dataSize, ULONG* returned) {
    if (returned) *returned = 0;
    PropertySet* s = find(set);
    if (!s) return E_PROP_SET_UNSUPPORTED;
    if (!(s->support(property) & KSPROPERTY_SUPPORT_GET)) return E_PROP_ID_UNSUPPORTED;
    ULONG got = 0;
    HRESULT hr = s->get(property, instance, instanceSize, data, dataSize, &got);
    if (returned) *returned = got;
    return hr;
}

HRESULT PropertySets::set(REFGUID set, ULONG property, const void* instance, ULONG instanceSize,
                          const void* data, ULONG dataSize) {
    PropertySet* s = find(set);
    if (!s) return E_PROP_SET_UNSUPPORTED;
    if (!(s->support(property) & KSPROPERTY_SUPPORT_SET)) return E_PROP_ID_UNSUPPORTED;
    return s->set(property, instance, instanceSize, data, dataSize);
}

HRESULT PropertySets::support(REFGUID set, ULONG property, DWORD* bits) {
    if (!bits) return E_POINTER;
    *bits = 0;
    PropertySet* s = find(set);
    if (!s) return E_PROP_SET_UNSUPPORTED;
    *bits = s->support(property);
    // No bits at all means that the set does not know this property.
    return *bits ? S_OK : E_PROP_ID_UNSUPPORTED;
}

// Takes a raw request, in which any instance data follows the KSPROPERTY header in the same
// buffer. With the 24-byte header, a length of 32 leaves 8 bytes of instance data; a length of 24
// leaves none and the handler gets null.
HRESULT PropertySets::request(const KSPROPERTY* header, ULONG headerSize, void* data, ULONG dataSize,
                              ULONG* returned) {
    if (returned) *returned = 0;
    if (!header || headerSize < sizeof(KSPROPERTY)) return E_INVALIDARG;
    const auto* instance = reinterpret_cast<const uint8_t*>(header) + sizeof(KSPROPERTY);
    ULONG instanceSize = headerSize - sizeof(KSPROPERTY);
    // Basic support is tested first, so a request that also carries the get or set flag is
    // answered with the support bits and reaches no handler.
    if (header->Flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        DWORD bits = 0;
        HRESULT hr = support(header->Set, header->Id, &bits);
        if (FAILED(hr)) return hr;
        if (!data || dataSize < sizeof(DWORD)) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(data, &bits, sizeof bits);
        if (returned) *returned = sizeof bits;
        return S_OK;
    }
    if (header->Flags & KSPROPERTY_TYPE_GET)
        return get(header->Set, header->Id, instanceSize ? instance : nullptr, instanceSize, data, dataSize,
                   returned);
    if (header->Flags & KSPROPERTY_TYPE_SET)
        return set(header->Set, header->Id, instanceSize ? instance : nullptr, instanceSize, data, dataSize);
    return E_INVALIDARG;
}

// ---- pins ----

HRESULT pinPropertyGet(const KsPinInfo& info, REFGUID set, DWORD id, void* data, DWORD size,
                       DWORD* returned) {
    if (returned) *returned = 0;
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id == AMPROPERTY_PIN_CATEGORY) {
        if (!data || size < sizeof(GUID)) return E_UNEXPECTED;
        std::memcpy(data, &info.category, sizeof(GUID));
        if (returned) *returned = sizeof(GUID);
        return S_OK;
    }
    if (id == AMPROPERTY_PIN_MEDIUM) {
        // A pin without mediums reports the property as unsupported; one with several gives the
        // first.
        if (info.mediums.empty()) return E_PROP_ID_UNSUPPORTED;
        if (!data || size < sizeof(REGPINMEDIUM)) return E_UNEXPECTED;
        std::memcpy(data, &info.mediums[0], sizeof(REGPINMEDIUM));
        if (returned) *returned = sizeof(REGPINMEDIUM);
        return S_OK;
    }
    return E_PROP_ID_UNSUPPORTED;
}

HRESULT pinPropertySupport(REFGUID set, DWORD id, DWORD* support) {
    if (!support) return E_POINTER;
    *support = 0;
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY && id != AMPROPERTY_PIN_MEDIUM) return E_PROP_ID_UNSUPPORTED;
    *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

REGPINMEDIUM boardMedium(const Board& board, ULONG pinId) {
    // One medium set per board; the id says which wire.
    REGPINMEDIUM m{};
    m.clsMedium = {0x6B1F3C20, 0x5E71, 0x4C2A, {0x9A, 0x41, 0x0D, 0x4B, 0x52, 0x49, 0x56, 0x4F}};
    // The position keeps boards apart and the id keeps wires apart. For the board at position 1,
    // kWireDecoderVideo gives dw1 = 1 and dw2 = 3, and only a pin with the same pair has the same
    // medium.
    m.dw1 = static_cast<DWORD>(board.position());
    m.dw2 = pinId;
    return m;
}

AnalogPin::AnalogPin(dshow::BaseFilter* filter, std::wstring name, PIN_DIRECTION dir, const GUID& majorType,
                     KsPinInfo info)
    : BasePin(filter, std::move(name), dir), major_(majorType), info_(std::move(info)) {}

HRESULT AnalogPin::checkMediaType(const CMediaType* pmt) {
    // Only the major type counts, as the pin carries no samples whose subtype or format could
    // matter.
    return pmt && pmt->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AnalogPin::getMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    pmt->InitMediaType();
    pmt->SetType(&major_);
    return S_OK;
}

HRESULT AnalogPin::queryPinInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKsPropertySet) {
        *ppv = static_cast<IKsPropertySet*>(this);
        AddRef();
        return S_OK;
    }
    return BasePin::queryPinInterface(riid, ppv);
}

STDMETHODIMP AnalogPin::Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                            DWORD size) {
    auto* f = static_cast<KsFilter*>(filter_);
    if (FAILED(f->deviceCheck())) return kDeviceGone;
    // Category and medium are fixed at construction, so they can be read but not set.
    if (set == AMPROPSETID_Pin) return E_PROP_ID_UNSUPPORTED;
    return sets_.set(set, id, instance, instanceSize, data, size);
}

HRESULT pinSetsGet(KsFilter& owner, const KsPinInfo& info, PropertySets& sets, REFGUID set, DWORD id,
                   void* instance, DWORD instanceSize, void* data, DWORD size, DWORD* returned) {
    // Category and medium come from the pin's own description, so they can still be read once the
    // device is gone. The other sets need the device and are checked first.
    if (set == AMPROPSETID_Pin) return pinPropertyGet(info, set, id, data, size, returned);
    if (FAILED(owner.deviceCheck())) return kDeviceGone;
    ULONG got = 0;
    HRESULT hr = sets.get(set, id, instance, instanceSize, data, size, &got);
    if (returned) *returned = got;
    return hr;
}

HRESULT pinSetsSupport(PropertySets& sets, REFGUID set, DWORD id, DWORD* support) {
    if (set == AMPROPSETID_Pin) return pinPropertySupport(set, id, support);
    return sets.support(set, id, support);
}

STDMETHODIMP AnalogPin::Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                            DWORD size, DWORD* returned) {
    return pinSetsGet(*static_cast<KsFilter*>(filter_), info_, sets_, set, id, instance, instanceSize, data,
                      size, returned);
}

STDMETHODIMP AnalogPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    return pinSetsSupport(sets_, set, id, support);
}

// ---- filter ----

KsFilter::KsFilter(const CLSID& clsid, std::shared_ptr<Board> board, std::wstring name)
    : BaseFilter(clsid), board_(std::move(board)) {
    (void)name;
    LiveFilters& l = live();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.filters.insert(this);
    // The first live filter starts the watcher, and later ones share it.
    if (!l.watcher.joinable()) {
        l.stop = false;
        l.watcher = std::thread(watch);
    }
}

KsFilter::~KsFilter() {
    LiveFilters& l = live();
    // The last filter moves the thread out under the lock and joins it after the lock is released.
    // The watcher needs the mutex to return from its wait, so joining inside the block would
    // deadlock.
    std::thread done;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        l.filters.erase(this);
        if (l.filters.empty() && l.watcher.joinable()) {
            l.stop = true;
            l.wake.notify_all();
            done = std::move(l.watcher);
        }
    }
    if (done.joinable()) done.join();
}

dshow::BasePin* KsFilter::pin(int index) {
    return index >= 0 && index < pinCount() ? pins_[index].get() : nullptr;
}

HRESULT KsFilter::queryOtherInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKsPropertySet) {
        *ppv = static_cast<IKsPropertySet*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IKsControl) {
        *ppv = static_cast<IKsControl*>(this);
        AddRef();
        return S_OK;
    }
    // A component hands out a plain pointer, and the reference is taken on the filter, which owns
    // the component and must outlive the pointer. The first component that knows the interface
    // wins.
    for (auto& c : components_)
        if (void* p = c->interfaceFor(riid)) {
            *ppv = p;
            AddRef();
            return S_OK;
        }
    return BaseFilter::queryOtherInterface(riid, ppv);
}

STDMETHODIMP KsFilter::Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                           DWORD dataSize) {
    if (FAILED(deviceCheck())) return kDeviceGone;
    return sets_.set(set, id, instance, instanceSize, data, dataSize);
}

STDMETHODIMP KsFilter::Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                           DWORD dataSize, DWORD* returned) {
    if (FAILED(deviceCheck())) return kDeviceGone;
    ULONG got = 0;
    HRESULT hr = sets_.get(set, id, instance, instanceSize, data, dataSize, &got);
    // The count is passed on even when the handler fails.
    if (returned) *returned = got;
    return hr;
}

STDMETHODIMP KsFilter::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (FAILED(deviceCheck())) return kDeviceGone;
    return sets_.support(set, id, support);
}

STDMETHODIMP KsFilter::KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                  ULONG* returned) {
    if (FAILED(deviceCheck())) return kDeviceGone;
    return sets_.request(property, propertyLength, data, dataLength, returned);
}

HANDLE eventDataHandle(const void* data, ULONG size) {
    // KSEVENTDATA: the notification type, then the handle at pointer alignment (a 16-byte record of
    // 32-bit code has it right after the type).
    if (!data || size < 12) return nullptr;
    HANDLE h = nullptr;
    // In 64-bit code a record of 24 bytes or more has the handle at offset 8, while a 16-byte one
    // has it at 4. The smallest accepted size, 12, just holds 8 bytes read from offset 4.
    size_t at = size >= 16 + sizeof(void*) ? sizeof(void*) : 4;
    std::memcpy(&h, static_cast<const uint8_t*>(data) + at, sizeof h);
    return h;
}

STDMETHODIMP KsFilter::KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data, ULONG dataLength,
                               ULONG* returned) {
    if (returned) *returned = 0;
    if (FAILED(deviceCheck())) return kDeviceGone;
    if (!event) {
        // Disabling: the data names the enabled event.
        for (EventSet* s : eventSets_) {
            HRESULT hr = s->disable(data, dataLength);
            // S_FALSE means the event is not from this set, so the next one is asked; any other
            // result, errors included, ends the search.
            if (hr != S_FALSE) return hr;
        }
        return E_INVALIDARG;
    }
    if (eventLength < sizeof(KSEVENT)) return E_INVALIDARG;
    for (EventSet* s : eventSets_)
        if (s->id() == event->Set) return s->enable(event->Id, event->Flags, data, dataLength);
    return E_PROP_SET_UNSUPPORTED;
}

STDMETHODIMP KsFilter::Pause() {
    // Only a start from stopped is refused. The check asks for presence now and not for the lost
    // flag, which lags until the next pass over the filters.
    if (isStopped() && !present()) return kDeviceGone;
    return BaseFilter::Pause();
}

STDMETHODIMP KsFilter::Run(REFERENCE_TIME start) {
    if (isStopped() && !present()) return kDeviceGone;
    return BaseFilter::Run(start);
}

void KsFilter::deviceLost() {
    // The flag goes up before the hook and the event, so streaming callbacks that test lost() stop
    // delivering first. The exchange lets one call through for each loss, however many passes find
    // the board missing.
    if (lost_.exchange(true)) return;
    onDeviceLost();
    // Param 2: 0 when the device went away, 1 when it came back.
    notifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)), 0);
}

void KsFilter::deviceBack() {
    // A filter that was not lost stops here, so the passes send no event for boards that stayed.
    if (!lost_.exchange(false)) return;
    notifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)), 1);
}

namespace detail {
// Runs a pass at once on the calling thread, without waiting for the watcher's next poll. The
// watcher may repeat it for the same change, but the lost flags are already up to date by then and
// no second event goes out.
void checkLiveFilters() {
    std::lock_guard<std::mutex> lock(live().mutex);
    checkPresence();
}
}  // namespace detail

}  // namespace kivo::boards::ks

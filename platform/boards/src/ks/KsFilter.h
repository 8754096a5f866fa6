// The base of the boards' kernel-streaming filters: pins with mediums and categories, property sets
// dispatched to per-set handlers (IKsPropertySet, IKsControl and DeviceIoControl alike), components
// that add the analog interfaces, and the device's presence.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <dshow.h>

#include "boards/Machine.h"
#include "dshow/analog.h"
#include "dshow/base/filter.h"
#include "dshow/mediatype.h"
#include "dshow/uuids.h"

namespace kivo::boards::ks {

// HRESULT of every call on a board that is unplugged.
inline constexpr HRESULT kDeviceGone = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);

// One property set of a filter or pin. Ids it does not know answer E_PROP_ID_UNSUPPORTED.
class PropertySet {
  public:
    virtual ~PropertySet() = default;
    virtual const GUID& id() const = 0;
    // KSPROPERTY_SUPPORT_GET / _SET bits of a property (0: unknown id).
    virtual DWORD support(ULONG property) = 0;
    // Instance data follows the 24-byte header in a KS request; here it is given apart.
    virtual HRESULT get(ULONG property, const void* instance, ULONG instanceSize, void* data, ULONG dataSize,
                        ULONG* returned) = 0;
    virtual HRESULT set(ULONG property, const void* instance, ULONG instanceSize, const void* data,
                        ULONG dataSize) = 0;
};

// One event set of a filter: enabling names the event (KSEVENT) and hands the caller's KSEVENTDATA
// (a handle to signal, for KSEVENTF_EVENT_HANDLE); disabling hands the same KSEVENTDATA back.
class EventSet {
  public:
    virtual ~EventSet() = default;
    virtual const GUID& id() const = 0;
    virtual HRESULT enable(ULONG event, ULONG flags, const void* eventData, ULONG dataSize) = 0;
    // S_FALSE when the data is not one of this set's enabled events.
    virtual HRESULT disable(const void* eventData, ULONG dataSize) = 0;
};

// The handle a KSEVENTDATA of KSEVENTF_EVENT_HANDLE names (after the notification type, aligned).
HANDLE eventDataHandle(const void* eventData, ULONG dataSize);
inline constexpr ULONG KSEVENTF_EVENT_HANDLE = 0x00000001;

// The property sets of one object, as a table, with the common checks.
class PropertySets {
  public:
    void add(PropertySet* set) { sets_.push_back(set); }
    HRESULT get(REFGUID set, ULONG property, const void* instance, ULONG instanceSize, void* data,
                ULONG dataSize, ULONG* returned);
    HRESULT set(REFGUID set, ULONG property, const void* instance, ULONG instanceSize, const void* data,
                ULONG dataSize);
    HRESULT support(REFGUID set, ULONG property, DWORD* bits);
    // A KS request: KSPROPERTY header with flags, instance bytes after it, data apart.
    HRESULT request(const KSPROPERTY* header, ULONG headerSize, void* data, ULONG dataSize, ULONG* returned);

  private:
    PropertySet* find(REFGUID set);
    std::vector<PropertySet*> sets_;
};

class KsFilter;

// An interface a filter adds (IAMVideoProcAmp …), sharing the filter's reference count.
class Component {
  public:
    explicit Component(KsFilter* filter) : filter_(filter) {}
    virtual ~Component() = default;
    // The interface pointer for riid, without a reference, or null.
    virtual void* interfaceFor(REFIID riid) = 0;
    KsFilter* filter() const { return filter_; }

  protected:
    KsFilter* filter_;
};

// Implements IUnknown of a component interface through its filter.
#define KIVO_KS_COMPONENT_UNKNOWN                                  \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override; \
    STDMETHODIMP_(ULONG) AddRef() override;                        \
    STDMETHODIMP_(ULONG) Release() override;
#define KIVO_KS_COMPONENT_UNKNOWN_IMPL(Class)                     \
    STDMETHODIMP Class::QueryInterface(REFIID riid, void** ppv) { \
        return filter_->QueryInterface(riid, ppv);                \
    }                                                             \
    STDMETHODIMP_(ULONG) Class::AddRef() {                        \
        return filter_->AddRef();                                 \
    }                                                             \
    STDMETHODIMP_(ULONG) Class::Release() {                       \
        return filter_->Release();                                \
    }

// A pin of a KS filter: its category and mediums answer AMPROPSETID_Pin on the pin's IKsPropertySet.
class KsPinInfo {
  public:
    GUID category = GUID_NULL;
    std::vector<REGPINMEDIUM> mediums;
};

// A pin that carries no samples (analog video and audio between tuner, crossbar, TV audio and capture):
// it connects by medium or by its analog media type.
class AnalogPin : public dshow::BasePin, public IKsPropertySet {
  public:
    AnalogPin(dshow::BaseFilter* filter, std::wstring name, PIN_DIRECTION dir, const GUID& majorType,
              KsPinInfo info);
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return BasePin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;
    // IKsPropertySet: AMPROPSETID_Pin category and medium.
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                     DWORD size) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD size,
                     DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    const KsPinInfo& info() const { return info_; }
    // Property sets the pin answers besides AMPROPSETID_Pin (a BDA tuner's signal statistics).
    PropertySets& propertySets() { return sets_; }

  private:
    GUID major_;
    KsPinInfo info_;
    PropertySets sets_;
};

// Answers AMPROPSETID_Pin for a pin's info (shared by every pin kind).
HRESULT pinPropertyGet(const KsPinInfo& info, REFGUID set, DWORD id, void* data, DWORD size, DWORD* returned);
HRESULT pinPropertySupport(REFGUID set, DWORD id, DWORD* support);
// The same for a pin with property sets of its own: any other set is answered by them while the
// owner's device is there.
HRESULT pinSetsGet(KsFilter& owner, const KsPinInfo& info, PropertySets& sets, REFGUID set, DWORD id,
                   void* instance, DWORD instanceSize, void* data, DWORD size, DWORD* returned);
HRESULT pinSetsSupport(PropertySets& sets, REFGUID set, DWORD id, DWORD* support);

// A medium that ties a board's pins together: the board's position makes it unique on the machine.
REGPINMEDIUM boardMedium(const Board& board, ULONG pinId);

class KsFilter : public dshow::BaseFilter, public IKsPropertySet, public IKsControl {
  public:
    KsFilter(const CLSID& clsid, std::shared_ptr<Board> board, std::wstring name);

    KIVO_DS_FORWARD_UNKNOWN(dshow::BaseFilter)

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                     DWORD dataSize) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                     DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;
    // IKsControl
    STDMETHODIMP KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                            ULONG* returned) override;
    STDMETHODIMP KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data, ULONG dataLength,
                         ULONG* returned) override;

    // IMediaFilter: an unplugged board's filter cannot leave the stopped state.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;

    int pinCount() override { return static_cast<int>(pins_.size()); }
    dshow::BasePin* pin(int index) override;

    const std::shared_ptr<Board>& board() const { return board_; }
    // A filter of no board (the sound card's) is always there.
    bool present() const { return !board_ || board_->present(); }
    // S_OK while the board is plugged in, else kDeviceGone.
    HRESULT deviceCheck() const { return present() ? S_OK : kDeviceGone; }
    PropertySets& propertySets() { return sets_; }
    void addEventSet(EventSet* set) { eventSets_.push_back(set); }

    // The board went away: EC_DEVICE_LOST to the graph (once), streaming stops delivering.
    void deviceLost();
    void deviceBack();
    bool lost() const { return lost_.load(); }

  protected:
    ~KsFilter() override;
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;
    void addPin(std::unique_ptr<dshow::BasePin> pin) { pins_.push_back(std::move(pin)); }
    void addComponent(std::unique_ptr<Component> c) { components_.push_back(std::move(c)); }
    virtual void onDeviceLost() {}

  private:
    std::shared_ptr<Board> board_;
    std::vector<std::unique_ptr<dshow::BasePin>> pins_;
    std::vector<std::unique_ptr<Component>> components_;
    PropertySets sets_;
    std::vector<EventSet*> eventSets_;
    std::atomic<bool> lost_{false};
};

// Every live KS filter of the process, so that a board's going reaches its graphs.
void forEachLiveFilter(const std::function<void(KsFilter&)>& f);

}  // namespace kivo::boards::ks

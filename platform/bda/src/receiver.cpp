// The BDA receiver component and the IP sink a DVB-T graph loads by category behind the demultiplexer.
// They take only section data (the receiver) and what the receiver passes on (the IP sink), never the
// service's video or sound, and count and drop what they get.
#include <atomic>

#include "bda/receiver.h"
#include "com/combase.h"
#include "dshow/base/filter.h"
#include "dshow/registration.h"
#include "dshow/uuids.h"

namespace kivo::bda {

namespace {

using namespace kivo::dshow;

// A consuming input pin of one major type (any subtype).
class CountingInputPin final : public BaseInputPin {
  public:
    // bytes_ points to a counter in the owning filter, which must live as long as the pin. The
    // major type is copied into major_, so the argument need not outlive the call.
    CountingInputPin(BaseFilter* f, const GUID& major, std::atomic<long long>* bytes)
        : BaseInputPin(f, L"Input"), major_(major), bytes_(bytes) {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int position, CMediaType* pmt) override {
        if (position < 0) return E_INVALIDARG;
        // One type is offered, with the major type set and the subtype left as InitMediaType
        // leaves it.
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&major_);
        return S_OK;
    }
    HRESULT receive(IMediaSample* sample) override {
        *bytes_ += sample->GetActualDataLength();
        return S_OK;
    }

  private:
    // Compared in checkMediaType and offered in getMediaType, so the pin proposes the same major
    // type that it accepts.
    GUID major_;
    // Atomic because samples are added in receive() while another thread may read the total
    // through receiverSectionBytes().
    std::atomic<long long>* bytes_;
};

// The receiver's output: IP data for the IP sink; nothing is sent on it.
class IpDataOutputPin final : public BaseOutputPin {
  public:
    explicit IpDataOutputPin(BaseFilter* f) : BaseOutputPin(f, L"IP Data") {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        // The IP sink's input is built with this same major type, which is what lets the two
        // filters connect.
        return pmt->majortype == MEDIATYPE_BdaIpData ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int position, CMediaType* pmt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_BdaIpData);
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        // Starts from the values passed in and raises what is too small: a request for 0 buffers
        // of 188 bytes becomes 1 buffer of 4096, while 8 buffers of 8192 stay as they are. The
        // allocator writes what it really granted back to props.
        ALLOCATOR_PROPERTIES want = *props;
        if (want.cBuffers < 1) want.cBuffers = 1;
        if (want.cbBuffer < 4096) want.cbBuffer = 4096;
        if (want.cbAlign <= 0) want.cbAlign = 1;
        return alloc->SetProperties(&want, props);
    }
};

// Pin 0 takes the sections and pin 1 offers IP data. Nothing links them inside the filter: input
// is added to bytes_ and goes no further.
class ReceiverComponent final : public BaseFilter {
  public:
    ReceiverComponent()
        : BaseFilter(CLSID_KivoBdaReceiverComponent),
          in_(this, MEDIATYPE_MPEG2_SECTIONS, &bytes_),
          out_(this) {}
    int pinCount() override { return 2; }
    BasePin* pin(int index) override {
        // The casts give both branches the common type BasePin*, which the conditional needs. An
        // index other than 0 or 1 yields null.
        return index == 0 ? static_cast<BasePin*>(&in_) : index == 1 ? static_cast<BasePin*>(&out_) : nullptr;
    }
    long long bytes() const { return bytes_; }

  private:
    ~ReceiverComponent() override = default;
    // Declared before in_, so the counter is constructed before the pin that points to it and
    // destroyed after it.
    std::atomic<long long> bytes_{0};
    CountingInputPin in_;
    IpDataOutputPin out_;
};

// The end of the IP branch: one input for the receiver's IP data, counted and dropped by the same
// pin class that the receiver uses.
class IpSink final : public BaseFilter {
  public:
    IpSink() : BaseFilter(CLSID_KivoBdaIpSink), in_(this, MEDIATYPE_BdaIpData, &bytes_) {}
    int pinCount() override { return 1; }
    BasePin* pin(int index) override { return index == 0 ? &in_ : nullptr; }

  private:
    ~IpSink() override = default;
    std::atomic<long long> bytes_{0};
    CountingInputPin in_;
};

}  // namespace

HRESULT createReceiverComponent(IUnknown* outer, REFIID riid, void** ppv) {
    return kivo::com::createObject<ReceiverComponent>(outer, riid, ppv);
}
HRESULT createIpSink(IUnknown* outer, REFIID riid, void** ppv) {
    return kivo::com::createObject<IpSink>(outer, riid, ppv);
}

// Returns -1 for a null pointer or a filter of another class, because the cast then yields null. A
// receiver that has had no data returns 0, so the two cases stay distinct.
long long receiverSectionBytes(IBaseFilter* receiver) {
    auto* r = dynamic_cast<ReceiverComponent*>(receiver);
    return r ? r->bytes() : -1;
}

// Enters both filters under their categories. No filter is created here: the record carries a
// function to call later. The device paths must match those in unregisterReceiverDevices(), which
// names its entries by category and path.
void registerReceiverDevices() {
    DeviceRecord receiver;
    receiver.category = KSCATEGORY_BDA_RECEIVER_COMPONENT;
    receiver.friendlyName = kReceiverComponentName;
    receiver.devicePath = L"\\\\?\\root#kivobda#0000#receiver";
    receiver.create = createReceiverComponent;
    registerDevice(receiver);
    DeviceRecord ipSink;
    ipSink.category = KSCATEGORY_IP_SINK;
    ipSink.friendlyName = kIpSinkName;
    ipSink.devicePath = L"\\\\?\\root#kivobda#0000#ipsink";
    ipSink.create = createIpSink;
    registerDevice(ipSink);
}

namespace {
struct ReceiverRegistration {
    // Runs during static initialisation, so the devices are registered without an explicit call.
    ReceiverRegistration() { registerReceiverDevices(); }
} const kReceiverRegistration;
}  // namespace

void unregisterReceiverDevices() {
    unregisterDevice(KSCATEGORY_BDA_RECEIVER_COMPONENT, L"\\\\?\\root#kivobda#0000#receiver");
    unregisterDevice(KSCATEGORY_IP_SINK, L"\\\\?\\root#kivobda#0000#ipsink");
}

}  // namespace kivo::bda

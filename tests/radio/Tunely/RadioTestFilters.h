// Filters for the player's graph tests: a pin offering given formats, crossbars with real pins, and
// pins that report kernel-streaming mediums.
#pragma once

#include <cstring>
#include <vector>

#include "ToolTestFilters.h"
#include "dshow/kstuner.h"

namespace tunely_test {

using dstools_test::PinSpec;
using dstools_test::ToolInputPin;
using dstools_test::ToolOutputPin;
using kivo::com::ComPtr;
using namespace kivo::dshow;

// The filters here are assembled from lists that a test passes to their constructors, and all of
// them carry this one class ID. Each filter owns its pins and hands them out through pinCount()
// and pin(), while the pins answer format questions from the lists they were given. The crossbar
// answers routing questions from its tables and logs the routes it is asked for, so a test can
// read them afterwards. Pins and test code get raw pointers into a filter, so the filter has to
// outlive their use.
KIVO_DEFINE_GUID_TEXT(CLSID_RadioTestFilter, "{5D7A0101-3C1B-4E2A-9B0D-7E11D4000101}");

inline CMediaType waveType(WORD tag, WORD channels, DWORD rate, DWORD bytesPerSec, WORD bits) {
    CMediaType mt(&MEDIATYPE_Audio);
    GUID sub = MEDIASUBTYPE_PCM;
    // Wave subtypes share the tail of the PCM GUID and keep the format tag in Data1, so tag 0x55
    // turns this into the MP3 subtype.
    sub.Data1 = tag;
    mt.SetSubtype(&sub);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    // The block size is one sample across all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4.
    // Compressed formats pass 0 bits, for which the block size becomes 1 instead of 0.
    WAVEFORMATEX w{tag,  channels, rate, bytesPerSec, static_cast<WORD>(bits ? channels * bits / 8 : 1),
                   bits, 0};
    std::memcpy(mt.AllocFormatBuffer(sizeof w), &w, sizeof w);
    return mt;
}

// An output pin offering a fixed list of formats.
class FormatPin final : public BaseOutputPin {
  public:
    FormatPin(BaseFilter* f, std::vector<CMediaType> types)
        : BaseOutputPin(f, L"Out"), types_(std::move(types)) {}
    // Anything is accepted here, so the list decides what is offered and in which order, not what
    // may be connected.
    HRESULT checkMediaType(const CMediaType*) override { return S_OK; }
    HRESULT getMediaType(int pos, CMediaType* mt) override {
        if (pos < 0 || pos >= static_cast<int>(types_.size())) return VFW_S_NO_MORE_ITEMS;
        *mt = types_[static_cast<size_t>(pos)];
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
        // One buffer of 1024 bytes, with alignment 1 and no prefix. SetProperties needs somewhere
        // to put the values it settled on, but they are not compared with the request.
        ALLOCATOR_PROPERTIES want{1, 1024, 1, 0}, got{};
        return a->SetProperties(&want, &got);
    }

  private:
    std::vector<CMediaType> types_;
};

class FormatFilter final : public BaseFilter {
  public:
    explicit FormatFilter(std::vector<CMediaType> types)
        : BaseFilter(CLSID_RadioTestFilter), pin_(this, std::move(types)) {}
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    IPin* out() { return &pin_; }

  private:
    FormatPin pin_;
};

// A crossbar with real pins: inputs first, then outputs, each with its physical type and related pin.
struct XbarPinSpec {
    LONG type;
    LONG related;
    // CanRoute reads this for inputs only; a list given for an output has no effect.
    std::vector<LONG> routableTo;  // outputs an input can reach
};

class XbarFilter final : public BaseFilter, public IAMCrossbar {
  public:
    XbarFilter(std::vector<XbarPinSpec> inputs, std::vector<XbarPinSpec> outputs)
        : BaseFilter(CLSID_RadioTestFilter), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {
        // Inputs have to be added before outputs, because outputPin() skips inputs_.size()
        // entries: with 3 inputs, outputPin(0) is pins_[3].
        for (size_t i = 0; i < inputs_.size(); ++i)
            pins_.push_back(std::make_unique<ToolInputPin>(
                this,
                PinSpec{L"In" + std::to_wstring(i), PINDIR_INPUT, {{MEDIATYPE_AnalogVideo, GUID_NULL}}}));
        for (size_t i = 0; i < outputs_.size(); ++i)
            pins_.push_back(std::make_unique<ToolOutputPin>(
                this,
                PinSpec{L"Out" + std::to_wstring(i), PINDIR_OUTPUT, {{MEDIATYPE_AnalogVideo, GUID_NULL}}}));
    }
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)
    int pinCount() override { return static_cast<int>(pins_.size()); }
    BasePin* pin(int i) override {
        return i >= 0 && i < pinCount() ? pins_[static_cast<size_t>(i)].get() : nullptr;
    }
    // Neither this nor outputPin() checks its index, unlike pin(), which returns null when out of
    // range.
    IPin* inputPin(size_t i) { return pins_[i].get(); }
    IPin* outputPin(size_t i) { return pins_[inputs_.size() + i].get(); }

    STDMETHODIMP get_PinCounts(LONG* out, LONG* in) override {
        *out = static_cast<LONG>(outputs_.size());
        *in = static_cast<LONG>(inputs_.size());
        return S_OK;
    }
    // A bad input index is an error, while an output that is not listed, even one that does not
    // exist, gives S_FALSE. That is a success code, so callers must compare with S_OK and not use
    // SUCCEEDED.
    STDMETHODIMP CanRoute(LONG out, LONG in) override {
        if (in < 0 || in >= static_cast<LONG>(inputs_.size())) return E_INVALIDARG;
        for (LONG o : inputs_[static_cast<size_t>(in)].routableTo)
            if (o == out) return S_OK;
        return S_FALSE;
    }
    // The request is logged without asking CanRoute, so a route the table rules out is recorded
    // too, and repeated requests stay as separate entries in call order.
    STDMETHODIMP Route(LONG out, LONG in) override {
        routes.emplace_back(out, in);
        return S_OK;
    }
    STDMETHODIMP get_IsRoutedTo(LONG, LONG*) override { return E_NOTIMPL; }
    // The index counts within one direction: output 0 is index 0 here although its pin comes after
    // all the inputs in pins_.
    STDMETHODIMP get_CrossbarPinInfo(BOOL input, LONG index, LONG* related, LONG* type) override {
        const auto& list = input ? inputs_ : outputs_;
        if (index < 0 || index >= static_cast<LONG>(list.size())) return E_INVALIDARG;
        *related = list[static_cast<size_t>(index)].related;
        *type = list[static_cast<size_t>(index)].type;
        return S_OK;
    }

    std::vector<std::pair<LONG, LONG>> routes;  // (output, input) asked for

  protected:
    // With two base classes the cast is needed to give the address of the IAMCrossbar part, and
    // the returned pointer carries its own reference, as COM requires.
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMCrossbar) {
            *ppv = static_cast<IAMCrossbar*>(this);
            AddRef();
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    std::vector<XbarPinSpec> inputs_, outputs_;
    std::vector<std::unique_ptr<BasePin>> pins_;
};

// Pins (of either direction) that report kernel-streaming mediums and carry one major type.
template <class Base>
class MediumPinT : public Base, public IKsPin {
  public:
    MediumPinT(BaseFilter* f, std::wstring name, std::vector<REGPINMEDIUM> mediums, GUID major,
               GUID sub = GUID_NULL)
        : Base(f, std::move(name)), mediums_(std::move(mediums)), major_(major), sub_(sub) {}
    // Base and IKsPin both bring in IUnknown. Forwarding all three methods to Base gives the pin a
    // single identity and a single reference count, whichever interface a caller holds.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Base::QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return Base::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Base::Release(); }
    // Only the major type is compared, so a connection with a different subtype is still accepted.
    HRESULT checkMediaType(const CMediaType* mt) override {
        return mt->majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Exactly one type is offered, at position 0, built from the major type and subtype given to
    // the constructor.
    HRESULT getMediaType(int pos, CMediaType* mt) override {
        if (pos != 0) return VFW_S_NO_MORE_ITEMS;
        *mt = CMediaType(&major_);
        mt->SetSubtype(&sub_);
        mt->SetSampleSize(1);
        return S_OK;
    }
    HRESULT queryPinInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKsPin) {
            *ppv = static_cast<IKsPin*>(this);
            this->AddRef();
            return S_OK;
        }
        return Base::queryPinInterface(riid, ppv);
    }
    STDMETHODIMP KsQueryMediums(PKSMULTIPLE_ITEM* list) override {
        // The header and the mediums share one block, and Size covers both: with an 8-byte header
        // and 24 bytes per medium, two mediums take 8 + 2 * 24 = 56 bytes.
        const ULONG size =
            static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + mediums_.size() * sizeof(REGPINMEDIUM));
        // The block comes from the COM task allocator because the caller takes ownership and
        // releases it with CoTaskMemFree.
        auto* p = static_cast<KSMULTIPLE_ITEM*>(CoTaskMemAlloc(size));
        p->Size = size;
        p->Count = static_cast<ULONG>(mediums_.size());
        // The array starts right behind the header. A pin without mediums returns the bare header
        // with Count 0, and the copy is skipped since data() of an empty vector may be null.
        if (!mediums_.empty()) std::memcpy(p + 1, mediums_.data(), mediums_.size() * sizeof(REGPINMEDIUM));
        *list = p;
        return S_OK;
    }
    STDMETHODIMP KsQueryInterfaces(PKSMULTIPLE_ITEM*) override { return E_NOTIMPL; }

  private:
    std::vector<REGPINMEDIUM> mediums_;
    GUID major_, sub_;
};

class MediumInPin final : public MediumPinT<BaseInputPin> {
  public:
    using MediumPinT<BaseInputPin>::MediumPinT;
    HRESULT receive(IMediaSample*) override { return S_OK; }
};

class MediumOutPin final : public MediumPinT<BaseOutputPin> {
  public:
    using MediumPinT<BaseOutputPin>::MediumPinT;
    HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
        ALLOCATOR_PROPERTIES want{1, 1024, 1, 0}, got{};
        return a->SetProperties(&want, &got);
    }
};

struct MediumPinSpec {
    PIN_DIRECTION dir;
    GUID major;
    std::vector<REGPINMEDIUM> mediums;
    GUID sub = GUID_NULL;
};

class MediumFilter final : public BaseFilter {
  public:
    explicit MediumFilter(const std::vector<MediumPinSpec>& specs) : BaseFilter(CLSID_RadioTestFilter) {
        int n = 0;
        for (const MediumPinSpec& s : specs) {
            // One counter runs over both directions, so the pin named P2 is also at(2), and the
            // order of the specs is the order of the pins.
            std::wstring name = L"P" + std::to_wstring(n++);
            if (s.dir == PINDIR_INPUT)
                pins_.push_back(std::make_unique<MediumInPin>(this, name, s.mediums, s.major, s.sub));
            else
                pins_.push_back(std::make_unique<MediumOutPin>(this, name, s.mediums, s.major, s.sub));
        }
    }
    int pinCount() override { return static_cast<int>(pins_.size()); }
    BasePin* pin(int i) override {
        return i >= 0 && i < pinCount() ? pins_[static_cast<size_t>(i)].get() : nullptr;
    }
    IPin* at(size_t i) { return pins_[i].get(); }

  private:
    std::vector<std::unique_ptr<BasePin>> pins_;
};

// Mediums made without a set share one GUID and therefore differ by id alone; passing the same id
// twice gives equal mediums.
inline REGPINMEDIUM medium(uint32_t id,
                           const GUID& set = {
                               0x5D7A0200, 0x3C1B, 0x4E2A, {0x9B, 0x0D, 0x7E, 0x11, 0xD4, 0, 2, 0}}) {
    return REGPINMEDIUM{set, id, 0};
}

}  // namespace tunely_test

// Filters with configurable pins for the toolkit's tests: names, media types, pin categories, stream
// configuration and input mixers, each recording what was asked of it.
#pragma once

#include <dshow.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dshow/base/filter.h"

namespace dstools_test {

using kivo::com::ComPtr;
using namespace kivo::dshow;

// Builds in-process DirectShow filters from plain data, so that toolkit code runs against pins
// whose answers a test chooses. A vector of PinSpec goes through makeFilter to the ToolFilter
// constructor, which turns each entry into an input or output pin, and the pin answers type,
// category and interface queries from its own copy of the spec. Stream configuration and mixing
// are switched on later by filling a pin's config or mixer member, which also collects what
// callers set. makeGraph needs COM to be entered first, which the environment registered at the
// end takes care of.
KIVO_DEFINE_GUID_TEXT(CLSID_ToolFilter, "{5D7A0001-3C1B-4E2A-9B0D-7E11D4000001}");
KIVO_DEFINE_GUID_TEXT(SUBTYPE_ToolA, "{5D7A0002-3C1B-4E2A-9B0D-7E11D4000002}");
KIVO_DEFINE_GUID_TEXT(SUBTYPE_ToolB, "{5D7A0003-3C1B-4E2A-9B0D-7E11D4000003}");

struct TypeSpec {
    GUID major;
    GUID sub;
};

struct PinSpec {
    std::wstring name;
    PIN_DIRECTION dir;
    std::vector<TypeSpec> types;  // preferred types; an input pin takes only these majors (any when empty)
    GUID category = GUID_NULL;    // answered through IKsPropertySet when not GUID_NULL
    bool accepts = true;          // an input pin that accepts nothing
};

// Sets no format block, so two types built here differ only in their major type and subtype.
inline CMediaType typeOf(const TypeSpec& t) {
    CMediaType mt(&t.major);
    mt.SetSubtype(&t.sub);
    mt.SetSampleSize(1);
    return mt;
}

// IAMStreamConfig of a capture pin: a current format and a list of capabilities.
struct StreamConfigState {
    CMediaType current;
    std::vector<CMediaType> caps;
    // Formats in call order, including those that SetFormat refused.
    std::vector<CMediaType> setFormats;
    // Any value but S_OK, even the success code S_FALSE, leaves current as it was.
    HRESULT setFormatResult = S_OK;
};

struct MixerState {
    std::vector<BOOL> enables;
    std::vector<double> levels;
};

class ToolFilter;

// The three extra interfaces are inherited by every pin, but queryPinInterface hands each one out
// only when the spec or the matching state member calls for it.
template <class Base>
class ToolPin : public Base, public IKsPropertySet, public IAMStreamConfig, public IAMAudioInputMixer {
  public:
    ToolPin(BaseFilter* filter, const PinSpec& spec) : Base(filter, spec.name), spec_(spec) {}

    // Each inherited interface declares the IUnknown methods anew. Sending them all to Base keeps
    // one reference count, whichever interface a caller holds.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Base::QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return Base::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return Base::Release(); }

    // Compares major types only, so a listed major is accepted with a subtype that is not listed.
    // Output pins go through the same check.
    HRESULT checkMediaType(const CMediaType* pmt) override {
        if (!spec_.accepts) return VFW_E_TYPE_NOT_ACCEPTED;
        if (spec_.types.empty()) return S_OK;
        for (const TypeSpec& t : spec_.types)
            if (t.major == pmt->majortype) return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // With two types, positions 0 and 1 succeed and 2 ends the list. The end code is itself a
    // success code, so callers must compare with S_OK.
    HRESULT getMediaType(int pos, CMediaType* pmt) override {
        if (pos < 0 || pos >= static_cast<int>(spec_.types.size())) return VFW_S_NO_MORE_ITEMS;
        *pmt = typeOf(spec_.types[static_cast<size_t>(pos)]);
        return S_OK;
    }
    // This is the gate for the methods below: they use config and mixer without a null check, so
    // neither may be reset while a caller still holds the interface.
    HRESULT queryPinInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKsPropertySet && spec_.category != GUID_NULL) return give<IKsPropertySet>(ppv);
        if (riid == IID_IAMStreamConfig && config) return give<IAMStreamConfig>(ppv);
        if (riid == IID_IAMAudioInputMixer && mixer) return give<IAMAudioInputMixer>(ppv);
        return Base::queryPinInterface(riid, ppv);
    }

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                     DWORD* returned) override {
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (size < sizeof(GUID)) return E_UNEXPECTED;
        *static_cast<GUID*>(data) = spec_.category;
        if (returned) *returned = sizeof(GUID);
        return S_OK;
    }
    STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD* support) override {
        *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

    // IAMStreamConfig
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override {
        // Recorded before the result is applied, so a test also sees the attempts that fail.
        config->setFormats.emplace_back(*pmt);
        if (config->setFormatResult == S_OK) config->current = *pmt;
        return config->setFormatResult;
    }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override {
        *ppmt = CreateMediaType(&config->current);
        return *ppmt ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override {
        *count = static_cast<int>(config->caps.size());
        *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    STDMETHODIMP GetStreamCaps(int i, AM_MEDIA_TYPE** ppmt, BYTE* scc) override {
        // S_FALSE tells a caller that walks the list that the index is out of range; the output
        // arguments stay untouched.
        if (i < 0 || i >= static_cast<int>(config->caps.size())) return S_FALSE;
        // The capability ranges stay zero; only the media type describes the entry.
        std::memset(scc, 0, sizeof(AUDIO_STREAM_CONFIG_CAPS));
        *ppmt = CreateMediaType(&config->caps[static_cast<size_t>(i)]);
        return S_OK;
    }

    // IAMAudioInputMixer: only the two setters the toolkit uses record anything.
    STDMETHODIMP put_Enable(BOOL f) override {
        mixer->enables.push_back(f);
        return S_OK;
    }
    STDMETHODIMP get_Enable(BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Mono(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_Mono(BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_MixLevel(double level) override {
        mixer->levels.push_back(level);
        return S_OK;
    }
    STDMETHODIMP get_MixLevel(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Pan(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_Pan(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Loudness(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_Loudness(BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Treble(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_Treble(double*) override { return E_NOTIMPL; }
    STDMETHODIMP get_TrebleRange(double*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Bass(double) override { return E_NOTIMPL; }
    STDMETHODIMP get_Bass(double*) override { return E_NOTIMPL; }
    STDMETHODIMP get_BassRange(double*) override { return E_NOTIMPL; }

    // Null until a test assigns it, and while null the pin does not offer IAMStreamConfig.
    std::unique_ptr<StreamConfigState> config;
    std::unique_ptr<MixerState> mixer;

  private:
    // The cast has to name the interface, because each base has its own address inside the object.
    // The reference added here belongs to the caller.
    template <class I>
    HRESULT give(void** ppv) {
        *ppv = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }

    PinSpec spec_;
};

class ToolInputPin final : public ToolPin<BaseInputPin> {
  public:
    using ToolPin<BaseInputPin>::ToolPin;
    HRESULT receive(IMediaSample*) override { return S_OK; }
};

class ToolOutputPin final : public ToolPin<BaseOutputPin> {
  public:
    using ToolPin<BaseOutputPin>::ToolPin;
    HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
        // Asks for one buffer of 1024 bytes, alignment 1 and no prefix, whatever the connected pin
        // proposed.
        ALLOCATOR_PROPERTIES want{1, 1024, 1, 0}, got{};
        return a->SetProperties(&want, &got);
    }
};

class ToolFilter final : public BaseFilter {
  public:
    explicit ToolFilter(const std::vector<PinSpec>& specs, const CLSID& clsid = CLSID_ToolFilter)
        : BaseFilter(clsid) {
        for (const PinSpec& s : specs) {
            if (s.dir == PINDIR_INPUT)
                pins_.push_back(std::make_unique<ToolInputPin>(this, s));
            else
                pins_.push_back(std::make_unique<ToolOutputPin>(this, s));
        }
    }
    int pinCount() override { return static_cast<int>(pins_.size()); }
    BasePin* pin(int i) override {
        return i >= 0 && i < pinCount() ? pins_[static_cast<size_t>(i)].get() : nullptr;
    }
    // The index counts pins of both directions in spec order. For input, output, output, out(0) is
    // null and out(1) is the first output pin.
    ToolOutputPin* out(int i) { return dynamic_cast<ToolOutputPin*>(pin(i)); }
    ToolInputPin* in(int i) { return dynamic_cast<ToolInputPin*>(pin(i)); }

  private:
    std::vector<std::unique_ptr<BasePin>> pins_;
};

inline ComPtr<ToolFilter> makeFilter(const std::vector<PinSpec>& specs,
                                     const CLSID& clsid = CLSID_ToolFilter) {
    return kivo::com::makeObject<ToolFilter>(specs, clsid);
}

inline ComPtr<IBaseFilter> asFilter(const ComPtr<ToolFilter>& f) {
    return ComPtr<IBaseFilter>(f.get());
}

inline ComPtr<IGraphBuilder> makeGraph() {
    ComPtr<IGraphBuilder> g;
    // A failed expectation does not end the function, so the returned pointer is null if the graph
    // cannot be created.
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(g.getAddressOf())));
    return g;
}

inline bool inGraph(IGraphBuilder* g, IBaseFilter* f) {
    ComPtr<IEnumFilters> en;
    g->EnumFilters(en.getAddressOf());
    ComPtr<IBaseFilter> x;
    // The previous filter is released before each Next call, so the walk holds one filter at a
    // time.
    while (en->Next(1, x.releaseAndGetAddressOf(), nullptr) == S_OK)
        if (x.get() == f) return true;
    return false;
}

// Every test process enters the COM apartment once on its main thread.
class ComEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }
};
// An inline variable is a single object across all sources that include this header, so the
// environment is registered once, before main runs. GoogleTest takes ownership of it.
inline ::testing::Environment* const kComEnvironment =
    ::testing::AddGlobalTestEnvironment(new ComEnvironment);

}  // namespace dstools_test

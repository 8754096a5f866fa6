// The capture graph builder: pins by category, interfaces upstream, and devices joined by medium.
#include <gtest/gtest.h>

#include "TestFilters.h"
#include "dshow/registration.h"

using namespace dstest;

namespace {
// Builds a small board out of fake filters and asks the capture graph builder to wire it up. The
// capture filter's analog input and the crossbar's output report the same medium through their
// property sets, and the crossbar is registered as a device but not added to the graph. Searching
// upstream of the capture filter must therefore create the crossbar, add it and connect it. The
// order of the test matters: the pin lookup asks for an unconnected capture pin, and the rendering
// step later takes that pin.
KIVO_DEFINE_GUID_TEXT(kMediumSet, "{6B1E0300-5E2A-4A43-9C57-7E11D3000300}");
KIVO_DEFINE_GUID_TEXT(CLSID_TestCapture, "{6B1E0301-5E2A-4A43-9C57-7E11D3000301}");
KIVO_DEFINE_GUID_TEXT(CLSID_TestCrossbar, "{6B1E0302-5E2A-4A43-9C57-7E11D3000302}");

// A pin that answers its category and medium through IKsPropertySet.
template <class Base>
class KsPin : public Base, public IKsPropertySet {
  public:
    // The category and medium come first so that the rest can be forwarded unchanged to whichever
    // pin class is the base. GUID_NULL or a medium of 0 means the pin does not report that
    // property.
    template <class... A>
    KsPin(GUID category, DWORD mediumId, A&&... a)
        : Base(std::forward<A>(a)...), category_(category), medium_(mediumId) {}
    KIVO_DS_FORWARD_UNKNOWN(Base)
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_ID_UNSUPPORTED; }
    // An unset value and a buffer that is too small both fall through to E_PROP_ID_UNSUPPORTED.
    // The capture pin, built with medium 0, answers the category query but not the medium query.
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD cb, DWORD* got) override {
        if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
        if (id == AMPROPERTY_PIN_CATEGORY && category_ != GUID_NULL && cb >= sizeof(GUID)) {
            std::memcpy(data, &category_, sizeof(GUID));
            *got = sizeof(GUID);
            return S_OK;
        }
        if (id == AMPROPERTY_PIN_MEDIUM && medium_ && cb >= sizeof(REGPINMEDIUM)) {
            // The set and the last field are the same for every pin, so two pins match exactly
            // when their ids do. Here both analog pins use 7.
            REGPINMEDIUM m{kMediumSet, medium_, 0};
            std::memcpy(data, &m, sizeof(m));
            *got = sizeof(m);
            return S_OK;
        }
        return E_PROP_ID_UNSUPPORTED;
    }
    // Support is answered for the whole set, whatever the property id, so a pin without a category
    // still reports GET here and refuses only in Get.
    STDMETHODIMP QuerySupported(REFGUID set, DWORD, DWORD* s) override {
        *s = set == AMPROPSETID_Pin ? KSPROPERTY_SUPPORT_GET : 0;
        return set == AMPROPSETID_Pin ? S_OK : E_PROP_SET_UNSUPPORTED;
    }
    HRESULT queryPinInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKsPropertySet) {
            *ppv = static_cast<IKsPropertySet*>(this);
            // The caller receives its own reference, as COM requires of an interface handed out by
            // a query.
            this->AddRef();
            return S_OK;
        }
        return Base::queryPinInterface(riid, ppv);
    }

  private:
    GUID category_;
    DWORD medium_;
};

// An analog input that takes anything from its upstream device.
class AnalogIn : public BaseInputPin {
  public:
    using BaseInputPin::BaseInputPin;
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_AnalogVideo ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT receive(IMediaSample*) override { return S_OK; }
};

class AnalogOut : public BaseOutputPin {
  public:
    using BaseOutputPin::BaseOutputPin;
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_AnalogVideo ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // One type is offered, at position 0; any other position ends the list.
    HRESULT getMediaType(int pos, CMediaType* pmt) override {
        if (pos) return VFW_S_NO_MORE_ITEMS;
        *pmt = CMediaType(&MEDIATYPE_AnalogVideo);
        pmt->SetSubtype(&GUID_NULL);
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
        // One buffer of one byte satisfies the allocator. The input pin discards what it receives,
        // so the size carries no meaning for the test.
        ALLOCATOR_PROPERTIES w{1, 1, 1, 0}, g{};
        return a->SetProperties(&w, &g);
    }
};

// The input has a medium and no category, the output a category and no medium, so each can be
// found by one property only.
class CaptureFilter final : public BaseFilter {
  public:
    CaptureFilter() : BaseFilter(CLSID_TestCapture) {
        in_ = std::make_unique<KsPin<AnalogIn>>(GUID_NULL, 7, this, L"Analog Video In");
        cap_ = std::make_unique<KsPin<TestSourcePin>>(PIN_CATEGORY_CAPTURE, 0, nullptr, this, 188, 3);
    }
    int pinCount() override { return 2; }
    BasePin* pin(int i) override {
        // The cast gives both branches the common type BasePin*. The filter keeps ownership of its
        // pins, and an index other than 0 or 1 yields null.
        return i == 0 ? static_cast<BasePin*>(in_.get()) : i == 1 ? cap_.get() : nullptr;
    }
    std::unique_ptr<KsPin<AnalogIn>> in_;
    std::unique_ptr<KsPin<TestSourcePin>> cap_;
};

class Crossbar final : public BaseFilter, public IAMCrossbar {
  public:
    Crossbar() : BaseFilter(CLSID_TestCrossbar) {
        out_ = std::make_unique<KsPin<AnalogOut>>(GUID_NULL, 7, this, L"Video Decoder Out");
    }
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? out_.get() : nullptr; }
    // One output and no inputs, which agrees with the routing methods below refusing every route.
    STDMETHODIMP get_PinCounts(LONG* o, LONG* i) override {
        *o = 1;
        *i = 0;
        return S_OK;
    }
    STDMETHODIMP CanRoute(LONG, LONG) override { return S_FALSE; }
    STDMETHODIMP Route(LONG, LONG) override { return S_FALSE; }
    STDMETHODIMP get_IsRoutedTo(LONG, LONG*) override { return S_FALSE; }
    STDMETHODIMP get_CrossbarPinInfo(BOOL, LONG, LONG*, LONG*) override { return E_INVALIDARG; }

  protected:
    // This is where the upstream search finds IAMCrossbar; other interfaces are left to the base
    // filter.
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IAMCrossbar) {
            *ppv = static_cast<IAMCrossbar*>(this);
            AddRef();
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    std::unique_ptr<KsPin<AnalogOut>> out_;
};
}  // namespace

TEST(CaptureGraphBuilder, FindInterfaceBringsTheCrossbarInByMediumAndRenderStreamUsesTheCapturePin) {
    kivo::dshow::testing::reset();
    // The record has no class id and relies on its factory. The reference taken by QueryInterface
    // keeps the new filter alive once the temporary from make is gone.
    DeviceRecord xbar{KSCATEGORY_CROSSBAR,
                      L"Board Crossbar",
                      GUID_NULL,
                      [](IUnknown*, REFIID r, void** p) { return make<Crossbar>()->QueryInterface(r, p); },
                      L"",
                      {}};
    registerDevice(xbar);
    ComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICaptureGraphBuilder2, &builder));
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph));
    ASSERT_EQ(S_OK, builder->SetFiltergraph(graph.get()));
    // A builder accepts its graph once; even the same graph is refused the second time.
    EXPECT_EQ(E_UNEXPECTED, builder->SetFiltergraph(graph.get()));
    auto cap = make<CaptureFilter>();
    ASSERT_EQ(S_OK, graph->AddFilter(cap.get(), L"Capture"));

    ComPtr<IPin> pin;
    // TRUE asks for an unconnected pin, so this lookup has to come before RenderStream connects
    // the capture pin.
    EXPECT_EQ(S_OK, builder->FindPin(static_cast<IBaseFilter*>(cap.get()), PINDIR_OUTPUT,
                                     &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Stream, TRUE, 0, &pin));
    EXPECT_EQ(E_FAIL, builder->FindPin(static_cast<IBaseFilter*>(cap.get()), PINDIR_OUTPUT,
                                       &PIN_CATEGORY_PREVIEW, nullptr, FALSE, 0, &pin));

    ComPtr<IAMCrossbar> crossbar;
    // Nothing in the graph offers IAMCrossbar yet. Success means the builder matched medium 7,
    // created the registered device and connected it.
    ASSERT_EQ(S_OK,
              builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, cap.get(), IID_IAMCrossbar, &crossbar));
    ComPtr<IBaseFilter> added;
    EXPECT_EQ(S_OK, graph->FindFilterByName(L"Board Crossbar", &added));
    EXPECT_TRUE(cap->in_->isConnected());
    ComPtr<IAMTVTuner> tuner;
    // With the crossbar now upstream, an interface that neither it nor any registered device
    // provides still fails.
    EXPECT_EQ(E_NOINTERFACE,
              builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, cap.get(), IID_IAMTVTuner, &tuner));

    ComPtr<IBaseFilter> sink;
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &sink));
    graph->AddFilter(sink.get(), L"Null");
    ASSERT_EQ(S_OK, builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Stream,
                                          static_cast<IBaseFilter*>(cap.get()), nullptr, sink.get()));
    // From here the capture pin is taken, so the preview request below has no free pin to work
    // with.
    EXPECT_TRUE(cap->cap_->isConnected());
    // No preview pin: the builder previews through a smart tee on the capture pin, when it is free.
    EXPECT_EQ(E_FAIL, builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Stream,
                                            static_cast<IBaseFilter*>(cap.get()), nullptr, nullptr));
}

// The capture graph builder.
#include "dshow/capturebuilder.h"

#include <functional>

#include "dshow/analog.h"
#include "dshow/base/filter.h"
#include "dshow/devenum.h"
#include "dshow/mediatype.h"
#include "dshow/registration.h"

namespace kivo::dshow {

namespace {

// Builds capture graphs and searches them for pins and interfaces. RenderStream turns its source
// into an output pin, through FindPin if it is a filter, and renderFrom joins that pin to the
// optional compressor and renderer. FindInterface asks the filter, its pins and its neighbours in
// an order set by the category. Both first let addUpstream connect matching crossbar, TV audio and
// tuner devices, so a mere query can add filters. All methods share graph_, which is set once, by
// SetFiltergraph or on demand by GetFiltergraph; addUpstream does nothing before that.
bool pinCategory(IPin* pin, GUID* cat) {
    com::ComPtr<IKsPropertySet> ks;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, &ks)) || !ks) return false;
    DWORD got = 0;
    return SUCCEEDED(
               ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, cat, sizeof(GUID), &got)) &&
           got == sizeof(GUID);
}

// A medium with a null class counts as none. Otherwise two pins that both lack a real medium could
// look like a match in addUpstream.
bool pinMedium(IPin* pin, REGPINMEDIUM* medium) {
    com::ComPtr<IKsPropertySet> ks;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, &ks)) || !ks) return false;
    DWORD got = 0;
    return SUCCEEDED(
               ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, nullptr, 0, medium, sizeof(*medium), &got)) &&
           got == sizeof(*medium) && medium->clsMedium != GUID_NULL;
}

bool isConnected(IPin* pin) {
    com::ComPtr<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
}

// Compares major types only, and a null type matches any pin. On a connected pin the type in use
// decides alone; on an unconnected one, a match among its offered types is enough.
bool pinHasType(IPin* pin, const GUID* type) {
    if (!type) return true;
    AM_MEDIA_TYPE cur{};
    if (SUCCEEDED(pin->ConnectionMediaType(&cur))) {
        bool same = cur.majortype == *type;
        FreeMediaType(cur);
        return same;
    }
    com::ComPtr<IEnumMediaTypes> en;
    if (FAILED(pin->EnumMediaTypes(&en)) || !en) return false;
    AM_MEDIA_TYPE* mt = nullptr;
    while (en->Next(1, &mt, nullptr) == S_OK) {
        bool same = mt->majortype == *type;
        // Freed before the return below, so that a match does not leak the entry.
        DeleteMediaType(mt);
        if (same) return true;
    }
    return false;
}

class CaptureGraphBuilder final : public com::UnknownImpl<ICaptureGraphBuilder2> {
  public:
    STDMETHODIMP SetFiltergraph(IGraphBuilder* pfg) override {
        if (!pfg) return E_POINTER;
        // A graph that GetFiltergraph has already created counts as set, so a caller's own graph
        // must be given before that.
        if (graph_) return E_UNEXPECTED;
        graph_ = pfg;
        return S_OK;
    }
    STDMETHODIMP GetFiltergraph(IGraphBuilder** ppfg) override {
        if (!ppfg) return E_POINTER;
        if (!graph_) {
            HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                          &graph_);
            if (FAILED(hr)) return hr;
        }
        return graph_.copyTo(ppfg);
    }
    STDMETHODIMP SetOutputFileName(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf,
                                   IFileSinkFilter** ppSink) override {
        if (!pType || !lpstrFile || !ppf) return E_POINTER;
        *ppf = nullptr;
        if (ppSink) *ppSink = nullptr;
        com::ComPtr<IGraphBuilder> g;
        HRESULT hr = GetFiltergraph(&g);
        if (FAILED(hr)) return hr;
        // Only the plain file writer stands behind this here; multiplexers come from their own modules.
        com::ComPtr<IBaseFilter> writer;
        hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &writer);
        if (FAILED(hr)) return hr;
        com::ComPtr<IFileSinkFilter> sink;
        writer->QueryInterface(IID_IFileSinkFilter, &sink);
        // The name is set before the writer joins the graph, so a refused name leaves no stray
        // filter there. Without a sink interface hr still holds a success code, hence the E_FAIL.
        if (!sink || FAILED(hr = sink->SetFileName(lpstrFile, nullptr))) return FAILED(hr) ? hr : E_FAIL;
        hr = g->AddFilter(writer.get(), L"File writer");
        if (FAILED(hr)) return hr;
        *ppf = writer.detach();
        if (ppSink) *ppSink = sink.detach();
        return S_OK;
    }

    STDMETHODIMP FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                               void** ppint) override {
        if (!pf || !ppint) return E_POINTER;
        *ppint = nullptr;
        // Runs before the search so that tuner and crossbar filters are already connected and can
        // be found.
        addUpstream(pf);
        if (!pCategory) {
            if (SUCCEEDED(pf->QueryInterface(riid, ppint))) return S_OK;
            // Then the filter's pins, then up and down stream.
            for (auto& p : filterPins(pf))
                if (SUCCEEDED(p->QueryInterface(riid, ppint))) return S_OK;
            // Upstream is searched first, so it wins if both sides offer the interface.
            if (searchFrom(pf, false, riid, ppint) || searchFrom(pf, true, riid, ppint)) return S_OK;
            return E_NOINTERFACE;
        }
        if (*pCategory == LOOK_UPSTREAM_ONLY)
            return searchFrom(pf, false, riid, ppint) ? S_OK : E_NOINTERFACE;
        if (*pCategory == LOOK_DOWNSTREAM_ONLY)
            return searchFrom(pf, true, riid, ppint) ? S_OK : E_NOINTERFACE;
        // A pin category: that output pin, then what is downstream of it.
        com::ComPtr<IPin> pin;
        // Connected pins are accepted here, since the interface is often wanted after the graph is
        // built. A missing pin gives E_FAIL, not E_NOINTERFACE.
        if (FAILED(FindPin(pf, PINDIR_OUTPUT, pCategory, pType, FALSE, 0, &pin))) return E_FAIL;
        if (SUCCEEDED(pin->QueryInterface(riid, ppint))) return S_OK;
        com::ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            com::ComPtr<IBaseFilter> next = pinFilter(peer.get());
            // The neighbouring filter is asked directly because searchFrom does not ask the filter
            // it starts from.
            if (next &&
                (SUCCEEDED(next->QueryInterface(riid, ppint)) || searchFrom(next.get(), true, riid, ppint)))
                return S_OK;
        }
        // Then upstream of the filter: the tuner, TV audio and crossbar in front of a capture pin.
        if (searchFrom(pf, false, riid, ppint)) return S_OK;
        return E_NOINTERFACE;
    }

    STDMETHODIMP RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                              IBaseFilter* pfCompressor, IBaseFilter* pfRenderer) override {
        if (!pSource) return E_POINTER;
        com::ComPtr<IGraphBuilder> g;
        HRESULT hr = GetFiltergraph(&g);
        if (FAILED(hr)) return hr;
        com::ComPtr<IPin> out;
        com::ComPtr<IBaseFilter> srcFilter;
        if (SUCCEEDED(pSource->QueryInterface(IID_IPin, &out)) && out) {
            // For a source that is itself a pin only the major type is checked; the category is
            // ignored.
            if (pType && !pinHasType(out.get(), pType)) return E_INVALIDARG;
        } else if (SUCCEEDED(pSource->QueryInterface(IID_IBaseFilter, &srcFilter)) && srcFilter) {
            addUpstream(srcFilter.get());
            // Only an unconnected pin will do, so a second call on the same source moves on to
            // another matching pin or fails.
            hr = FindPin(srcFilter.get(), PINDIR_OUTPUT, pCategory, pType, TRUE, 0, &out);
            // A capture filter without a preview pin previews through a smart tee on its capture pin.
            if (FAILED(hr) && pCategory && *pCategory == PIN_CATEGORY_PREVIEW)
                return renderPreviewThroughTee(g.get(), srcFilter.get(), pType, pfCompressor, pfRenderer);
            if (FAILED(hr)) return hr;
        } else {
            return E_INVALIDARG;
        }
        return renderFrom(g.get(), out.get(), pfCompressor, pfRenderer);
    }

    STDMETHODIMP ControlStream(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*, WORD,
                               WORD) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP AllocCapFile(LPCOLESTR lpstr, DWORDLONG) override { return lpstr ? S_OK : E_POINTER; }
    STDMETHODIMP CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress*) override {
        return E_NOTIMPL;
    }

    STDMETHODIMP FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType,
                         BOOL fUnconnected, int num, IPin** ppPin) override {
        if (!pSource || !ppPin) return E_POINTER;
        *ppPin = nullptr;
        com::ComPtr<IBaseFilter> f;
        com::ComPtr<IPin> asPin;
        if (SUCCEEDED(pSource->QueryInterface(IID_IPin, &asPin)) && asPin) {
            // A pin given as the source can only match itself, so any index but 0 fails.
            bool ok = pinDirection(asPin.get()) == pindir && (!fUnconnected || !isConnected(asPin.get())) &&
                      pinHasType(asPin.get(), pType) && num == 0;
            if (ok && pCategory) {
                GUID c;
                ok = pinCategory(asPin.get(), &c) && c == *pCategory;
            }
            return ok ? asPin.copyTo(ppPin) : E_FAIL;
        }
        if (FAILED(pSource->QueryInterface(IID_IBaseFilter, &f)) || !f) return E_INVALIDARG;
        int n = 0;
        for (auto& p : filterPins(f.get())) {
            if (pinDirection(p.get()) != pindir) continue;
            if (fUnconnected && isConnected(p.get())) continue;
            if (pCategory) {
                GUID c;
                if (!pinCategory(p.get(), &c) || c != *pCategory) continue;
            }
            if (!pinHasType(p.get(), pType)) continue;
            // num counts matching pins from 0, as the pins skipped above do not advance n: with
            // num 1 the second match is returned.
            if (n++ == num) return p.copyTo(ppPin);
        }
        return E_FAIL;
    }

  private:
    // Breadth-first over filters connected on one side of f.
    bool searchFrom(IBaseFilter* f, bool downstream, REFIID riid, void** ppint) {
        std::vector<com::ComPtr<IBaseFilter>> queue{com::ComPtr<IBaseFilter>(f)}, seen;
        while (!queue.empty()) {
            com::ComPtr<IBaseFilter> cur = queue.front();
            // Taking filters from the front visits the nearest ones first, so the closest match
            // wins.
            queue.erase(queue.begin());
            for (auto& p : filterPins(cur.get())) {
                if (pinDirection(p.get()) != (downstream ? PINDIR_OUTPUT : PINDIR_INPUT)) continue;
                com::ComPtr<IPin> peer;
                if (FAILED(p->ConnectedTo(&peer)) || !peer) continue;
                // The pin on the far side is asked before the filter that owns it.
                if (SUCCEEDED(peer->QueryInterface(riid, ppint))) return true;
                com::ComPtr<IBaseFilter> next = pinFilter(peer.get());
                bool known = false;
                for (auto& s : seen) known = known || com::isSameObject(s.get(), next.get());
                if (!next || known) continue;
                // Noted as soon as it is reached, so a filter that two paths lead to is asked and
                // queued once.
                seen.push_back(next);
                if (SUCCEEDED(next->QueryInterface(riid, ppint))) return true;
                queue.push_back(next);
            }
        }
        return false;
    }

    // Joins the device filters whose output medium matches an unconnected input of f, recursively.
    void addUpstream(IBaseFilter* f, int depth = 0) {
        // Depths 0 to 4 are worked on, which limits a chain of devices to five levels and ends the
        // recursion even if their mediums form a loop.
        if (!graph_ || depth > 4) return;
        static const GUID* kCategories[] = {&KSCATEGORY_CROSSBAR, &KSCATEGORY_TVAUDIO, &KSCATEGORY_TVTUNER};
        for (auto& in : filterPins(f)) {
            // Connected inputs are skipped, so a repeated call does not join them again.
            if (pinDirection(in.get()) != PINDIR_INPUT || isConnected(in.get())) continue;
            REGPINMEDIUM medium{};
            if (!pinMedium(in.get(), &medium)) continue;
            bool joined = false;
            for (const GUID* cat : kCategories) {
                for (const DeviceRecord& d : devicesOf(*cat)) {
                    com::ComPtr<IMoniker> m = createDeviceMoniker(d);
                    com::ComPtr<IBaseFilter> up;
                    // The device filter has to be created to look at its pins; it enters the graph
                    // only if one of them matches.
                    if (FAILED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &up)) || !up) continue;
                    com::ComPtr<IPin> match;
                    for (auto& out : filterPins(up.get())) {
                        REGPINMEDIUM om{};
                        // Pins match on the medium's class and dw1; dw2 is not compared. If
                        // several outputs match, the last one is kept.
                        if (pinDirection(out.get()) == PINDIR_OUTPUT && pinMedium(out.get(), &om) &&
                            om.clsMedium == medium.clsMedium && om.dw1 == medium.dw1)
                            match = out;
                    }
                    if (!match) continue;
                    // The device may already be in the graph (one tuner feeding two inputs).
                    com::ComPtr<IBaseFilter> existing;
                    // The friendly name serves as the key, and it is also the name under which a
                    // device is added below.
                    if (SUCCEEDED(graph_->FindFilterByName(d.friendlyName.c_str(), &existing)) && existing) {
                        for (auto& out : filterPins(existing.get())) {
                            REGPINMEDIUM om{};
                            if (pinDirection(out.get()) == PINDIR_OUTPUT && pinMedium(out.get(), &om) &&
                                om.clsMedium == medium.clsMedium && om.dw1 == medium.dw1 &&
                                SUCCEEDED(graph_->ConnectDirect(out.get(), in.get(), nullptr)))
                                joined = true;
                        }
                        if (joined) break;
                        // The device is in the graph but could not be connected, so the next one
                        // is tried and no second instance is added.
                        continue;
                    }
                    // Must come before ConnectDirect, which works only between filters that are in
                    // the graph.
                    if (FAILED(graph_->AddFilter(up.get(), d.friendlyName.c_str()))) continue;
                    if (SUCCEEDED(graph_->ConnectDirect(match.get(), in.get(), nullptr))) {
                        joined = true;
                        // The new filter may have open inputs of its own, such as a crossbar that
                        // needs a tuner, so the same search runs on it.
                        addUpstream(up.get(), depth + 1);
                        break;
                    }
                    // Takes out a device that would not connect, so that the graph is not left
                    // with an unused filter.
                    graph_->RemoveFilter(up.get());
                }
                if (joined) break;
            }
        }
    }

    HRESULT renderFrom(IGraphBuilder* g, IPin* out, IBaseFilter* compressor, IBaseFilter* renderer) {
        HRESULT hr;
        com::ComPtr<IPin> cur(out);
        if (compressor) {
            com::ComPtr<IPin> cin, cout;
            if (FAILED(FindPin(compressor, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, &cin)))
                return E_INVALIDARG;
            if (FAILED(hr = g->Connect(cur.get(), cin.get()))) return hr;
            // A compressor with no free output pin ends the chain here, which counts as success;
            // the renderer is then not used.
            if (FAILED(FindPin(compressor, PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, &cout))) return S_OK;
            cur = cout;
        }
        if (renderer) {
            com::ComPtr<IPin> rin;
            if (FAILED(FindPin(renderer, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, &rin))) return E_INVALIDARG;
            return g->Connect(cur.get(), rin.get());
        }
        // Without a renderer the graph chooses the filters that finish the stream.
        return g->Render(cur.get());
    }

    HRESULT renderPreviewThroughTee(IGraphBuilder* g, IBaseFilter* src, const GUID* type,
                                    IBaseFilter* compressor, IBaseFilter* renderer) {
        com::ComPtr<IPin> cap;
        // The capture pin may already be connected, as when capture was rendered through a tee
        // earlier, so connected pins are accepted too.
        HRESULT hr = FindPin(src, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, type, FALSE, 0, &cap);
        if (FAILED(hr)) return hr;
        com::ComPtr<IPin> teeIn, preview;
        com::ComPtr<IPin> peer;
        if (SUCCEEDED(cap->ConnectedTo(&peer)) && peer) {
            com::ComPtr<IBaseFilter> f = pinFilter(peer.get());
            CLSID c{};
            // A connected capture pin can serve preview only if its peer is a smart tee, whose
            // preview pin is then used; with any other peer there is no place to branch.
            if (!f || FAILED(f->GetClassID(&c)) || c != CLSID_SmartTee) return E_FAIL;
            f->FindPin(L"Preview", &preview);
        } else {
            com::ComPtr<IBaseFilter> tee;
            if (FAILED(hr = CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                             &tee)))
                return hr;
            if (FAILED(hr = g->AddFilter(tee.get(), L"Smart Tee"))) return hr;
            tee->FindPin(L"Input", &teeIn);
            // A direct connection keeps other filters from being put between the capture pin and
            // the tee. If it fails, the tee is removed again.
            if (FAILED(hr = g->ConnectDirect(cap.get(), teeIn.get(), nullptr))) {
                g->RemoveFilter(tee.get());
                return hr;
            }
            tee->FindPin(L"Preview", &preview);
        }
        // Catches a missing preview pin for both the existing and the new tee.
        if (!preview) return E_FAIL;
        hr = renderFrom(g, preview.get(), compressor, renderer);
        // This success code tells the caller that preview works but comes from the capture pin; it
        // replaces whatever success code renderFrom gave.
        return SUCCEEDED(hr) ? VFW_S_NOPREVIEWPIN : hr;
    }

    com::ComPtr<IGraphBuilder> graph_;
};

}  // namespace

HRESULT createCaptureGraphBuilder(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<CaptureGraphBuilder>(outer, riid, ppv);
}

}  // namespace kivo::dshow

// The crossbar route list: every chain of crossbar settings that brings a video input to the capture pin.
#include "Crossbar.h"

using kivo::com::ComPtr;

namespace {

// Finds the ways a video signal can reach a capture pin through one or more crossbars, and
// switches the hardware to a chosen one. The constructor walks upstream from the capture pin,
// crossbar by crossbar, and stores a finished copy of each chain in the route list. Routing then
// replays one stored chain by its index. While the walk runs, steps borrow their crossbar
// pointers; stored copies own a reference each, which the destructor gives back. The two pin
// functions translate between a crossbar's per-direction index and the pin object itself.
HRESULT crossbarOfPin(IPin* pin, IAMCrossbar** out) {
    PIN_INFO info{};
    HRESULT hr = pin->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    if (!info.pFilter) return E_FAIL;
    hr = info.pFilter->QueryInterface(IID_IAMCrossbar, (void**)(out));
    // QueryPinInfo added a reference to the filter, which must be given back whether or not the
    // query succeeded. The crossbar pointer holds its own reference.
    info.pFilter->Release();
    return hr;
}

}  // namespace

// Turns a per-direction index into a pin by walking the filter's pins. With 3 inputs, output 1 is
// wanted at position 3 + 1 = 4. On success the caller owns the returned reference; on failure
// after the argument check the result is null.
HRESULT GetCrossbarPinAt(IAMCrossbar* crossbar, LONG index, bool input, IPin** out) {
    if (!crossbar || !out) return E_POINTER;
    *out = nullptr;
    LONG outputs = 0, inputs = 0;
    if (FAILED(crossbar->get_PinCounts(&outputs, &inputs))) return E_FAIL;
    if (index < 0 || index >= (input ? inputs : outputs)) return E_FAIL;
    ComPtr<IBaseFilter> filter;
    if (FAILED(crossbar->QueryInterface(IID_IBaseFilter, (void**)(&filter)))) return E_FAIL;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return E_FAIL;
    // Output indices count on after the inputs in the enumeration.
    LONG wanted = input ? index : inputs + index, at = 0;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        if (at++ == wanted) {
            *out = pin.detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

// The reverse lookup: finds the pin by pointer identity and converts its position to an index in
// the requested direction. The index is written on success alone.
HRESULT GetCrossbarPinIndex(IAMCrossbar* crossbar, LONG* index, bool input, IPin* pin) {
    if (!crossbar || !index || !pin) return E_POINTER;
    LONG outputs = 0, inputs = 0;
    if (FAILED(crossbar->get_PinCounts(&outputs, &inputs))) return E_FAIL;
    ComPtr<IBaseFilter> filter;
    if (FAILED(crossbar->QueryInterface(IID_IBaseFilter, (void**)(&filter)))) return E_FAIL;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return E_FAIL;
    LONG at = 0;
    ComPtr<IPin> each;
    while (pins->Next(1, &each, nullptr) == S_OK) {
        if (each.get() == pin) {
            // With 3 inputs, position 4 asked for as an output gives 1. Position 2 gives -1 and is
            // refused, because that pin is an input.
            LONG i = input ? at : at - inputs;
            if (i < 0 || i >= (input ? inputs : outputs)) return E_FAIL;
            *index = i;
            return S_OK;
        }
        ++at;
    }
    return E_FAIL;
}

// The route list must exist before the walk, since SaveRouting appends to it. The capture pin is
// stored without a reference. The result pointer may be null.
CCrossbar::CCrossbar(IPin* capturePin, HRESULT* result) : m_pCapturePin(capturePin) {
    TracePrint(J_CROSSBAR, L"CCrossbar Constructor");
    m_pRouteList = std::make_unique<std::vector<std::vector<RouteStep>>>();
    HRESULT hr = BuildRouteList(capturePin, &m_Root, 0);
    if (result) *result = hr;
}

CCrossbar::~CCrossbar() {
    TracePrint(J_CROSSBAR, L"CCrossbar Destructor");
    // The steps hold raw crossbar pointers, so their references have to be released before the
    // list is freed.
    DestroyRoutingList();
    m_pRouteList.reset();
}

// Follows the pin to the crossbar feeding it and recurses from each input that can be switched to
// that output. One call handles one crossbar, and depth counts the crossbars already passed.
HRESULT CCrossbar::BuildRouteList(IPin* pin, RouteStep* step, LONG depth) {
    if (!pin || !step) return E_POINTER;
    // No crossbar at depth 0 means there is nothing to route, a failure. Further up it is the
    // normal end of a chain, and S_FALSE tells the caller to save what it has.
    const HRESULT chainEnds = depth == 0 ? E_FAIL : S_FALSE;
    ComPtr<IPin> upstream;
    if (FAILED(pin->ConnectedTo(&upstream)) || !upstream) return chainEnds;
    ComPtr<IAMCrossbar> crossbar;
    if (FAILED(crossbarOfPin(upstream.get(), &crossbar)) || !crossbar) return chainEnds;

    LONG outputs = 0, inputs = 0, outIndex = 0, outRelated = -1, outType = 0;
    if (FAILED(crossbar->get_PinCounts(&outputs, &inputs))) return chainEnds;
    if (FAILED(GetCrossbarPinIndex(crossbar.get(), &outIndex, false, upstream.get()))) return chainEnds;
    // If this call fails, the related output stays -1 and Routing leaves audio alone for this
    // step.
    crossbar->get_CrossbarPinInfo(FALSE, outIndex, &outRelated, &outType);

    for (LONG j = 0; j < inputs; ++j) {
        LONG related = -1, type = 0;
        if (FAILED(crossbar->get_CrossbarPinInfo(TRUE, j, &related, &type))) continue;
        // Connector types from PhysConn_Audio_Tuner upward are audio. CanRoute answers S_FALSE for
        // an impossible route, which is a success code, so the test is against S_OK.
        if (type >= PhysConn_Audio_Tuner || crossbar->CanRoute(outIndex, j) != S_OK) continue;
        // The same step is overwritten for each input, and its crossbar pointer is borrowed from
        // this call. That works because SaveRouting copies the chain and adds references before
        // the call returns.
        step->pCrossbar = crossbar.get();
        step->nVideoIn = j;
        step->nVideoOut = outIndex;
        step->nAudioIn = related;
        step->nAudioOut = outRelated;
        step->nInputType = type;
        step->nOutputType = outType;
        step->nDepth = depth;
        // Each working step is allocated separately, so growing the vector does not move steps
        // that others already point to.
        m_work.push_back(std::make_unique<RouteStep>());
        RouteStep* next = m_work.back().get();
        *next = RouteStep{};
        next->pDownstream = step;
        step->pUpstream = next;
        ComPtr<IPin> inputPin;
        HRESULT hr = GetCrossbarPinAt(crossbar.get(), j, true, &inputPin);
        // An input pin that cannot be found counts as the end of the chain, so the route up to
        // this crossbar is still saved.
        hr = SUCCEEDED(hr) ? BuildRouteList(inputPin.get(), next, depth + 1) : S_FALSE;
        // S_OK means the deeper call has dealt with its own inputs, so saving here would add a
        // shortened duplicate.
        if (hr == S_FALSE) {
            step->pUpstream = nullptr;
            SaveRouting(step);
        }
    }
    return S_OK;
}

HRESULT CCrossbar::SaveRouting(RouteStep* deepest) {
    if (!m_pRouteList) return E_POINTER;
    const LONG steps = deepest->nDepth + 1;
    TracePrint(J_CROSSBAR, L"CCrossbar::SaveRouting, Depth=%d, NumberOfRoutings=%d", static_cast<int>(steps),
               static_cast<int>(m_pRouteList->size() + 1));
    // The copy runs from the farthest crossbar down to the one at the capture pin. For a deepest
    // step at depth 1 it has 2 elements, and element 0 is the depth 1 step.
    std::vector<RouteStep> route(static_cast<size_t>(steps));
    RouteStep* from = deepest;
    for (LONG i = 0; i < steps && from; ++i, from = from->pDownstream) {
        route[static_cast<size_t>(i)] = *from;
        if (from->pCrossbar) from->pCrossbar->AddRef();
    }
    for (size_t i = 0; i < route.size(); ++i) {
        // The copied links still point at working steps that will be overwritten, so they are
        // redirected to neighbours within this array.
        route[i].pUpstream = i > 0 ? &route[i - 1] : nullptr;
        route[i].pDownstream = i + 1 < route.size() ? &route[i + 1] : nullptr;
    }
    m_pRouteList->push_back(std::move(route));
    // Moving the array keeps its elements where they are, so the links stay valid.
    return S_OK;
}

HRESULT CCrossbar::DestroyRoutingList() {
    if (!m_pRouteList) return E_POINTER;
    TracePrint(J_CROSSBAR, L"DestroyRoutingList");
    while (!m_pRouteList->empty()) {
        // Matches the one reference SaveRouting took for each stored step; a crossbar shared by
        // several routes is released once per copy.
        for (RouteStep& s : m_pRouteList->front())
            if (s.pCrossbar) s.pCrossbar->Release();
        m_pRouteList->erase(m_pRouteList->begin());
    }
    return S_OK;
}

HRESULT CCrossbar::GetRouteCount(LONG* count) {
    if (!count || !m_pRouteList) return E_POINTER;
    *count = static_cast<LONG>(m_pRouteList->size());
    return S_OK;
}

const std::vector<RouteStep>* CCrossbar::GetRoute(LONG index) const {
    if (!m_pRouteList || index < 0 || static_cast<size_t>(index) >= m_pRouteList->size()) return nullptr;
    // The pointer is borrowed from the list, which is not changed after construction, so it holds
    // for the life of this object.
    return &(*m_pRouteList)[static_cast<size_t>(index)];
}

HRESULT CCrossbar::Routing(LONG index) {
    if (!m_pRouteList) return E_POINTER;
    if (m_pRouteList->empty() || index >= static_cast<LONG>(m_pRouteList->size())) return E_FAIL;
    // A negative index selects the first route.
    const std::vector<RouteStep>& route = (*m_pRouteList)[static_cast<size_t>(index < 0 ? 0 : index)];
    HRESULT hr = E_FAIL;
    // Crossbars are switched from the signal source towards the capture pin. The value returned is
    // that of the last video switch, the one next to the capture pin.
    for (const RouteStep& s : route) {
        hr = s.pCrossbar->Route(s.nVideoOut, s.nVideoIn);
        // Audio follows video when both pins have a related audio pin; -1 marks a pin without one.
        // The outcome of the audio switch does not affect the result.
        if (s.nAudioOut != -1 && s.nAudioIn != -1) s.pCrossbar->Route(s.nAudioOut, s.nAudioIn);
        TracePrint(J_CROSSBAR, L"CCrossbar::Routing, VideoOutIndex=%d VideoInIndex=%d",
                   static_cast<int>(s.nVideoOut), static_cast<int>(s.nVideoIn));
    }
    m_nCurrentRoute = index;
    return hr;
}

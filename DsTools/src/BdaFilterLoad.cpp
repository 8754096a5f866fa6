// BDA device filters by category, added to the graph and connected pin to pin.
#include "BdaFilterLoad.h"

#include <windows.h>

using kivo::com::ComPtr;
using kivo::com::Variant;

namespace {

// Pin info without the filter reference it carries.
HRESULT queryPinInfo(IPin* pin, PIN_INFO* info) {
    // QueryPinInfo returns pFilter with a reference of its own. It is given back at once so that
    // the pin loops can leave on any path without a leak; callers must not use info->pFilter
    // afterwards.
    HRESULT hr = pin->QueryPinInfo(info);
    if (SUCCEEDED(hr) && info->pFilter) info->pFilter->Release();
    return hr;
}

}  // namespace

// Tries the free output pins of upstream in turn against the free input pins of downstream and
// stops at the first pair the graph accepts. E_FAIL means that no pair could be joined.
HRESULT connectBdaFilters(IGraphBuilder* graph, IBaseFilter* upstream, IBaseFilter* downstream) {
    OutputDebugStringA("BDASample: CBDAFilterGraph::ConnectFilters\n");
    if (!graph || !upstream || !downstream) return E_POINTER;
    ComPtr<IEnumPins> upPins;
    HRESULT hr = upstream->EnumPins(&upPins);
    if (FAILED(hr)) return hr;
    if (!upPins) return E_FAIL;
    ComPtr<IPin> up;
    while (upPins->Next(1, &up, nullptr) == S_OK && up) {
        PIN_INFO upInfo{};
        hr = queryPinInfo(up.get(), &upInfo);
        if (FAILED(hr)) return hr;
        ComPtr<IPin> upPeer;
        up->ConnectedTo(&upPeer);
        if (upInfo.dir != PINDIR_OUTPUT || upPeer) continue;

        ComPtr<IEnumPins> downPins;
        // The input pins are enumerated afresh for each output pin, so a second output again
        // starts at the first input.
        hr = downstream->EnumPins(&downPins);
        if (FAILED(hr)) return hr;
        if (!downPins) return E_FAIL;
        ComPtr<IPin> down;
        while (downPins->Next(1, &down, nullptr) == S_OK && down) {
            PIN_INFO downInfo{};
            if (FAILED(queryPinInfo(down.get(), &downInfo))) continue;
            ComPtr<IPin> downPeer;
            const HRESULT peer = down->ConnectedTo(&downPeer);
            // VFW_E_NOT_CONNECTED is the normal answer of a free pin, so this one failure must not
            // skip the pin; other failures leave its state unknown.
            if (FAILED(peer) && peer != VFW_E_NOT_CONNECTED) continue;
            if (downInfo.dir != PINDIR_INPUT || downPeer) continue;
            if (SUCCEEDED(graph->Connect(up.get(), down.get()))) return S_OK;
        }
    }
    return E_FAIL;
}

// Takes the first device of the category that has a name, can be created and, when connectTo is
// given, connects behind it. That filter stays in the graph. Without connectTo the first device
// that can be created and added wins.
HRESULT loadBdaFilter(IGraphBuilder* graph, const GUID* category, IBaseFilter** out, IBaseFilter* connectTo) {
    if (!graph || !category || !out) return E_POINTER;
    ComPtr<ICreateDevEnum> devices;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum, &devices);
    if (FAILED(hr)) return hr;
    ComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(*category, &monikers, 0);
    if (FAILED(hr)) return hr;
    // An empty category answers S_FALSE with no enumerator. That passes the FAILED test above, so
    // it is caught here before monikers is used.
    if (hr == S_FALSE || !monikers) return E_UNEXPECTED;

    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK && moniker) {
        ComPtr<IPropertyBag> bag;
        hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &bag);
        if (FAILED(hr)) return hr;
        Variant name;
        if (!bag || FAILED(bag->Read(L"FriendlyName", name.out(), nullptr)) || name.vt != VT_BSTR) continue;
        ComPtr<IBaseFilter> filter;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, &filter)) || !filter) continue;
        hr = graph->AddFilter(filter.get(), name.bstrVal);
        if (FAILED(hr)) return hr;
        // A device that does not connect is taken out again before the next is tried, so rejected
        // filters do not pile up in the graph. If the removal fails, the search ends.
        if (connectTo && FAILED(connectBdaFilters(graph, connectTo, filter.get()))) {
            hr = graph->RemoveFilter(filter.get());
            if (FAILED(hr)) return hr;
            continue;
        }
        return filter.copyTo(IID_IBaseFilter, out);
    }
    // Nothing usable: a failure, though *out stays as it was for callers that test it.
    return E_FAIL;
}

// The shared graph steps over the DirectShow toolkit's pin search.
#include "GraphSteps.h"

#include <string>

#include "FilterTools.h"
#include "win/strings.h"

using kivo::com::ComPtr;

namespace gsteps {

// Wraps the DirectShow calls for adding filters, finding pins and linking them, so that builders
// can chain them without checking each pointer. Pin searches answer with an empty pointer when the
// filter or pin is missing, and connectExactly turns such a null pin into false. A search result
// can therefore go straight into a connection.
HRESULT addNamed(IGraphBuilder* graph, IBaseFilter* filter, const char* name) {
    if (graph == nullptr || filter == nullptr) return E_POINTER;
    return graph->AddFilter(filter, kivo::win::toWide(name).c_str());
}

HRESULT addUnderOwnName(IGraphBuilder* graph, IBaseFilter* filter) {
    if (graph == nullptr || filter == nullptr) return E_POINTER;
    // The toolkit answers in one shared buffer: copied before the graph can ask again.
    const std::wstring name = getFilterNameW(ComPtr<IBaseFilter>(filter));
    return graph->AddFilter(filter, name.c_str());
}

ComPtr<IPin> firstOfType(IBaseFilter* filter, const GUID& major, PIN_DIRECTION direction) {
    ComPtr<IPin> pin;
    // The search result is not needed: a pin left empty already tells the caller that nothing was
    // found.
    if (filter != nullptr) findPinByMajorType(ComPtr<IBaseFilter>(filter), major, direction, pin);
    return pin;
}

ComPtr<IPin> firstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    return firstOfType(filter, GUID_NULL, direction);
}

ComPtr<IPin> pinNamed(IBaseFilter* filter, const char* name, PIN_DIRECTION direction) {
    ComPtr<IPin> pin;
    if (filter != nullptr) findPinByName(ComPtr<IBaseFilter>(filter), name, direction, pin);
    return pin;
}

bool connectExactly(IGraphBuilder* graph, IPin* out, IPin* in) {
    // Both filters must already be in the graph, otherwise ConnectDirect refuses the link.
    return graph != nullptr && out != nullptr && in != nullptr &&
           graph->ConnectDirect(out, in, nullptr) == S_OK;
}

}  // namespace gsteps

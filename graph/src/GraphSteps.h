// The small graph steps every builder shares: adding a filter under a name, finding a pin, connecting
// two pins directly.
#pragma once

#include <dshow.h>

namespace gsteps {

// AddFilter under the name; E_POINTER without graph or filter.
HRESULT addNamed(IGraphBuilder* graph, IBaseFilter* filter, const char* name);
// AddFilter under the name the filter reports.
HRESULT addUnderOwnName(IGraphBuilder* graph, IBaseFilter* filter);
// The first pin of the direction whose preferred types include the major type (GUID_NULL: any pin);
// empty when there is none.
kivo::com::ComPtr<IPin> firstOfType(IBaseFilter* filter, const GUID& major, PIN_DIRECTION direction);
// The first pin of the direction, of any type.
kivo::com::ComPtr<IPin> firstPin(IBaseFilter* filter, PIN_DIRECTION direction);
// The pin of the direction named so (case ignored); empty when there is none.
kivo::com::ComPtr<IPin> pinNamed(IBaseFilter* filter, const char* name, PIN_DIRECTION direction);
// ConnectDirect without a media type; true only for S_OK (a success code other than S_OK is no link).
bool connectExactly(IGraphBuilder* graph, IPin* out, IPin* in);

}  // namespace gsteps

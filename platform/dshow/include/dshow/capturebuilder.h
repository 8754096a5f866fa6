// The capture graph builder (CLSID_CaptureGraphBuilder2): pins by category, interfaces up and down stream,
// rendering of capture and preview streams, and bringing a device's upstream filters into the graph.
//
// Upstream filters are found by medium: an unconnected input pin that answers AMPROPERTY_PIN_MEDIUM
// (IKsPropertySet, AMPROPSETID_Pin) is joined to the output pin with the same medium of a device in
// KSCATEGORY_CROSSBAR, KSCATEGORY_TVAUDIO or KSCATEGORY_TVTUNER, which is added under its friendly name.
#pragma once

#include "dshow/interfaces.h"

namespace kivo::dshow {

HRESULT createCaptureGraphBuilder(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::dshow

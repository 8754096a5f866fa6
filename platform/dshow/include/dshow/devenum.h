// The system device enumerator, its monikers, and the filter mapper objects.
#pragma once

#include "dshow/interfaces.h"
#include "dshow/registration.h"

namespace kivo::dshow {

// A moniker for one registered device or filter: BindToObject makes the filter, BindToStorage gives a
// property bag with FriendlyName, CLSID and DevicePath (and the record's other strings).
com::ComPtr<IMoniker> createDeviceMoniker(const DeviceRecord& device);

HRESULT createSystemDeviceEnum(IUnknown* outer, REFIID riid, void** ppv);
HRESULT createFilterMapper(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::dshow

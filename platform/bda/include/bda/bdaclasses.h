// The BDA classes of this layer: creators for the class table, the registry key of the tuning-space
// container, and what the transport information filter has seen (for tests and diagnostics).
#pragma once

#include "bda/bda.h"

namespace kivo::bda {

// Under HKEY_LOCAL_MACHINE: one numbered subkey per tuning space.
inline constexpr const char* kTuningSpacesKey = "Software\\Kivo\\Tuning Spaces";

HRESULT createTuningSpaceContainer(IUnknown* outer, REFIID riid, void** ppv);
HRESULT createDvbTuningSpace(IUnknown* outer, REFIID riid, void** ppv);
HRESULT createDvbtLocator(IUnknown* outer, REFIID riid, void** ppv);
HRESULT createDvbTuneRequest(IUnknown* outer, REFIID riid, void** ppv);
HRESULT createDvbtNetworkProvider(IUnknown* outer, REFIID riid, void** ppv);
HRESULT createTransportInformationFilter(IUnknown* outer, REFIID riid, void** ppv);
HRESULT createSectionsAndTablesFilter(IUnknown* outer, REFIID riid, void** ppv);

// Sections of one table id the transport information filter received; -1 for another filter.
long tifSectionCount(IBaseFilter* tif, BYTE tableId);

}  // namespace kivo::bda

// Finding or creating the "KivoDVBT" tuning space, its network provider, locators and tune requests.
#include "TuningSpaceTools.h"

#include <string>
#include <vector>

#include <windows.h>

using kivo::com::Bstr;
using kivo::com::ComPtr;

namespace {

// Creates the COM objects needed to tune DVB-T, from the tuning space to the tune request.
// setupDvbtNetworkProvider runs the whole path: getNetworkProvider finds or creates the space and
// reads the provider's CLSID from it, then a first tune request built on the locator is put to the
// provider. COM must be initialised on the calling thread, and callers release the interfaces they
// receive. Errors come back as HRESULT values, some after a message box that blocks until it is
// closed.
void errorBox(const char* caption) {
    MessageBoxA(nullptr, "Error", caption, MB_OK);
}

HRESULT createContainer(ComPtr<ITuningSpaceContainer>& container) {
    return CoCreateInstance(CLSID_SystemTuningSpaces, nullptr, CLSCTX_INPROC_SERVER,
                            IID_ITuningSpaceContainer, &container);
}

}  // namespace

// Hands out a clone, so a caller's changes do not touch the object obtained from the container.
// When no space has the name, it returns E_FAIL without a message box, since getNetworkProvider
// takes that as the cue to create one.
HRESULT findTuningSpace(const char* uniqueName, IDVBTuningSpace** out) {
    if (!uniqueName || !out) return E_POINTER;
    ComPtr<ITuningSpaceContainer> container;
    HRESULT hr = createContainer(container);
    if (FAILED(hr) || !container) {
        errorBox("Failed to create system tuning space.");
        return FAILED(hr) ? hr : E_FAIL;
    }
    ComPtr<IEnumTuningSpaces> spaces;
    hr = container->get_EnumTuningSpaces(&spaces);
    if (FAILED(hr) || !spaces) {
        errorBox("Failed to get tuning space enumerator.");
        return FAILED(hr) ? hr : E_FAIL;
    }
    long count = 0;
    hr = container->get_Count(&count);
    if (FAILED(hr)) {
        errorBox("Failed to enumerate tuning spaces.");
        return hr;
    }
    if (count <= 0) return E_FAIL;
    // Next writes raw pointers into this array. It may deliver fewer than count and report
    // S_FALSE, which is no failure, so got limits the loop below.
    std::vector<ITuningSpace*> fetched(static_cast<size_t>(count), nullptr);
    ULONG got = 0;
    hr = spaces->Next(static_cast<ULONG>(count), fetched.data(), &got);
    if (FAILED(hr)) {
        errorBox("Failed to read tuning spaces.");
        return hr;
    }
    // Each fetched space is owned here from now on.
    std::vector<ComPtr<ITuningSpace>> owned;
    for (ULONG i = 0; i < got && i < fetched.size(); ++i) {
        ComPtr<ITuningSpace> s;
        // attach takes over the reference that Next already added. Every later return, including
        // the one inside the name loop, then releases all the spaces exactly once.
        s.attach(fetched[i]);
        owned.push_back(std::move(s));
    }
    ComPtr<ITuningSpace> clone;
    for (auto& space : owned) {
        if (!space) continue;
        Bstr name;
        hr = space->get_UniqueName(name.out());
        if (FAILED(hr)) {
            errorBox("Failed to read tuning space unique name.");
            return hr;
        }
        // The comparison is exact, letter case included.
        if (name.utf8() == uniqueName) {
            space->Clone(&clone);
            break;
        }
    }
    if (!clone) return E_FAIL;
    hr = clone->QueryInterface(IID_IDVBTuningSpace, reinterpret_cast<void**>(out));
    if (FAILED(hr)) {
        errorBox("Failed to QI for IDVBTuningSpace.");
        return hr;
    }
    return hr;
}

HRESULT createTuningSpace(const char* uniqueName, IDVBTuningSpace** out) {
    if (!uniqueName || !out) return E_POINTER;
    ComPtr<IDVBTuningSpace> space;
    if (FAILED(CoCreateInstance(CLSID_DVBTuningSpace, nullptr, CLSCTX_ALL, IID_IDVBTuningSpace, &space)) ||
        !space) {
        errorBox("Failed to create system tuning space.");
        return E_FAIL;
    }
    space->put_FrequencyMapping(Bstr::fromUtf8(KIVO_DVBT_FREQUENCY_MAPPING).get());
    HRESULT hr = space->put_UniqueName(Bstr::fromUtf8(uniqueName).get());
    if (FAILED(hr)) return hr;
    hr = space->put_SystemType(DVB_Terrestrial);
    if (FAILED(hr)) return hr;
    // The network type is the provider's CLSID as text; getNetworkProvider parses it again to
    // create the filter, so any other kind of text would make that step fail.
    hr = space->put_NetworkType(Bstr(KIVO_DVBT_NETWORK_TYPE).get());
    if (FAILED(hr)) return hr;
    space->put_FriendlyName(Bstr::fromUtf8(KIVO_DVBT_FRIENDLY_NAME).get());

    ComPtr<ITuningSpaceContainer> container;
    hr = createContainer(container);
    if (FAILED(hr) || !container) {
        errorBox("BDASample: Failed to create tuning space container");
        return FAILED(hr) ? hr : E_FAIL;
    }
    long count = 0;
    hr = container->get_Count(&count);
    if (FAILED(hr)) {
        errorBox("BDASample: get_Count failed");
        return hr;
    }
    // The new space goes behind the existing ones: with three registered, the index is 4.
    kivo::com::Variant index = kivo::com::Variant::fromInt(count + 1);
    hr = container->Add(space.get(), index.get());
    if (FAILED(hr)) {
        errorBox("BDASample: Failed to add new tuning space to registry");
        return hr;
    }
    // As in findTuningSpace, the caller gets a clone, so both ways of obtaining a space give the
    // same kind of object.
    ComPtr<ITuningSpace> clone;
    hr = space->Clone(&clone);
    if (SUCCEEDED(hr) && clone)
        hr = clone->QueryInterface(IID_IDVBTuningSpace, reinterpret_cast<void**>(out));
    if (FAILED(hr) || !clone) {
        errorBox("BDASample: Clone failed");
        return FAILED(hr) ? hr : E_FAIL;
    }
    return hr;
}

HRESULT getNetworkProvider(const char* uniqueName, IBaseFilter** provider, IDVBTuningSpace** space,
                           IDVBTLocator* defaultLocator) {
    if (!provider || !space) return E_POINTER;
    HRESULT hr = findTuningSpace(uniqueName, space);
    // Any failure of the search leads here, not just a missing name.
    if (FAILED(hr)) {
        hr = createTuningSpace(uniqueName, space);
        if (FAILED(hr)) return E_FAIL;
        // Only a newly created space is given the default locator; one that was found keeps its
        // own.
        if (*space) (*space)->put_DefaultLocator(defaultLocator);
    }
    if (!*space) return E_FAIL;
    Bstr networkType;
    hr = (*space)->get_NetworkType(networkType.out());
    if (FAILED(hr)) return hr;
    CLSID clsid{};
    hr = CLSIDFromString(networkType.get(), &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(provider));
}

// S_FALSE also passes SUCCEEDED, so a caller who needs to know whether the first request was
// accepted must compare with S_OK.
HRESULT setupDvbtNetworkProvider(IBaseFilter** provider, IDVBTuningSpace** space, IDVBTLocator* locator) {
    HRESULT hr = getNetworkProvider(KIVO_DVBT_TUNING_SPACE, provider, space, locator);
    if (hr != S_OK) return hr;
    ComPtr<ITuneRequest> request;
    // The null channel asks for a request without service ids; the call also sets the locator's
    // bandwidth to -1.
    if (FAILED(createDvbtTuneRequest(&request, *space, nullptr, locator)) || !request) return S_FALSE;
    ComPtr<ITuner> tuner;
    if (!*provider || FAILED((*provider)->QueryInterface(IID_ITuner, &tuner)) || !tuner) return S_FALSE;
    // The provider and space are ready either way; a refused first request is told apart by S_FALSE.
    return SUCCEEDED(tuner->put_TuneRequest(request.get())) ? S_OK : S_FALSE;
}

HRESULT createDvbtLocator(IDVBTLocator** out) {
    if (!out) return E_POINTER;
    ComPtr<IDVBTLocator> locator;
    HRESULT hr =
        CoCreateInstance(CLSID_DVBTLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IDVBTLocator, &locator);
    if (FAILED(hr) || !locator) {
        errorBox("BDASample: Failed to create system locator.");
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Apart from this start frequency and the other-frequency flag, the parameters are marked as
    // not set, by -1 or a NOT_SET value, so the locator does not prescribe them.
    locator->put_CarrierFrequency(KIVO_DVBT_DEFAULT_CARRIER);
    locator->put_Bandwidth(-1);
    locator->put_LPInnerFEC(BDA_FEC_METHOD_NOT_SET);
    locator->put_LPInnerFECRate(BDA_BCC_RATE_NOT_SET);
    locator->put_HAlpha(BDA_HALPHA_NOT_SET);
    locator->put_Guard(BDA_GUARD_NOT_SET);
    locator->put_Mode(BDA_XMIT_MODE_NOT_SET);
    locator->put_OtherFrequencyInUse(VARIANT_FALSE);
    locator->put_InnerFEC(BDA_FEC_METHOD_NOT_SET);
    locator->put_InnerFECRate(BDA_BCC_RATE_NOT_SET);
    locator->put_OuterFEC(BDA_FEC_METHOD_NOT_SET);
    locator->put_OuterFECRate(BDA_BCC_RATE_NOT_SET);
    locator->put_Modulation(BDA_MOD_NOT_SET);
    hr = locator->put_SymbolRate(-1);
    *out = locator.detach();
    return hr;
}

// With a channel, the request names one service and the locator its frequency and bandwidth;
// without one, only the bandwidth is reset. The caller's locator is modified in both cases, so its
// earlier values do not survive the call.
HRESULT createDvbtTuneRequest(ITuneRequest** out, ITuningSpace* space, const DVBT_PID_Data* channel,
                              IDVBTLocator* locator) {
    if (!out) return E_POINTER;
    if (!space) return E_FAIL;
    if (!locator) return E_POINTER;
    ComPtr<IDVBTuningSpace> dvbSpace;
    if (FAILED(space->QueryInterface(IID_IDVBTuningSpace, &dvbSpace)) || !dvbSpace) return E_FAIL;
    ComPtr<ITuneRequest> request;
    HRESULT hr = dvbSpace->CreateTuneRequest(&request);
    if (FAILED(hr)) return hr;
    if (!request) return E_FAIL;
    ComPtr<IDVBTuneRequest> dvbRequest;
    if (FAILED(request->QueryInterface(IID_IDVBTuneRequest, &dvbRequest)) || !dvbRequest) return E_FAIL;
    if (channel) {
        // Original network, transport stream and service id together identify a DVB service;
        // scanServices fills these three fields of the record.
        dvbRequest->put_ONID(channel->bda_ONID);
        dvbRequest->put_TSID(channel->bda_TSID);
        dvbRequest->put_SID(channel->program_number);
        // The locator expects kHz while theFreq is in Hz: 474000000 becomes 474000.
        locator->put_CarrierFrequency(channel->theFreq / 1000);
        hr = locator->put_Bandwidth(channel->BW);
    } else {
        hr = locator->put_Bandwidth(-1);
    }
    if (FAILED(hr)) return hr;
    // The locator is attached only after its values are set, so the request receives the final
    // ones.
    hr = dvbRequest->put_Locator(locator);
    if (FAILED(hr)) return hr;
    // The query adds a reference for the caller, which keeps the request alive when the local
    // pointers release theirs.
    return dvbRequest->QueryInterface(IID_IDVBTuneRequest, reinterpret_cast<void**>(out));
}

// Only creates the filter; adding it to a graph and connecting it is left to the caller, who owns
// the reference.
HRESULT createTifFilter(IBaseFilter** out) {
    if (!out) return E_POINTER;
    return CoCreateInstance(CLSID_MPEG2TransportInformationFilter, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                            reinterpret_cast<void**>(out));
}

HRESULT createSectionsAndTablesFilter(IBaseFilter** out) {
    if (!out) return E_POINTER;
    return CoCreateInstance(CLSID_Mpeg2Data, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                            reinterpret_cast<void**>(out));
}

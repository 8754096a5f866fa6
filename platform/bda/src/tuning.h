// The value objects of DVB-T tuning: locator, tuning space and tune request (shared by the container
// and the network provider inside this library).
#pragma once

#include <string>

#include "bda/bda.h"

namespace kivo::bda {

// The BSTR properties of DvbTuningSpace go through this pair, with std::wstring members as the
// storage behind them.
HRESULT putString(std::wstring& field, BSTR value);
HRESULT getString(const std::wstring& field, BSTR* out);

// The automation side of these objects is not offered; callers use the vtable.
#define KIVO_BDA_NO_DISPATCH                                                                             \
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {                                                    \
        if (n) *n = 0;                                                                                   \
        return n ? S_OK : E_POINTER;                                                                     \
    }                                                                                                    \
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override {                                         \
        return E_NOTIMPL;                                                                                \
    }                                                                                                    \
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {                        \
        return E_NOTIMPL;                                                                                \
    }                                                                                                    \
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { \
        return E_NOTIMPL;                                                                                \
    }

#define KIVO_BDA_FIELD(Name, Type, field)          \
    STDMETHODIMP get_##Name(Type* out) override {  \
        if (!out) return E_POINTER;                \
        *out = field;                              \
        return S_OK;                               \
    }                                              \
    STDMETHODIMP put_##Name(Type value) override { \
        field = value;                             \
        return S_OK;                               \
    }

// The plain values of a locator, kept apart from the COM object so that the whole set can be
// copied in one assignment. -1 and the NOT_SET constants mean that the caller has not chosen a
// value.
struct LocatorValues {
    // In kHz, so 474 MHz is stored as 474000, while the bandwidth below is in MHz, so an 8 MHz
    // channel is 8.
    LONG carrierFrequency = -1;  // kHz
    FECMethod innerFec = BDA_FEC_METHOD_NOT_SET;
    BinaryConvolutionCodeRate innerFecRate = BDA_BCC_RATE_NOT_SET;
    FECMethod outerFec = BDA_FEC_METHOD_NOT_SET;
    BinaryConvolutionCodeRate outerFecRate = BDA_BCC_RATE_NOT_SET;
    ModulationType modulation = BDA_MOD_NOT_SET;
    LONG symbolRate = -1;
    LONG bandwidth = -1;  // MHz
    FECMethod lpInnerFec = BDA_FEC_METHOD_NOT_SET;
    BinaryConvolutionCodeRate lpInnerFecRate = BDA_BCC_RATE_NOT_SET;
    HierarchyAlpha hAlpha = BDA_HALPHA_NOT_SET;
    GuardInterval guard = BDA_GUARD_NOT_SET;
    TransmissionMode mode = BDA_XMIT_MODE_NOT_SET;
    // VARIANT_TRUE is -1, not 1, so test this against VARIANT_FALSE rather than comparing it with
    // 1.
    VARIANT_BOOL otherFrequencyInUse = VARIANT_FALSE;
};

// The properties are thin accessors over `v`; Clone is the one method here that needs a body of
// its own.
class DvbtLocator final : public com::UnknownImpl<IDVBTLocator> {
  public:
    KIVO_BDA_NO_DISPATCH
    KIVO_BDA_FIELD(CarrierFrequency, LONG, v.carrierFrequency)
    KIVO_BDA_FIELD(InnerFEC, FECMethod, v.innerFec)
    KIVO_BDA_FIELD(InnerFECRate, BinaryConvolutionCodeRate, v.innerFecRate)
    KIVO_BDA_FIELD(OuterFEC, FECMethod, v.outerFec)
    KIVO_BDA_FIELD(OuterFECRate, BinaryConvolutionCodeRate, v.outerFecRate)
    KIVO_BDA_FIELD(Modulation, ModulationType, v.modulation)
    KIVO_BDA_FIELD(SymbolRate, LONG, v.symbolRate)
    KIVO_BDA_FIELD(Bandwidth, LONG, v.bandwidth)
    KIVO_BDA_FIELD(LPInnerFEC, FECMethod, v.lpInnerFec)
    KIVO_BDA_FIELD(LPInnerFECRate, BinaryConvolutionCodeRate, v.lpInnerFecRate)
    KIVO_BDA_FIELD(HAlpha, HierarchyAlpha, v.hAlpha)
    KIVO_BDA_FIELD(Guard, GuardInterval, v.guard)
    KIVO_BDA_FIELD(Mode, TransmissionMode, v.mode)
    KIVO_BDA_FIELD(OtherFrequencyInUse, VARIANT_BOOL, v.otherFrequencyInUse)
    STDMETHODIMP Clone(ILocator** out) override;

    // Public, so that code holding a DvbtLocator can read or copy the values without going through
    // the getters one by one.
    LocatorValues v;
};

// The network type is offered twice, as text and as a GUID, but there is a single networkType
// member behind both, so the text pair has to convert. The name properties and the frequency
// mapping are stored as plain strings.
class DvbTuningSpace final : public com::UnknownImpl<IDVBTuningSpace2> {
  public:
    KIVO_BDA_NO_DISPATCH
    STDMETHODIMP get_UniqueName(BSTR* out) override { return getString(uniqueName, out); }
    STDMETHODIMP put_UniqueName(BSTR v) override { return putString(uniqueName, v); }
    STDMETHODIMP get_FriendlyName(BSTR* out) override { return getString(friendlyName, out); }
    STDMETHODIMP put_FriendlyName(BSTR v) override { return putString(friendlyName, v); }
    STDMETHODIMP get_CLSID(BSTR* out) override;
    STDMETHODIMP get_NetworkType(BSTR* out) override;
    STDMETHODIMP put_NetworkType(BSTR text) override;
    STDMETHODIMP get__NetworkType(GUID* out) override;
    STDMETHODIMP put__NetworkType(REFCLSID g) override;
    STDMETHODIMP CreateTuneRequest(ITuneRequest** out) override;
    // The E_NOTIMPL methods here leave the output pointer untouched, so a caller has to check the
    // result before it reads the pointer.
    STDMETHODIMP EnumCategoryGUIDs(IEnumGUID**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDeviceMonikers(IEnumMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DefaultPreferredComponentTypes(IComponentTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP put_DefaultPreferredComponentTypes(IComponentTypes*) override { return E_NOTIMPL; }
    STDMETHODIMP get_FrequencyMapping(BSTR* out) override { return getString(frequencyMapping, out); }
    STDMETHODIMP put_FrequencyMapping(BSTR v) override { return putString(frequencyMapping, v); }
    STDMETHODIMP get_DefaultLocator(ILocator** out) override;
    STDMETHODIMP put_DefaultLocator(ILocator* loc) override;
    STDMETHODIMP Clone(ITuningSpace** out) override;
    STDMETHODIMP get_SystemType(DVBSystemType* out) override {
        if (!out) return E_POINTER;
        *out = systemType;
        return S_OK;
    }
    STDMETHODIMP put_SystemType(DVBSystemType t) override {
        // Accepts cable, terrestrial and satellite, which are neighbours in the enum; the ISDB
        // values after them are refused and the stored type stays as it was.
        if (t < DVB_Cable || t > DVB_Satellite) return E_INVALIDARG;
        systemType = t;
        return S_OK;
    }
    KIVO_BDA_FIELD(NetworkID, LONG, networkId)

    std::wstring uniqueName, friendlyName, frequencyMapping;
    // GUID_NULL stands for a network type that nobody has set yet.
    GUID networkType = GUID_NULL;
    // A new object reads as cable, so a terrestrial tuning space needs
    // put_SystemType(DVB_Terrestrial) before its type is used.
    DVBSystemType systemType = DVB_Cable;
    LONG networkId = -1;
    // Null until a default locator is put; the ComPtr holds its own reference for as long as this
    // object lives.
    com::ComPtr<ILocator> defaultLocator;
};

// A tune request joins a tuning space, a locator (where to tune) and the three DVB ids (what to
// pick there). The interface has no setter for the space, so the code that creates the request has
// to fill in `space` directly.
class DvbTuneRequest final : public com::UnknownImpl<IDVBTuneRequest> {
  public:
    KIVO_BDA_NO_DISPATCH
    STDMETHODIMP get_TuningSpace(ITuningSpace** out) override;
    STDMETHODIMP get_Components(IComponents**) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(ITuneRequest** out) override;
    STDMETHODIMP get_Locator(ILocator** out) override;
    STDMETHODIMP put_Locator(ILocator* loc) override;
    KIVO_BDA_FIELD(ONID, long, onid)
    KIVO_BDA_FIELD(TSID, long, tsid)
    KIVO_BDA_FIELD(SID, long, sid)

    com::ComPtr<ITuningSpace> space;
    com::ComPtr<ILocator> locator;
    // DVB ids are 16 bits wide, 0 to 65535, so -1 cannot be mistaken for a real one and means "not
    // given".
    long onid = -1, tsid = -1, sid = -1;
};

}  // namespace kivo::bda

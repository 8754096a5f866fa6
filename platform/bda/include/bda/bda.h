// BDA interfaces in slot order: tuning spaces and their container, locators, tune requests, the network
// provider's tuner, the tuner-side controls, and the MPEG-2 sections-and-tables interfaces.
#pragma once

#include <objbase.h>

#include "dshow/demux.h"
#include "dshow/interfaces.h"

// Declares the COM contract between applications, the network provider and a tuner filter: class
// ids, enumerations, interfaces and the structures for MPEG-2 section requests. A tuning space
// creates a tune request, the request carries a locator with the signal parameters, and ITuner
// takes the request. IMpeg2Data then delivers table sections as an ISectionList. Callers reach
// methods by vtable position, so the order of declarations inside an interface is part of the
// binary contract.
#define KIVO_BDA_GUID(name, text) KIVO_DEFINE_GUID_TEXT(name, text)
// Defines IID_ plus the interface name and ties it to the interface together with its base B. It
// is used after the struct body, and B has to name the direct base given there.
#define KIVO_BDA_IID(I, B, text)  \
    KIVO_BDA_GUID(IID_##I, text); \
    KIVO_INTERFACE_IID_BASE(I, B, IID_##I)

KIVO_BDA_GUID(CLSID_SystemTuningSpaces, "{D02AAC50-027E-11D3-9D8E-00C04F72D980}");
KIVO_BDA_GUID(CLSID_DVBTuningSpace, "{C6B14B32-76AA-4A86-A7AC-5C79AAF58DA7}");
KIVO_BDA_GUID(CLSID_DVBTLocator, "{9CD64701-BDF3-4D14-8E03-F12983D86664}");
KIVO_BDA_GUID(CLSID_DVBTuneRequest, "{15D6504A-5494-499C-886C-973C9E53B9F1}");
// KIVO_DVBT_NETWORK_TYPE spells this same GUID with a lower-case 4e9a, so compare parsed GUIDs and
// not their texts.
KIVO_BDA_GUID(CLSID_DVBTNetworkProvider, "{216C62DF-6D7F-4E9A-8571-05F14EDB766A}");
KIVO_BDA_GUID(CLSID_MPEG2TransportInformationFilter, "{FC772AB0-0C7F-11D3-8FF2-00A0C9224CF4}");
KIVO_BDA_GUID(CLSID_Mpeg2Data, "{C666E115-BB62-4027-A113-82D643FE2D99}");
// The network provider's output and the tuner's input carry this major type.
KIVO_BDA_GUID(KSDATAFORMAT_TYPE_BDA_ANTENNA, "{71985F41-1CA1-11D3-9CC8-00C04F7971E0}");
// DVB-T network type text of a tuning space (the network provider's CLSID).
#define KIVO_DVBT_NETWORK_TYPE L"{216C62DF-6D7F-4e9a-8571-05F14EDB766A}"

// The container writes these numbers to the registry as they are, so renumbering an entry changes
// the meaning of spaces already stored. The values have gaps (3 is followed by 20), and
// BDA_MOD_MAX is therefore no count of the names listed here.
typedef enum ModulationType {
    BDA_MOD_NOT_SET = -1,
    BDA_MOD_NOT_DEFINED = 0,
    BDA_MOD_16QAM = 1,
    BDA_MOD_32QAM = 2,
    BDA_MOD_64QAM = 3,
    BDA_MOD_QPSK = 20,
    BDA_MOD_BPSK = 21,
    BDA_MOD_MAX = 37,
} ModulationType;
typedef enum FECMethod {
    BDA_FEC_METHOD_NOT_SET = -1,
    BDA_FEC_METHOD_NOT_DEFINED = 0,
    BDA_FEC_VITERBI = 1,
    BDA_FEC_RS_204_188 = 2,
    BDA_FEC_MAX = 6,
} FECMethod;
// The numbers do not follow the size of the rate: 3/5 is 4 and comes after 3/4, which is 3, and
// 5/11 is 7 although it is the smallest. Compare for equality only.
typedef enum BinaryConvolutionCodeRate {
    BDA_BCC_RATE_NOT_SET = -1,
    BDA_BCC_RATE_NOT_DEFINED = 0,
    BDA_BCC_RATE_1_2 = 1,
    BDA_BCC_RATE_2_3 = 2,
    BDA_BCC_RATE_3_4 = 3,
    BDA_BCC_RATE_3_5 = 4,
    BDA_BCC_RATE_4_5 = 5,
    BDA_BCC_RATE_5_6 = 6,
    BDA_BCC_RATE_5_11 = 7,
    BDA_BCC_RATE_7_8 = 8,
    BDA_BCC_RATE_MAX = 15,
} BinaryConvolutionCodeRate;
// The value is an index, not the divisor: a guard of 1/32 is 1 and a guard of 1/4 is 4.
typedef enum GuardInterval {
    BDA_GUARD_NOT_SET = -1,
    BDA_GUARD_NOT_DEFINED = 0,
    BDA_GUARD_1_32 = 1,
    BDA_GUARD_1_16 = 2,
    BDA_GUARD_1_8 = 3,
    BDA_GUARD_1_4 = 4,
    BDA_GUARD_MAX = 11,
} GuardInterval;
typedef enum TransmissionMode {
    BDA_XMIT_MODE_NOT_SET = -1,
    BDA_XMIT_MODE_NOT_DEFINED = 0,
    BDA_XMIT_MODE_2K = 1,
    BDA_XMIT_MODE_8K = 2,
    BDA_XMIT_MODE_MAX = 11,
} TransmissionMode;
// The index leaves the alpha value at the end: alpha 4 is stored as 3, and the number 4 is
// BDA_HALPHA_MAX. A cast from the plain alpha would pick the wrong entry.
typedef enum HierarchyAlpha {
    BDA_HALPHA_NOT_SET = -1,
    BDA_HALPHA_NOT_DEFINED = 0,
    BDA_HALPHA_1 = 1,
    BDA_HALPHA_2 = 2,
    BDA_HALPHA_4 = 3,
    BDA_HALPHA_MAX = 4,
} HierarchyAlpha;
// There is no "not set" entry here. The container's range check when loading relies on DVB_Cable
// being the lowest value and DVB_Satellite the highest.
typedef enum DVBSystemType {
    DVB_Cable = 0,
    DVB_Terrestrial = 1,
    DVB_Satellite = 2,
} DVBSystemType;

// The interfaces refer to each other in a circle: a tuning space creates tune requests, and a tune
// request returns its tuning space. Declaring the names first lets the pointers be used before the
// bodies.
struct ILocator;
struct ITuneRequest;
struct ITuningSpace;
struct IEnumTuningSpaces;
struct IComponentTypes;
struct IComponents;
struct IEnumGUID;
struct IEnumVARIANT;
typedef IEnumGUID IEnumCLSID;

struct IEnumGUID : IUnknown {
    // By the COM enumerator rules, fewer than celt items gives S_FALSE with the real number in
    // pceltFetched, and that pointer may be null only when celt is 1.
    STDMETHOD(Next)(ULONG celt, GUID* rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumGUID** ppenum) = 0;
};
KIVO_BDA_IID(IEnumGUID, IUnknown, "{0002E000-0000-0000-C000-000000000046}")

struct ILocator : IDispatch {
    // Each property takes two slots, the getter before the setter. IBDA_FrequencyFilter has them
    // the other way round, so do not copy the pattern from one to the other.
    STDMETHOD(get_CarrierFrequency)(LONG* Frequency) = 0;
    STDMETHOD(put_CarrierFrequency)(LONG Frequency) = 0;
    STDMETHOD(get_InnerFEC)(FECMethod* FEC) = 0;
    STDMETHOD(put_InnerFEC)(FECMethod FEC) = 0;
    STDMETHOD(get_InnerFECRate)(BinaryConvolutionCodeRate* FEC) = 0;
    STDMETHOD(put_InnerFECRate)(BinaryConvolutionCodeRate FEC) = 0;
    STDMETHOD(get_OuterFEC)(FECMethod* FEC) = 0;
    STDMETHOD(put_OuterFEC)(FECMethod FEC) = 0;
    STDMETHOD(get_OuterFECRate)(BinaryConvolutionCodeRate* FEC) = 0;
    STDMETHOD(put_OuterFECRate)(BinaryConvolutionCodeRate FEC) = 0;
    STDMETHOD(get_Modulation)(ModulationType* Modulation) = 0;
    STDMETHOD(put_Modulation)(ModulationType Modulation) = 0;
    STDMETHOD(get_SymbolRate)(LONG* Rate) = 0;
    STDMETHOD(put_SymbolRate)(LONG Rate) = 0;
    // Like the other interface out parameters here, the result carries a reference that the caller
    // has to release.
    STDMETHOD(Clone)(ILocator** NewLocator) = 0;
};
KIVO_BDA_IID(ILocator, IDispatch, "{286D7F89-760C-4F89-80C4-66841D2507AA}")

struct IDigitalLocator : ILocator {};
// IDigitalLocator adds no method, so its vtable is laid out like ILocator's and the first method
// of IDVBTLocator comes straight after Clone. A method added to it would shift every slot of
// IDVBTLocator.
KIVO_BDA_IID(IDigitalLocator, ILocator, "{19B595D8-839A-47F0-96DF-4F194F3C6D52}")

struct IDVBTLocator : IDigitalLocator {
    STDMETHOD(get_Bandwidth)(LONG* BandWidthVal) = 0;
    STDMETHOD(put_Bandwidth)(LONG BandwidthVal) = 0;
    STDMETHOD(get_LPInnerFEC)(FECMethod* FEC) = 0;
    STDMETHOD(put_LPInnerFEC)(FECMethod FEC) = 0;
    STDMETHOD(get_LPInnerFECRate)(BinaryConvolutionCodeRate* FEC) = 0;
    STDMETHOD(put_LPInnerFECRate)(BinaryConvolutionCodeRate FEC) = 0;
    STDMETHOD(get_HAlpha)(HierarchyAlpha* Alpha) = 0;
    STDMETHOD(put_HAlpha)(HierarchyAlpha Alpha) = 0;
    STDMETHOD(get_Guard)(GuardInterval* GI) = 0;
    STDMETHOD(put_Guard)(GuardInterval GI) = 0;
    STDMETHOD(get_Mode)(TransmissionMode* mode) = 0;
    STDMETHOD(put_Mode)(TransmissionMode mode) = 0;
    // VARIANT_TRUE is -1, not 1, so test the value against VARIANT_FALSE or zero.
    STDMETHOD(get_OtherFrequencyInUse)(VARIANT_BOOL* OtherFrequencyInUseVal) = 0;
    STDMETHOD(put_OtherFrequencyInUse)(VARIANT_BOOL OtherFrequencyInUseVal) = 0;
};
KIVO_BDA_IID(IDVBTLocator, IDigitalLocator, "{8664DA16-DDA2-42AC-926A-C18F9127C302}")

struct ITuningSpace : IDispatch {
    // A BSTR returned through an out parameter belongs to the caller, who frees it with
    // SysFreeString.
    STDMETHOD(get_UniqueName)(BSTR* Name) = 0;
    STDMETHOD(put_UniqueName)(BSTR Name) = 0;
    STDMETHOD(get_FriendlyName)(BSTR* Name) = 0;
    STDMETHOD(put_FriendlyName)(BSTR Name) = 0;
    STDMETHOD(get_CLSID)(BSTR* SpaceCLSID) = 0;
    STDMETHOD(get_NetworkType)(BSTR* NetworkTypeGuid) = 0;
    STDMETHOD(put_NetworkType)(BSTR NetworkTypeGuid) = 0;
    // The same property as get_NetworkType, but as a binary GUID instead of text. The extra
    // underscore makes it a separate method with its own slot.
    STDMETHOD(get__NetworkType)(GUID* NetworkTypeGuid) = 0;
    STDMETHOD(put__NetworkType)(REFCLSID NetworkTypeGuid) = 0;
    STDMETHOD(CreateTuneRequest)(ITuneRequest** TuneRequest) = 0;
    STDMETHOD(EnumCategoryGUIDs)(IEnumGUID** ppEnum) = 0;
    STDMETHOD(EnumDeviceMonikers)(IEnumMoniker** ppEnum) = 0;
    STDMETHOD(get_DefaultPreferredComponentTypes)(IComponentTypes** ComponentTypes) = 0;
    STDMETHOD(put_DefaultPreferredComponentTypes)(IComponentTypes* NewComponentTypes) = 0;
    STDMETHOD(get_FrequencyMapping)(BSTR* pMapping) = 0;
    STDMETHOD(put_FrequencyMapping)(BSTR Mapping) = 0;
    STDMETHOD(get_DefaultLocator)(ILocator** LocatorVal) = 0;
    STDMETHOD(put_DefaultLocator)(ILocator* LocatorVal) = 0;
    // The container depends on this: it clones a space before storing it and clones again for each
    // one it hands out, so an implementation has to copy all values that should survive.
    STDMETHOD(Clone)(ITuningSpace** NewTS) = 0;
};
KIVO_BDA_IID(ITuningSpace, IDispatch, "{061C6E30-E622-11D2-9493-00C04F72D980}")

struct IDVBTuningSpace : ITuningSpace {
    STDMETHOD(get_SystemType)(DVBSystemType* SysType) = 0;
    STDMETHOD(put_SystemType)(DVBSystemType SysType) = 0;
};
KIVO_BDA_IID(IDVBTuningSpace, ITuningSpace, "{ADA0B268-3B19-4E5B-ACC4-49F852BE13BA}")

struct IDVBTuningSpace2 : IDVBTuningSpace {
    // These two methods come in a derived interface instead of in IDVBTuningSpace, whose layout
    // stays as it was for callers that know only the older one.
    STDMETHOD(get_NetworkID)(LONG* NetworkID) = 0;
    STDMETHOD(put_NetworkID)(LONG NetworkID) = 0;
};
KIVO_BDA_IID(IDVBTuningSpace2, IDVBTuningSpace, "{843188B4-CE62-43DB-966B-8145A094E040}")

struct IEnumTuningSpaces : IUnknown {
    STDMETHOD(Next)(ULONG celt, ITuningSpace** rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumTuningSpaces** ppEnum) = 0;
};
KIVO_BDA_IID(IEnumTuningSpaces, IUnknown, "{8B8EB248-FC2B-11D2-9D8C-00C04F72D980}")

struct ITuningSpaces : IDispatch {
    STDMETHOD(get_Count)(long* Count) = 0;
    STDMETHOD(get__NewEnum)(IEnumVARIANT** NewEnum) = 0;
    // The index is a VARIANT passed by value, so the callee must not clear it; the caller keeps
    // ownership of any string inside.
    STDMETHOD(get_Item)(VARIANT varIndex, ITuningSpace** TuningSpace) = 0;
    STDMETHOD(get_EnumTuningSpaces)(IEnumTuningSpaces** NewEnum) = 0;
};
KIVO_BDA_IID(ITuningSpaces, IDispatch, "{901284E4-33FE-4B69-8D63-634A596F3756}")

struct ITuningSpaceContainer : IDispatch {
    STDMETHOD(get_Count)(long* Count) = 0;
    STDMETHOD(get__NewEnum)(IEnumVARIANT** NewEnum) = 0;
    STDMETHOD(get_Item)(VARIANT varIndex, ITuningSpace** TuningSpace) = 0;
    STDMETHOD(put_Item)(VARIANT varIndex, ITuningSpace* TuningSpace) = 0;
    STDMETHOD(TuningSpacesForCLSID)(BSTR SpaceCLSID, ITuningSpaces** NewColl) = 0;
    // The binary form of the method above, with the class id as a GUID instead of text.
    STDMETHOD(_TuningSpacesForCLSID)(REFCLSID SpaceCLSID, ITuningSpaces** NewColl) = 0;
    STDMETHOD(TuningSpacesForName)(BSTR Name, ITuningSpaces** NewColl) = 0;
    // The ID found here can be passed back as a VT_I4 index to get_Item, put_Item or Remove.
    STDMETHOD(FindID)(ITuningSpace* TuningSpace, long* ID) = 0;
    // NewIndex receives the index given to the added space, in the form the other methods accept.
    STDMETHOD(Add)(ITuningSpace* TuningSpace, VARIANT* NewIndex) = 0;
    STDMETHOD(get_EnumTuningSpaces)(IEnumTuningSpaces** ppEnum) = 0;
    STDMETHOD(Remove)(VARIANT Index) = 0;
    STDMETHOD(get_MaxCount)(long* MaxCount) = 0;
    STDMETHOD(put_MaxCount)(long MaxCount) = 0;
};
KIVO_BDA_IID(ITuningSpaceContainer, IDispatch, "{5B692E84-E2F1-11D2-9493-00C04F72D980}")

struct ITuneRequest : IDispatch {
    STDMETHOD(get_TuningSpace)(ITuningSpace** TuningSpace) = 0;
    STDMETHOD(get_Components)(IComponents** Components) = 0;
    STDMETHOD(Clone)(ITuneRequest** NewTuneRequest) = 0;
    STDMETHOD(get_Locator)(ILocator** Locator) = 0;
    STDMETHOD(put_Locator)(ILocator* Locator) = 0;
};
KIVO_BDA_IID(ITuneRequest, IDispatch, "{07DDC146-FC3D-11D2-9D8C-00C04F72D980}")

struct IDVBTuneRequest : ITuneRequest {
    // DVB carries these three identifiers as 16-bit fields. A long holds all of 0 to 65535 and
    // leaves negative numbers free.
    STDMETHOD(get_ONID)(long* ONID) = 0;
    STDMETHOD(put_ONID)(long ONID) = 0;
    STDMETHOD(get_TSID)(long* TSID) = 0;
    STDMETHOD(put_TSID)(long TSID) = 0;
    STDMETHOD(get_SID)(long* SID) = 0;
    STDMETHOD(put_SID)(long SID) = 0;
};
KIVO_BDA_IID(IDVBTuneRequest, ITuneRequest, "{0D6F567E-A636-42BB-83BA-CE4C1704AFA2}")

struct ITuner : IUnknown {
    STDMETHOD(get_TuningSpace)(ITuningSpace** TuningSpace) = 0;
    STDMETHOD(put_TuningSpace)(ITuningSpace* TuningSpace) = 0;
    STDMETHOD(EnumTuningSpaces)(IEnumTuningSpaces** ppEnum) = 0;
    STDMETHOD(get_TuneRequest)(ITuneRequest** TuneRequest) = 0;
    STDMETHOD(put_TuneRequest)(ITuneRequest* TuneRequest) = 0;
    STDMETHOD(Validate)(ITuneRequest* TuneRequest) = 0;
    STDMETHOD(get_PreferredComponentTypes)(IComponentTypes** ComponentTypes) = 0;
    STDMETHOD(put_PreferredComponentTypes)(IComponentTypes* ComponentTypes) = 0;
    STDMETHOD(get_SignalStrength)(long* Strength) = 0;
    STDMETHOD(TriggerSignalEvents)(long Interval) = 0;
};
// Unlike the other interfaces, this one uses the plain macro, and no IID_ITuner is defined in this
// header, so the name has to come from an include.
KIVO_INTERFACE_IID(ITuner, IID_ITuner)

// What the network provider drives on the tuner filter behind its output pin: the frequency filter
// (frequency in multiplier units, bandwidth in MHz) inside a change set of the device control.
struct IBDA_FrequencyFilter : IUnknown {
    STDMETHOD(put_Autotune)(ULONG ulTransponder) = 0;
    STDMETHOD(get_Autotune)(ULONG* pulTransponder) = 0;
    // The real frequency is this value times the multiplier: 474000 with a multiplier of 1000 is
    // 474 MHz. Changing only one of the two changes the frequency tuned.
    STDMETHOD(put_Frequency)(ULONG ulFrequency) = 0;
    STDMETHOD(get_Frequency)(ULONG* pulFrequency) = 0;
    STDMETHOD(put_Polarity)(LONG Polarity) = 0;
    STDMETHOD(get_Polarity)(LONG* pPolarity) = 0;
    STDMETHOD(put_Range)(ULONG ulRange) = 0;
    STDMETHOD(get_Range)(ULONG* pulRange) = 0;
    STDMETHOD(put_Bandwidth)(ULONG ulBandwidth) = 0;
    STDMETHOD(get_Bandwidth)(ULONG* pulBandwidth) = 0;
    STDMETHOD(put_FrequencyMultiplier)(ULONG ulMultiplier) = 0;
    STDMETHOD(get_FrequencyMultiplier)(ULONG* pulMultiplier) = 0;
};
KIVO_BDA_IID(IBDA_FrequencyFilter, IUnknown, "{71985F47-1CA1-11D3-9CC8-00C04F7971E0}")

struct IBDA_DeviceControl : IUnknown {
    // The calls form a transaction: StartChanges, then the settings on the filter's other control
    // interfaces, CheckChanges to have them validated, and CommitChanges to put them into effect.
    STDMETHOD(StartChanges)() = 0;
    STDMETHOD(CheckChanges)() = 0;
    STDMETHOD(CommitChanges)() = 0;
    STDMETHOD(GetChangeState)(ULONG* pState) = 0;
};
KIVO_BDA_IID(IBDA_DeviceControl, IUnknown, "{FD0A5AF3-B41D-11D2-9C95-00C04F7971E0}")

// ---- MPEG-2 sections and tables ----
typedef WORD PID;
typedef BYTE TID;

#pragma pack(push, 1)
// Byte packing keeps the layout equal to the stream: TableId at offset 0, Header at 1 and
// SectionData at 3. With normal alignment Header would move to offset 2 and the overlay on
// received bytes would no longer fit.
typedef struct {
    TID TableId;
    union {
        // The stream is big-endian, so a little-endian host has to swap W before using it. Bytes
        // B0 2D read as 0x2DB0 and swap to 0xB02D; the low 12 bits, 0x02D, say that 45 bytes
        // follow, which makes the section 48 bytes long.
        WORD W;  // bytes 1 and 2 of the section as they stand in the stream
    } Header;
    // Only the first byte is declared; the rest of the section follows in the same memory.
    // sizeof(SECTION) is 4 and says nothing about the real length, so copying a SECTION by value
    // loses the data.
    BYTE SectionData[1];
} SECTION, *PSECTION;
#pragma pack(pop)

// From here on normal alignment applies again. Each fSpecify flag decides whether the value after
// it takes part in the filter, so a structure filled with zeros asks for no restriction through
// those flags.
typedef struct {
    BOOL fSpecifyProtocol;
    BYTE Protocol;
    BOOL fSpecifyType;
    BYTE Type;
    BOOL fSpecifyMessageId;
    WORD MessageId;
    BOOL fSpecifyTransactionId;
    BOOL fUseTrxIdMessageIdMask;
    DWORD TransactionId;
    BOOL fSpecifyModuleVersion;
    BYTE ModuleVersion;
    BOOL fSpecifyBlockNumber;
    WORD BlockNumber;
    BOOL fGetModuleCall;
    WORD NumberOfBlocksInModule;
} DSMCC_FILTER_OPTIONS;
typedef struct {
    BOOL fSpecifyEtmId;
    DWORD EtmId;
} ATSC_FILTER_OPTIONS;
typedef struct {
    BYTE bVersionNumber;
    // The caller states the structure size here, for which MPEG2_FILTER_VERSION_1_SIZE is meant,
    // next to the version number.
    WORD wFilterSize;
    BOOL fUseRawFilteringBits;
    BYTE Filter[16];
    BYTE Mask[16];
    BOOL fSpecifyTableIdExtension;
    WORD TableIdExtension;
    BOOL fSpecifyVersion;
    BYTE Version;
    BOOL fSpecifySectionNumber;
    BYTE SectionNumber;
    // The flag says whether the choice matters at all and fNext says which one is wanted; fNext
    // alone has no effect on the selection.
    BOOL fSpecifyCurNext;
    BOOL fNext;
    BOOL fSpecifyDsmccOptions;
    DSMCC_FILTER_OPTIONS Dsmcc;
    BOOL fSpecifyAtscOptions;
    ATSC_FILTER_OPTIONS Atsc;
} MPEG2_FILTER, *PMPEG2_FILTER;
// This follows the structure through sizeof, so adding a field to MPEG2_FILTER also changes the
// size that stands for version 1.
#define MPEG2_FILTER_VERSION_1_SIZE sizeof(MPEG2_FILTER)

typedef enum { MPEG_RQST_UNKNOWN = 0, MPEG_RQST_GET_SECTION, MPEG_RQST_GET_TABLE } MPEG_REQUEST_TYPE;
// Both types are opaque in this header: they can be passed on as pointers, but not read or
// allocated.
typedef struct _MPEG_CONTEXT* PMPEG_CONTEXT;
typedef struct _MPEG_PACKET_LIST* PMPEG_PACKET_LIST;
// ISectionList::Initialize takes an IMpeg2Data, and IMpeg2Data returns section lists, so one of
// them has to be declared ahead.
struct IMpeg2Stream;
struct IMpeg2Data;

struct ISectionList : IUnknown {
    // hDoneEvent lets the request finish after the call returns, which is why CancelPendingRequest
    // exists beside it.
    STDMETHOD(Initialize)
    (MPEG_REQUEST_TYPE requestType, IMpeg2Data* pMpeg2Data, PMPEG_CONTEXT pContext, PID pid, TID tid,
     PMPEG2_FILTER pFilter, DWORD timeout, HANDLE hDoneEvent) = 0;
    STDMETHOD(InitializeWithRawSections)(PMPEG_PACKET_LIST pmplSections) = 0;
    STDMETHOD(CancelPendingRequest)() = 0;
    STDMETHOD(GetNumberOfSections)(WORD* pCount) = 0;
    // The section stays owned by the list (valid while the list lives).
    STDMETHOD(GetSectionData)(WORD sectionNumber, DWORD* pdwRawPacketLength, PSECTION* ppSection) = 0;
    STDMETHOD(GetProgramIdentifier)(PID* pPid) = 0;
    STDMETHOD(GetTableIdentifier)(TID* pTableId) = 0;
};
KIVO_BDA_IID(ISectionList, IUnknown, "{AFEC1EB5-2A64-46C6-BF4B-AE3CCB6AFDB0}")

struct IMpeg2Data : IUnknown {
    // One section of the table (the first that arrives and passes the filter).
    STDMETHOD(GetSection)
    (PID pid, TID tid, PMPEG2_FILTER pFilter, DWORD dwTimeout, ISectionList** ppSectionList) = 0;
    // Every section of one version of the table, in section-number order.
    STDMETHOD(GetTable)
    (PID pid, TID tid, PMPEG2_FILTER pFilter, DWORD dwTimeout, ISectionList** ppSectionList) = 0;
    // Takes an event instead of a time-out and returns a stream instead of a finished list, since
    // the sections keep coming.
    STDMETHOD(GetStreamOfSections)
    (PID pid, TID tid, PMPEG2_FILTER pFilter, HANDLE hDataReadyEvent, IMpeg2Stream** ppMpegStream) = 0;
};
KIVO_BDA_IID(IMpeg2Data, IUnknown, "{9B396D40-F380-4E3C-A514-1A82BF6EBFE6}")

// A section request that waited its whole time-out.
#define MPEG2_E_SECTION_TIMEOUT HRESULT_FROM_WIN32(ERROR_TIMEOUT)

// The streaming interfaces between filters, pins, allocators, clocks and the filter graph, in slot order.
#pragma once

#include <objbase.h>

#include "dshow/errors.h"
#include "dshow/types.h"
#include "dshow/uuids.h"

// Declares the calls by which a streaming graph is built and run; it holds no code beyond the
// macros that tie an interface to its identifier. An application adds filters to a graph, which
// joins them and connects output pins to input pins; connecting settles a media type and an
// allocator. Once the filters are paused or running, the upstream side takes samples from the
// allocator, fills them and hands them to IMemInputPin::Receive, while end of stream, flushes and
// segments travel through IPin. Quality messages go against the flow, and events go up to the
// graph. The declaration order of the methods is the binary layout and must not change.
struct IPin;
struct IBaseFilter;
struct IFilterGraph;
struct IEnumFilters;
struct IEnumPins;
struct IEnumMediaTypes;
struct IMediaSample;
struct IMemAllocator;
struct IReferenceClock;
struct IPinConnection;
struct IGraphConfigCallback;

// Defines the identifier constant and binds it to the type. The name is pasted together, so IPin
// gives IID_IPin, and the argument must be a plain interface name. The macro brings its own
// punctuation, and the uses below have no semicolon.
#define KIVO_DS_IID(I, text)     \
    KIVO_DS_GUID(IID_##I, text); \
    KIVO_INTERFACE_IID(I, IID_##I)
// For an interface that extends another one than IUnknown; B is that direct parent, as
// IMediaFilter is for IBaseFilter.
#define KIVO_DS_IID_BASE(I, B, text) \
    KIVO_DS_GUID(IID_##I, text);     \
    KIVO_INTERFACE_IID_BASE(I, B, IID_##I)

// A connection is a pair of pins that hold each other. Connect is called on the output pin, which
// negotiates and then calls ReceiveConnection on the input pin, so applications normally leave the
// second call to the pins.
struct IPin : IUnknown {
    STDMETHOD(Connect)(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(ReceiveConnection)(IPin* pConnector, const AM_MEDIA_TYPE* pmt) = 0;
    // Breaks one side only. Whoever disconnects has to call it on both pins, or the other one goes
    // on believing it is connected.
    STDMETHOD(Disconnect)() = 0;
    // Returns the peer with a reference added, or VFW_E_NOT_CONNECTED.
    STDMETHOD(ConnectedTo)(IPin** pPin) = 0;
    // Copies the type into the caller's record. The format block is allocated for the caller, who
    // frees it.
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* pmt) = 0;
    // The filter pointer inside PIN_INFO carries a reference when it is not null and has to be
    // released.
    STDMETHOD(QueryPinInfo)(PIN_INFO* pInfo) = 0;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* pPinDir) = 0;
    // The string is allocated with CoTaskMemAlloc and freed by the caller. FindPin on the filter
    // turns it back into the pin.
    STDMETHOD(QueryId)(LPWSTR* Id) = 0;
    // A refusal comes as S_FALSE, which passes SUCCEEDED, so the result has to be compared with
    // S_OK.
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** ppEnum) = 0;
    STDMETHOD(QueryInternalConnections)(IPin** apPin, ULONG* nPin) = 0;
    // Travels in order with the samples, after the last of them, and a filter passes it on when
    // its own queued data is delivered.
    STDMETHOD(EndOfStream)() = 0;
    // Arrives outside the sample order, from the thread that seeks or stops. Samples are then
    // rejected and blocked calls let go, until EndFlush allows data again.
    STDMETHOD(BeginFlush)() = 0;
    STDMETHOD(EndFlush)() = 0;
    // Sent before the samples it applies to, whose times are relative to tStart.
    STDMETHOD(NewSegment)(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) = 0;
};
typedef IPin* PPIN;
KIVO_DS_IID(IPin, "{56A86891-0AD4-11CE-B03A-0020AF0BA770}")

struct IEnumPins : IUnknown {
    // Returns S_OK when cPins pins were delivered and S_FALSE when fewer were left. The pins carry
    // references. pcFetched may be null when one pin is asked for.
    STDMETHOD(Next)(ULONG cPins, IPin** ppPins, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cPins) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumPins** ppEnum) = 0;
};
KIVO_DS_IID(IEnumPins, "{56A86892-0AD4-11CE-B03A-0020AF0BA770}")

struct IEnumMediaTypes : IUnknown {
    // Each type is CoTaskMemAlloc'ed with its format block (free with DeleteMediaType).
    STDMETHOD(Next)(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cMediaTypes) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumMediaTypes** ppEnum) = 0;
};
KIVO_DS_IID(IEnumMediaTypes, "{89C31040-846B-11CE-97D3-00AA0055595A}")

struct IEnumFilters : IUnknown {
    STDMETHOD(Next)(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cFilters) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumFilters** ppEnum) = 0;
};
KIVO_DS_IID(IEnumFilters, "{56A86893-0AD4-11CE-B03A-0020AF0BA770}")

struct IReferenceClock : IUnknown {
    // In units of 100 ns, so 10,000,000 is one second. The origin is arbitrary; differences
    // between two readings are what count.
    STDMETHOD(GetTime)(REFERENCE_TIME* pTime) = 0;
    // Sets hEvent once at baseTime + streamTime.
    STDMETHOD(AdviseTime)
    (REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent, DWORD_PTR* pdwAdviseCookie) = 0;
    // Releases hSemaphore once per period from startTime on.
    STDMETHOD(AdvisePeriodic)
    (REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
     DWORD_PTR* pdwAdviseCookie) = 0;
    // Cancels a request by its cookie. A periodic one goes on releasing its semaphore until this
    // is called.
    STDMETHOD(Unadvise)(DWORD_PTR dwAdviseCookie) = 0;
};
KIVO_DS_IID(IReferenceClock, "{56A86897-0AD4-11CE-B03A-0020AF0BA770}")

struct IMediaFilter : IPersist {
    STDMETHOD(Stop)() = 0;
    // Pause lies between stopped and running: data flows and renderers wait with their first
    // sample, so that Run can start without delay.
    STDMETHOD(Pause)() = 0;
    STDMETHOD(Run)(REFERENCE_TIME tStart) = 0;
    // State changes can be asynchronous. VFW_S_STATE_INTERMEDIATE tells that the change was not
    // complete within the timeout, and VFW_S_CANT_CUE that a paused filter has no data to deliver;
    // both are success codes.
    STDMETHOD(GetState)(DWORD dwMilliSecsTimeout, FILTER_STATE* State) = 0;
    STDMETHOD(SetSyncSource)(IReferenceClock* pClock) = 0;
    STDMETHOD(GetSyncSource)(IReferenceClock** pClock) = 0;
};
KIVO_DS_IID_BASE(IMediaFilter, IPersist, "{56A86899-0AD4-11CE-B03A-0020AF0BA770}")

struct IBaseFilter : IMediaFilter {
    STDMETHOD(EnumPins)(IEnumPins** ppEnum) = 0;
    STDMETHOD(FindPin)(LPCWSTR Id, IPin** ppPin) = 0;
    // The graph pointer in the record has a reference added and must be released when it is not
    // null.
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* pInfo) = 0;
    // A null graph means leaving. The filter keeps the pointer without a reference, because the
    // graph already holds the filter and a cycle would keep both alive.
    STDMETHOD(JoinFilterGraph)(IFilterGraph* pGraph, LPCWSTR pName) = 0;
    STDMETHOD(QueryVendorInfo)(LPWSTR* pVendorInfo) = 0;
};
typedef IBaseFilter* PFILTER;
KIVO_DS_IID_BASE(IBaseFilter, IMediaFilter, "{56A86895-0AD4-11CE-B03A-0020AF0BA770}")

struct IMediaSample : IUnknown {
    // The buffer belongs to the sample, so the pointer is good only while a reference to the
    // sample is held.
    STDMETHOD(GetPointer)(BYTE** ppBuffer) = 0;
    STDMETHOD_(LONG, GetSize)() = 0;
    // S_OK with both times, VFW_S_NO_STOP_TIME with a start only, VFW_E_SAMPLE_TIME_NOT_SET.
    STDMETHOD(GetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    STDMETHOD(SetTime)(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) = 0;
    // The yes-or-no questions on a sample answer S_OK or S_FALSE, so they are compared with S_OK
    // and not tested with SUCCEEDED.
    STDMETHOD(IsSyncPoint)() = 0;
    STDMETHOD(SetSyncPoint)(BOOL bIsSyncPoint) = 0;
    STDMETHOD(IsPreroll)() = 0;
    STDMETHOD(SetPreroll)(BOOL bIsPreroll) = 0;
    // Counts the valid bytes, while GetSize gives the capacity. A buffer of 4096 bytes holding
    // 1000 has to be read up to 1000.
    STDMETHOD_(LONG, GetActualDataLength)() = 0;
    STDMETHOD(SetActualDataLength)(LONG length) = 0;
    // S_FALSE and null when the type is the same as for the previous sample. A type that is
    // returned belongs to the caller and is freed with DeleteMediaType.
    STDMETHOD(GetMediaType)(AM_MEDIA_TYPE** ppMediaType) = 0;
    STDMETHOD(SetMediaType)(AM_MEDIA_TYPE* pMediaType) = 0;
    STDMETHOD(IsDiscontinuity)() = 0;
    STDMETHOD(SetDiscontinuity)(BOOL bDiscontinuity) = 0;
    // Media times are positions in the stream's own count, such as frame numbers, and are
    // independent of the presentation times of GetTime.
    STDMETHOD(GetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
    STDMETHOD(SetMediaTime)(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) = 0;
};
KIVO_DS_IID(IMediaSample, "{56A8689A-0AD4-11CE-B03A-0020AF0BA770}")

struct IMediaSample2 : IMediaSample {
    // cbProperties limits how much of the property record is copied, so a caller may ask for a
    // leading part.
    STDMETHOD(GetProperties)(DWORD cbProperties, BYTE* pbProperties) = 0;
    STDMETHOD(SetProperties)(DWORD cbProperties, const BYTE* pbProperties) = 0;
};
KIVO_DS_IID_BASE(IMediaSample2, IMediaSample, "{36B73884-C2C8-11CF-8B46-00805F6CEF60}")

struct IMemAllocator : IUnknown {
    // A request, not an order: pActual tells what was granted, and the caller checks that it is
    // enough. It has to come before Commit and while no buffers are out.
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) = 0;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* pProps) = 0;
    STDMETHOD(Commit)() = 0;
    // Makes waiting GetBuffer calls fail, which frees a blocked streaming thread during a stop.
    // Memory still in use is given back when its last sample returns.
    STDMETHOD(Decommit)() = 0;
    // Waits for a free buffer unless dwFlags forbids it, so a consumer that holds on to its
    // samples can stall the producer.
    STDMETHOD(GetBuffer)
    (IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime, DWORD dwFlags) = 0;
    // Called by a sample whose reference count has reached zero; users of a sample call Release on
    // it instead.
    STDMETHOD(ReleaseBuffer)(IMediaSample* pBuffer) = 0;
};
KIVO_DS_IID(IMemAllocator, "{56A8689C-0AD4-11CE-B03A-0020AF0BA770}")

struct IMemInputPin : IUnknown {
    STDMETHOD(GetAllocator)(IMemAllocator** ppAllocator) = 0;
    // Tells the input pin which allocator was chosen. With bReadOnly set, the filter must not
    // change the samples in place and copies them first.
    STDMETHOD(NotifyAllocator)(IMemAllocator* pAllocator, BOOL bReadOnly) = 0;
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* pProps) = 0;
    // S_OK asks for more; S_FALSE, which also passes SUCCEEDED, tells the sender to stop. A
    // receiver that needs the sample after returning adds a reference.
    STDMETHOD(Receive)(IMediaSample* pSample) = 0;
    // nSamplesProcessed gives the number accepted before the call ended, which matters when it
    // stops early.
    STDMETHOD(ReceiveMultiple)(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) = 0;
    // S_OK means that Receive may block, so an upstream filter can decide to deliver from a thread
    // of its own.
    STDMETHOD(ReceiveCanBlock)() = 0;
};
KIVO_DS_IID(IMemInputPin, "{56A8689D-0AD4-11CE-B03A-0020AF0BA770}")

struct IAsyncReader : IUnknown {
    STDMETHOD(RequestAllocator)
    (IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) = 0;
    // Queues a read whose range is stored in the sample's times as byte positions times
    // 10,000,000: byte 4096 is written as 40,960,000,000. The result is collected with
    // WaitForNext, where dwUser identifies it.
    STDMETHOD(Request)(IMediaSample* pSample, DWORD_PTR dwUser) = 0;
    STDMETHOD(WaitForNext)(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) = 0;
    STDMETHOD(SyncReadAligned)(IMediaSample* pSample) = 0;
    // Takes plain byte positions and needs no alignment, unlike SyncReadAligned.
    STDMETHOD(SyncRead)(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) = 0;
    // The two values differ while a source is still loading: pAvailable is what can be read now,
    // pTotal the whole size.
    STDMETHOD(Length)(LONGLONG* pTotal, LONGLONG* pAvailable) = 0;
    STDMETHOD(BeginFlush)() = 0;
    STDMETHOD(EndFlush)() = 0;
};
KIVO_DS_IID(IAsyncReader, "{56A868AA-0AD4-11CE-B03A-0020AF0BA770}")

struct IFilterGraph : IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* pFilter, LPCWSTR pName) = 0;
    STDMETHOD(RemoveFilter)(IBaseFilter* pFilter) = 0;
    STDMETHOD(EnumFilters)(IEnumFilters** ppEnum) = 0;
    STDMETHOD(FindFilterByName)(LPCWSTR pName, IBaseFilter** ppFilter) = 0;
    // Joins the two pins as they are, without adding filters between them. A null pmt leaves the
    // type to the pins.
    STDMETHOD(ConnectDirect)(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(Reconnect)(IPin* ppin) = 0;
    STDMETHOD(Disconnect)(IPin* ppin) = 0;
    STDMETHOD(SetDefaultSyncSource)() = 0;
};
KIVO_DS_IID(IFilterGraph, "{56A8689F-0AD4-11CE-B03A-0020AF0BA770}")

struct IGraphBuilder : IFilterGraph {
    // Unlike ConnectDirect, may add intermediate filters to the graph when the pins have no type
    // in common.
    STDMETHOD(Connect)(IPin* ppinOut, IPin* ppinIn) = 0;
    STDMETHOD(Render)(IPin* ppinOut) = 0;
    STDMETHOD(RenderFile)(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) = 0;
    STDMETHOD(AddSourceFilter)
    (LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) = 0;
    STDMETHOD(SetLogFile)(DWORD_PTR hFile) = 0;
    STDMETHOD(Abort)() = 0;
    STDMETHOD(ShouldOperationContinue)() = 0;
};
KIVO_DS_IID_BASE(IGraphBuilder, IFilterGraph, "{56A868A9-0AD4-11CE-B03A-0020AF0BA770}")

struct IFilterGraph2 : IGraphBuilder {
    STDMETHOD(AddSourceFilterForMoniker)
    (IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) = 0;
    // Reconnects with a given type, which Reconnect cannot specify.
    STDMETHOD(ReconnectEx)(IPin* ppin, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(RenderEx)(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) = 0;
};
KIVO_DS_IID_BASE(IFilterGraph2, IGraphBuilder, "{36B73882-C2C8-11CF-8B46-00805F6CEF60}")

struct IGraphConfig : IUnknown {
    STDMETHOD(Reconnect)
    (IPin* pOutputPin, IPin* pInputPin, const AM_MEDIA_TYPE* pmtFirstConnection, IBaseFilter* pUsingFilter,
     HANDLE hAbortEvent, DWORD dwFlags) = 0;
    STDMETHOD(Reconfigure)
    (IGraphConfigCallback* pCallback, PVOID pvContext, DWORD dwFlags, HANDLE hAbortEvent) = 0;
    STDMETHOD(AddFilterToCache)(IBaseFilter* pFilter) = 0;
    STDMETHOD(EnumCacheFilter)(IEnumFilters** pEnum) = 0;
    STDMETHOD(RemoveFilterFromCache)(IBaseFilter* pFilter) = 0;
    STDMETHOD(GetStartTime)(REFERENCE_TIME* prtStart) = 0;
    STDMETHOD(PushThroughData)(IPin* pOutputPin, IPinConnection* pConnection, HANDLE hEventAbort) = 0;
    STDMETHOD(SetFilterFlags)(IBaseFilter* pFilter, DWORD dwFlags) = 0;
    STDMETHOD(GetFilterFlags)(IBaseFilter* pFilter, DWORD* pdwFlags) = 0;
    STDMETHOD(RemoveFilterEx)(IBaseFilter* pFilter, DWORD Flags) = 0;
};
KIVO_DS_IID(IGraphConfig, "{03A1EB8E-32BF-4245-8502-114D08A9CB88}")

struct IMediaEventSink : IUnknown {
    // Returns without waiting for the event to be handled. Ownership of strings or objects in the
    // parameters follows the rules of the event code.
    STDMETHOD(Notify)(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) = 0;
};
KIVO_DS_IID(IMediaEventSink, "{56A868A2-0AD4-11CE-B03A-0020AF0BA770}")

struct IMediaSeeking : IUnknown {
    STDMETHOD(GetCapabilities)(DWORD* pCapabilities) = 0;
    // pCapabilities goes in as the wanted bits and comes back as those present. S_OK means all of
    // them and S_FALSE some, so SUCCEEDED alone is not enough.
    STDMETHOD(CheckCapabilities)(DWORD* pCapabilities) = 0;
    STDMETHOD(IsFormatSupported)(const GUID* pFormat) = 0;
    STDMETHOD(QueryPreferredFormat)(GUID* pFormat) = 0;
    STDMETHOD(GetTimeFormat)(GUID* pFormat) = 0;
    STDMETHOD(IsUsingTimeFormat)(const GUID* pFormat) = 0;
    STDMETHOD(SetTimeFormat)(const GUID* pFormat) = 0;
    STDMETHOD(GetDuration)(LONGLONG* pDuration) = 0;
    STDMETHOD(GetStopPosition)(LONGLONG* pStop) = 0;
    STDMETHOD(GetCurrentPosition)(LONGLONG* pCurrent) = 0;
    STDMETHOD(ConvertTimeFormat)
    (LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source, const GUID* pSourceFormat) = 0;
    // The flags decide how each value is read: absolute, relative or not at all. With relative
    // positioning a current value of 20,000,000 moves 2 seconds forward in media time. The
    // pointers are in-out, and flags can ask for the resulting times.
    STDMETHOD(SetPositions)(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) = 0;
    STDMETHOD(GetPositions)(LONGLONG* pCurrent, LONGLONG* pStop) = 0;
    STDMETHOD(GetAvailable)(LONGLONG* pEarliest, LONGLONG* pLatest) = 0;
    STDMETHOD(SetRate)(double dRate) = 0;
    STDMETHOD(GetRate)(double* pdRate) = 0;
    STDMETHOD(GetPreroll)(LONGLONG* pllPreroll) = 0;
};
KIVO_DS_IID(IMediaSeeking, "{36B73880-C2C8-11CF-8B46-00805F6CEF60}")

struct IQualityControl : IUnknown {
    // Sent upstream by a filter that runs late or is starved, so that the source can drop or slow
    // down data.
    STDMETHOD(Notify)(IBaseFilter* pSelf, Quality q) = 0;
    STDMETHOD(SetSink)(IQualityControl* piqc) = 0;
};
KIVO_DS_IID(IQualityControl, "{56A868A5-0AD4-11CE-B03A-0020AF0BA770}")

struct IAMFilterMiscFlags : IUnknown {
    STDMETHOD_(ULONG, GetMiscFlags)() = 0;
};
KIVO_DS_IID(IAMFilterMiscFlags, "{2DD74950-A890-11D1-ABE8-00A0C905F375}")

struct IFileSourceFilter : IUnknown {
    // Has to precede connecting, since the output pins of many sources depend on the file. A null
    // pmt lets the source find the type itself.
    STDMETHOD(Load)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};
KIVO_DS_IID(IFileSourceFilter, "{56A868A6-0AD4-11CE-B03A-0020AF0BA770}")

struct IFileSinkFilter : IUnknown {
    STDMETHOD(SetFileName)(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;
    STDMETHOD(GetCurFile)(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) = 0;
};
KIVO_DS_IID(IFileSinkFilter, "{A2104830-7C70-11CF-8BCE-00AA00A3F1A6}")

struct IFileSinkFilter2 : IFileSinkFilter {
    STDMETHOD(SetMode)(DWORD dwFlags) = 0;
    STDMETHOD(GetMode)(DWORD* pdwFlags) = 0;
};
KIVO_DS_IID_BASE(IFileSinkFilter2, IFileSinkFilter, "{00855B90-CE1B-11D0-BD4F-00A0C911CE86}")

// ---- the filter mapper and the device enumerator ----
struct IEnumRegFilters : IUnknown {
    // Each REGFILTER is one CoTaskMemAlloc block (free with CoTaskMemFree).
    STDMETHOD(Next)(ULONG cFilters, REGFILTER** apRegFilter, ULONG* pcFetched) = 0;
    STDMETHOD(Skip)(ULONG cFilters) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumRegFilters** ppEnum) = 0;
};
KIVO_DS_IID(IEnumRegFilters, "{56A868A4-0AD4-11CE-B03A-0020AF0BA770}")

struct IFilterMapper : IUnknown {
    STDMETHOD(RegisterFilter)(CLSID clsid, LPCWSTR Name, DWORD dwMerit) = 0;
    STDMETHOD(RegisterFilterInstance)(CLSID clsid, LPCWSTR Name, CLSID* MRId) = 0;
    // The older registration builds a filter's record piece by piece, filter first, then pins,
    // then pin types; IFilterMapper2 passes it whole in a REGFILTER2.
    STDMETHOD(RegisterPin)
    (CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput, BOOL bZero, BOOL bMany, CLSID ConnectsToFilter,
     LPCWSTR ConnectsToPin) = 0;
    STDMETHOD(RegisterPinType)(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType, CLSID clsSubType) = 0;
    STDMETHOD(UnregisterFilter)(CLSID Filter) = 0;
    STDMETHOD(UnregisterFilterInstance)(CLSID MRId) = 0;
    STDMETHOD(UnregisterPin)(CLSID Filter, LPCWSTR Name) = 0;
    STDMETHOD(EnumMatchingFilters)
    (IEnumRegFilters** ppEnum, DWORD dwMerit, BOOL bInputNeeded, CLSID clsInMaj, CLSID clsInSub, BOOL bRender,
     BOOL bOututNeeded, CLSID clsOutMaj, CLSID clsOutSub) = 0;
};
KIVO_DS_IID(IFilterMapper, "{56A868A3-0AD4-11CE-B03A-0020AF0BA770}")

struct IFilterMapper2 : IUnknown {
    STDMETHOD(CreateCategory)(REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) = 0;
    STDMETHOD(UnregisterFilter)(const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) = 0;
    // ppMoniker works in both directions: it can bring a moniker to store the data with, and it
    // can receive the one that was used.
    STDMETHOD(RegisterFilter)
    (REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
     LPCOLESTR szInstance, const REGFILTER2* prf2) = 0;
    STDMETHOD(EnumMatchingFilters)
    (IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
     DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn, const CLSID* pPinCategoryIn,
     BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes, const GUID* pOutputTypes,
     const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) = 0;
};
KIVO_DS_IID(IFilterMapper2, "{B79BB0B0-33C1-11D1-ABE1-00A0C905F375}")

struct ICreateDevEnum : IUnknown {
    // S_FALSE and a null enumerator when the category is empty.
    STDMETHOD(CreateClassEnumerator)
    (REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) = 0;
};
KIVO_DS_IID(ICreateDevEnum, "{29840822-5B84-11D0-BD3B-00A0C911CE86}")

// ---- the capture graph builder ----
struct IAMCopyCaptureFileProgress : IUnknown {
    STDMETHOD(Progress)(int iProgress) = 0;
};
KIVO_DS_IID(IAMCopyCaptureFileProgress, "{670D1D20-A068-11D0-B3F0-00AA003761C5}")

struct ICaptureGraphBuilder2 : IUnknown {
    // Comes before the building calls when the application has its own graph; otherwise the
    // builder creates one when it needs it.
    STDMETHOD(SetFiltergraph)(IGraphBuilder* pfg) = 0;
    STDMETHOD(GetFiltergraph)(IGraphBuilder** ppfg) = 0;
    STDMETHOD(SetOutputFileName)
    (const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf, IFileSinkFilter** ppSink) = 0;
    STDMETHOD(FindInterface)
    (const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid, void** ppint) = 0;
    // A null pfRenderer asks for a default renderer, and a null pfCompressor for none. The source
    // may be a filter or a pin.
    STDMETHOD(RenderStream)
    (const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor,
     IBaseFilter* pfRenderer) = 0;
    STDMETHOD(ControlStream)
    (const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter, REFERENCE_TIME* pstart,
     REFERENCE_TIME* pstop, WORD wStartCookie, WORD wStopCookie) = 0;
    STDMETHOD(AllocCapFile)(LPCOLESTR lpstr, DWORDLONG dwlSize) = 0;
    STDMETHOD(CopyCaptureFile)
    (LPOLESTR lpwstrOld, LPOLESTR lpwstrNew, int fAllowEscAbort, IAMCopyCaptureFileProgress* pCallback) = 0;
    // num counts from zero among the pins that pass the other conditions, so 1 is the second
    // match.
    STDMETHOD(FindPin)
    (IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType, BOOL fUnconnected,
     int num, IPin** ppPin) = 0;
};
KIVO_DS_IID(ICaptureGraphBuilder2, "{93E5A4E0-2D50-11D2-ABFA-00A0C9C6E38D}")

// The filter graph manager (CLSID_FilterGraph): membership and names, direct and intelligent connection,
// state changes across the graph, the event queue, clock choice and seeking through the renderers.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/control.h"
#include "dshow/interfaces.h"

namespace kivo::dshow {

// Keeps the filters as named, referenced entries and answers nine interfaces from one object, so
// that a method with the same signature in several bases needs one override. The fields stand in
// two groups beside their own mutexes: lock_ with the filter list, run state and clock, and
// eventLock_ with the event queue and the notification settings. Events come in through Notify,
// leave through GetEvent and have their parameters released by FreeEventParams. The connection
// helpers pass a depth along while they search for a chain of filters. The destructor is
// protected, so the object lives on the heap and ends through its reference count.
class FilterGraph final
    : public com::UnknownImpl<IFilterGraph2, IGraphConfig, IMediaControl, IMediaEventEx, IMediaEventSink,
                              IMediaSeeking, IMediaFilter, IBasicAudio, IPersistStream> {
  public:
    FilterGraph();

    // IDispatch (the automation side is not offered)
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    // Several of the bases derive from IDispatch, and this one set of overrides fills the slots in
    // their separate tables. Without it the class would stay abstract.
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;
    // IGraphBuilder
    STDMETHODIMP Connect(IPin* ppinOut, IPin* ppinIn) override;
    STDMETHODIMP Render(IPin* ppinOut) override;
    STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                 IBaseFilter** ppFilter) override;
    // Accepts the handle and ignores it. Success lets applications that switch logging on as a
    // matter of course carry on, but no log is written.
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return S_OK; }
    // Asks a running connect or render operation to give up; ShouldOperationContinue is how
    // filters taking part in it learn of that.
    STDMETHODIMP Abort() override;
    STDMETHODIMP ShouldOperationContinue() override;
    // IFilterGraph2
    STDMETHODIMP AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                           IBaseFilter** ppFilter) override;
    STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;
    // IGraphConfig
    STDMETHODIMP Reconnect(IPin* pOutputPin, IPin* pInputPin, const AM_MEDIA_TYPE* pmtFirstConnection,
                           IBaseFilter* pUsingFilter, HANDLE hAbortEvent, DWORD dwFlags) override;
    // The stubs in this group return E_NOTIMPL without touching their output parameters, so a
    // caller must look at the result before reading, for example, the enumerator of
    // EnumCacheFilter.
    STDMETHODIMP Reconfigure(IGraphConfigCallback*, PVOID, DWORD, HANDLE) override { return E_NOTIMPL; }
    STDMETHODIMP AddFilterToCache(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumCacheFilter(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilterFromCache(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStartTime(REFERENCE_TIME* prtStart) override;
    STDMETHODIMP PushThroughData(IPin*, IPinConnection*, HANDLE) override { return E_NOTIMPL; }
    STDMETHODIMP SetFilterFlags(IBaseFilter*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetFilterFlags(IBaseFilter*, DWORD*) override { return E_NOTIMPL; }
    // Differs from RemoveFilter by its flags, which can ask for the filter's pins to be left
    // connected; removeFilter below takes that choice as its disconnect argument.
    STDMETHODIMP RemoveFilterEx(IBaseFilter* pFilter, DWORD Flags) override;
    // IMediaControl (Pause and Stop also serve IMediaFilter)
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    // Told apart from the IMediaFilter overload by its parameter types alone, LONG and
    // OAFILTERSTATE against DWORD and FILTER_STATE. A call with loosely typed arguments may be
    // ambiguous.
    STDMETHODIMP GetState(LONG msTimeout, OAFILTERSTATE* pfs) override;
    // The automation form with one argument; the IGraphBuilder form above takes a play list as
    // well.
    STDMETHODIMP RenderFile(BSTR strFilename) override;
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override;
    // IMediaEvent(Ex)
    STDMETHODIMP GetEventHandle(OAEVENT* hEvent) override;
    // Some events carry strings or interface pointers in their parameters, so a caller passes what
    // it received to FreeEventParams once it is done with it.
    STDMETHODIMP GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) override;
    STDMETHODIMP WaitForCompletion(LONG msTimeout, LONG* pEvCode) override;
    STDMETHODIMP CancelDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP RestoreDefaultHandling(LONG lEvCode) override;
    STDMETHODIMP FreeEventParams(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) override;
    // The window gets lMsg as a hint that events are waiting. It still has to fetch them with
    // GetEvent, preferably until the queue is empty, since one message can stand for several
    // events.
    STDMETHODIMP SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) override;
    STDMETHODIMP SetNotifyFlags(LONG lNoNotifyFlags) override;
    STDMETHODIMP GetNotifyFlags(LONG* lplNoNotifyFlags) override;
    // IMediaEventSink
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;
    // IMediaSeeking (through the renderers)
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;
    // IMediaFilter
    STDMETHODIMP GetClassID(CLSID* pClassID) override;
    // tStart is the reference clock time at which stream time is zero, and stream time is clock
    // time minus tStart. With tStart 50,000,000 and the clock at 70,000,000, the stream is at
    // 20,000,000 units, or 2 seconds.
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    // Null is a valid choice and means running without a clock, so that renderers do not wait for
    // presentation times.
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    // IPersistStream: the graph's filters (by CLSID and name) and connections (by pin names), as wide
    // text, the layout of a graph file's "ActiveMovieGraph" stream.
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* pStm) override;
    STDMETHODIMP Save(IStream* pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pcbSize) override;
    // IBasicAudio (through the first filter that has it)
    STDMETHODIMP put_Volume(LONG lVolume) override;
    STDMETHODIMP get_Volume(LONG* plVolume) override;
    STDMETHODIMP put_Balance(LONG lBalance) override;
    STDMETHODIMP get_Balance(LONG* plBalance) override;

  protected:
    ~FilterGraph() override;
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;

  private:
    // The smart pointer holds a reference, which keeps a filter alive for as long as its entry is
    // in the list.
    struct Entry {
        com::ComPtr<IBaseFilter> filter;
        std::wstring name;
    };
    // The parameters are kept as raw integers and nothing is freed when an Event is destroyed.
    // Code that drops a queued event must release what the parameters own.
    struct Event {
        LONG code;
        LONG_PTR p1, p2;
    };

    bool contains(IBaseFilter* f);
    // The copies hold their own references, so a caller can go through them while filters are
    // added to or removed from filters_.
    std::vector<com::ComPtr<IBaseFilter>> snapshot();
    // Downstream filters first, so that nothing blocks in a filter that has not changed state yet.
    std::vector<com::ComPtr<IBaseFilter>> downstreamFirst();
    std::vector<com::ComPtr<IMediaSeeking>> seekers();
    // Gives its result in two parts: the name to use and, through changed, whether it differs from
    // the wanted one. AddFilter can report such a renaming as a success code.
    std::wstring uniqueName(const std::wstring& wanted, bool* changed);
    HRESULT removeFilter(IBaseFilter* f, bool disconnect);
    // Takes depth by value, like the four helpers after it, so that a nested attempt has its own
    // level and a return to the caller restores the former one.
    HRESULT connectVia(IPin* out, IPin* in, int depth);
    HRESULT renderVia(IPin* out, int depth);
    HRESULT continueFrom(IBaseFilter* f, IPin* in, int depth);
    HRESULT tryFilter(IBaseFilter* f, IPin* out, IPin* in, int depth);
    HRESULT renderOutputs(IBaseFilter* f, int depth);
    int countRenderers();
    void queueEvent(LONG code, LONG_PTR p1, LONG_PTR p2);
    // As the name of this and the next method says, lock_ is expected to be held by the caller.
    HRESULT pauseLocked();
    HRESULT runLocked(REFERENCE_TIME start);
    HRESULT stateCode(DWORD timeoutMs);
    template <class I>
    com::ComPtr<I> firstWith();

    // Recursive because filters call back into the graph from inside calls the graph makes to
    // them. A callback on the same thread can then enter again, while one from another thread
    // still waits.
    std::recursive_mutex lock_;
    std::vector<Entry> filters_;
    FILTER_STATE state_ = State_Stopped;
    com::ComPtr<IReferenceClock> clock_;
    bool clockChosen_ = false;  // SetSyncSource was called (null included): no default clock at Run
    // Clock time that corresponds to stream time zero, in units of 100 ns.
    REFERENCE_TIME start_ = 0;
    // Lets a later run go on where the stream stood: to resume at stream time 20,000,000 with the
    // clock at 100,000,000, the start time has to be 80,000,000.
    REFERENCE_TIME pausedAt_ = 0;  // stream time when paused from running
    bool abort_ = false;

    // Separate from lock_, so that a streaming thread can post an event without waiting for a
    // state change that holds the graph lock.
    std::mutex eventLock_;
    std::deque<Event> events_;
    HANDLE eventHandle_ = nullptr;
    // An integer form of a window handle; 0 means that no window is notified.
    OAHWND notifyWindow_ = 0;
    LONG notifyMessage_ = 0;
    LONG_PTR notifyData_ = 0;
    LONG notifyFlags_ = 0;
    bool defaultComplete_ = true;
    bool defaultRepaint_ = true;
    int renderersLeft_ = 0;
    bool dirty_ = false;
    std::wstring describe();
};

HRESULT createFilterGraph(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::dshow

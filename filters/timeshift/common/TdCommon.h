// Shared plumbing of the time-shift filters: graph control, status events, debug texts, registration.
#pragma once

#include <dshow.h>

#include <span>
#include <string>

#include "RingBufferTypes.h"
#include "com/server.h"
#include "dshow/base/filter.h"
#include "dshow/registration.h"
#include "win/clock.h"
#include "win/debug.h"
#include "win/sync.h"

class IKivoProp;

namespace timeshift {

// The filters' debug texts ("MpegTdFilter Run" …).
void logText(const char* text);

// The graph the filter is in, with a reference; null when in none.
kivo::com::ComPtr<IFilterGraph> graphOf(IBaseFilter* filter);
void pauseGraph(IFilterGraph* graph);
void runGraph(IFilterGraph* graph);
// SetPositions(current, absolute; stop unchanged) on the graph's IMediaSeeking; false without one.
bool seekGraph(IFilterGraph* graph, REFERENCE_TIME current);

// The reader's percent to the settings object (when there is one) and to the graph (event 2468).
void reportReadPercent(kivo::dshow::BaseFilter* filter, IKivoProp* settings, int percent);

// Releases a read blocked in the buffer (set) or lets reads wait again (reset).
void setAbort(HANDLE abortEvent);
void resetAbort(HANDLE abortEvent);

// The subtype a record format gives: 6 transport; 1, 3, 5 program stream; other MPEG-1 system.
GUID subtypeForFormat(int format, bool mpeg1ForOthers);
// The record format of the settings object, or -1 without one.
int recordFormatOf(IKivoProp* settings);

// The filter mapper's entry of one filter (name, merit, pins), written and erased with the module.
struct FilterSetup {
    CLSID clsid;
    const wchar_t* name;
    DWORD merit;
    bool pinIsOutput;  // the one registered pin: an "Output" pin or, for sinks, an "Input" pin
    const wchar_t* pinName;
};
HRESULT registerFilterSetup(const FilterSetup& setup);
HRESULT unregisterFilterSetup(const FilterSetup& setup);

// A filter's private interface object: it counts no references and lives as long as its filter.
template <class Interface>
class FilterInterface : public Interface {
  public:
    virtual ~FilterInterface() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == kivo::com::uuidOf<Interface>()) {
            *ppv = static_cast<Interface*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 0; }
    STDMETHODIMP_(ULONG) Release() override { return 0; }
};

// Finds a module's own buffer function in the named library, so that the two generations'
// same-named exports can never be mixed up in one process.
void* bufferExport(const char* libraryName, void* fallback);

}  // namespace timeshift

// The one filter mapper entry of a module's entry file.
#define TIMESHIFT_FILTER_HOOKS(setup)                                                                   \
    namespace {                                                                                         \
    HRESULT registerSetup(const ::kivo::com::ServerInfo&) {                                             \
        return ::timeshift::registerFilterSetup(setup);                                                 \
    }                                                                                                   \
    HRESULT unregisterSetup(const ::kivo::com::ServerInfo&) {                                           \
        return ::timeshift::unregisterFilterSetup(setup);                                               \
    }                                                                                                   \
    const ::kivo::com::RegistrationHook kHooks[] = {{"filter mapper", registerSetup, unregisterSetup}}; \
    }

// Graph control, status reports, registration records and the buffer lookup of the time-shift filters.
#include "TdCommon.h"

#include <dlfcn.h>

#include "EncoderChipStatus.h"
#include "IKivoProp.h"

using kivo::com::ComPtr;

namespace timeshift {

// Gives the time-shift filters helpers that keep no state: each call works on the graph, settings
// object or event handle it is passed. The graph helpers accept null and do nothing then, so a
// filter outside a graph can call them unchecked. Registration turns a FilterSetup into one record
// with one stream pin, and bufferExport looks up a buffer's entry function in a library that is
// already loaded.
void logText(const char* text) {
    std::string line = std::string(text) + "\n";
    OutputDebugStringA(line.c_str());
}

ComPtr<IFilterGraph> graphOf(IBaseFilter* filter) {
    ComPtr<IFilterGraph> graph;
    if (!filter) return graph;
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) return graph;
    // QueryFilterInfo hands out the graph with a reference added; attach takes that one over,
    // where a plain copy would leak it.
    graph.attach(info.pGraph);
    return graph;
}

void pauseGraph(IFilterGraph* graph) {
    ComPtr<IMediaControl> control;
    if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaControl, &control))) control->Pause();
}

void runGraph(IFilterGraph* graph) {
    ComPtr<IMediaControl> control;
    if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaControl, &control))) control->Run();
}

bool seekGraph(IFilterGraph* graph, REFERENCE_TIME current) {
    ComPtr<IMediaSeeking> seeking;
    if (!graph || FAILED(graph->QueryInterface(IID_IMediaSeeking, &seeking))) return false;
    LONGLONG pos = current;
    seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    // True says that the graph can seek, not that the seek worked: the result of SetPositions is
    // not looked at.
    return true;
}

void reportReadPercent(kivo::dshow::BaseFilter* filter, IKivoProp* settings, int percent) {
    if (settings) settings->setTimeShiftReadPercent(percent);
    if (filter) filter->notifyEvent(NOTIFY_TIME_SHIFT_STATUS, percent, 0);
}

void setAbort(HANDLE abortEvent) {
    if (abortEvent) SetEvent(abortEvent);
}

void resetAbort(HANDLE abortEvent) {
    if (abortEvent) ResetEvent(abortEvent);
}

GUID subtypeForFormat(int format, bool mpeg1ForOthers) {
    if (format == 6) return MEDIASUBTYPE_MPEG2_TRANSPORT;
    // With mpeg1ForOthers false, every format but 6 is a program stream; with it true, format 0 or
    // the -1 of recordFormatOf gives MPEG-1.
    if (!mpeg1ForOthers || format == 1 || format == 3 || format == 5) return MEDIASUBTYPE_MPEG2_PROGRAM;
    return MEDIASUBTYPE_MPEG1System;
}

int recordFormatOf(IKivoProp* settings) {
    if (!settings) return -1;
    EncoderChipStatus* status = settings->getEncoderChipStatus();
    return status ? status->format : -1;
}

HRESULT registerFilterSetup(const FilterSetup& setup) {
    kivo::dshow::FilterRecord record;
    record.clsid = setup.clsid;
    record.name = setup.name;
    record.merit = setup.merit;
    kivo::dshow::FilterPinRecord pin;
    pin.name = setup.pinName;
    pin.output = setup.pinIsOutput;
    pin.types.push_back({MEDIATYPE_Stream, GUID_NULL});
    record.pins.push_back(pin);
    return SUCCEEDED(kivo::dshow::storeFilterRegistration(record)) ? S_OK : SELFREG_E_CLASS;
}

HRESULT unregisterFilterSetup(const FilterSetup& setup) {
    kivo::dshow::eraseFilterRegistration(GUID_NULL, setup.clsid);
    return S_OK;
}

void* bufferExport(const char* libraryName, void* fallback) {
    // The library is a dependency of the module, so it is loaded already.
    if (void* lib = dlopen(libraryName, RTLD_NOW | RTLD_NOLOAD)) {
        void* fn = dlsym(lib, "Td_get_ISyncIo");
        // This gives back only the reference dlopen added; the module's own dependency keeps the
        // library, and so the function, in place.
        dlclose(lib);
        if (fn) return fn;
    }
    return fallback;
}

}  // namespace timeshift

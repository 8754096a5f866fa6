// The capture graph builder: the system builder's operations and the MPEG-2 stream and dump paths.
#include "CaptureGraphBuilder.h"

// Forwards capture-graph work to the system's capture graph builder and takes over two cases
// itself: rendering a whole MPEG-2 stream and writing one to a dump file. The constructor does not
// report a failed creation; the builder pointer then stays null and the forwarding methods answer
// E_UNEXPECTED. SetOutputFileName puts a dump filter in the graph and remembers it as the MPEG-2
// sink, while RenderStream builds the hardware chain and, when no renderer is given, renders video
// and audio from that sink. Both cases add to the graph the system builder holds, so
// SetFiltergraph has to come first.
CCaptureGraphBuilder::CCaptureGraphBuilder() {
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                     (void**)(&m_pCaptureBuilder));
}

CCaptureGraphBuilder::~CCaptureGraphBuilder() = default;

void CCaptureGraphBuilder::ReleaseFilters() {
    // Drops this object's references and nothing more: the filters are not removed from the graph
    // here, and the system builder and cached graph stay usable.
    m_pMultiplexer.reset();
    m_pVideoEncoder.reset();
    m_pMpeg2Sink.reset();
}

HRESULT CCaptureGraphBuilder::AllocCapFile(LPCOLESTR file, DWORDLONG size) {
    return m_pCaptureBuilder ? m_pCaptureBuilder->AllocCapFile(file, size) : E_UNEXPECTED;
}

HRESULT CCaptureGraphBuilder::ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter,
                                            REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                                            WORD stopCookie) {
    return m_pCaptureBuilder ? m_pCaptureBuilder->ControlStream(category, type, filter, start, stop,
                                                                startCookie, stopCookie)
                             : E_UNEXPECTED;
}

HRESULT CCaptureGraphBuilder::CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile, int allowEscAbort,
                                              IAMCopyCaptureFileProgress* callback) {
    return m_pCaptureBuilder ? m_pCaptureBuilder->CopyCaptureFile(oldFile, newFile, allowEscAbort, callback)
                             : E_UNEXPECTED;
}

HRESULT CCaptureGraphBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter,
                                            REFIID riid, void** out) {
    return m_pCaptureBuilder ? m_pCaptureBuilder->FindInterface(category, type, filter, riid, out)
                             : E_UNEXPECTED;
}

HRESULT CCaptureGraphBuilder::FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                                      const GUID* type, BOOL unconnected, int num, IPin** out) {
    return m_pCaptureBuilder
               ? m_pCaptureBuilder->FindPin(source, direction, category, type, unconnected, num, out)
               : E_UNEXPECTED;
}

HRESULT CCaptureGraphBuilder::GetFiltergraph(IGraphBuilder** out) {
    return m_pCaptureBuilder ? m_pCaptureBuilder->GetFiltergraph(out) : E_UNEXPECTED;
}

HRESULT CCaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
    return m_pCaptureBuilder ? m_pCaptureBuilder->SetFiltergraph(graph) : E_UNEXPECTED;
}

HRESULT CCaptureGraphBuilder::ensureGraph() {
    // The graph is fetched once and then kept, so a graph set after the first MPEG-2 call does not
    // replace the one used here.
    if (m_pFilterGraph) return S_OK;
    return GetFiltergraph(&m_pFilterGraph);
}

HRESULT CCaptureGraphBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                           IBaseFilter* compressor, IBaseFilter* renderer) {
    // A null type goes to the system builder too, since only an explicit MEDIATYPE_Stream selects
    // the MPEG-2 path.
    if (!type || *type != MEDIATYPE_Stream)
        return m_pCaptureBuilder
                   ? m_pCaptureBuilder->RenderStream(category, type, source, compressor, renderer)
                   : E_UNEXPECTED;
    HRESULT hr = ensureGraph();
    if (FAILED(hr)) return hr;
    Ptr<IBaseFilter> capture;
    // This path starts from a filter, so a source that is a pin ends with E_INVALIDARG. The
    // category and compressor arguments play no part from here on.
    if (!source || FAILED(source->QueryInterface(IID_IBaseFilter, (void**)(&capture))) || !capture)
        return E_INVALIDARG;
    hr = BuildMpeg2Chain(capture);
    // A renderer only means the work stops after the chain.
    if (renderer || FAILED(hr)) return hr;
    // The demultiplexer has to be configured before its streams are rendered. A failure in a later
    // step returns at once and leaves earlier connections in the graph.
    if (FAILED(hr = ConfigureMpeg2Demux(m_pMpeg2Sink))) return hr;
    // This call passes a video type, so it takes the forwarding branch at the top and cannot
    // recurse further; the audio call below does the same.
    if (FAILED(hr = RenderStream(nullptr, &MEDIATYPE_Video, m_pMpeg2Sink.get(), nullptr, nullptr))) return hr;
    if (FAILED(hr = RenderStream(nullptr, &MEDIATYPE_Audio, m_pMpeg2Sink.get(), nullptr, nullptr))) return hr;
    return S_OK;
}

HRESULT CCaptureGraphBuilder::SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** filter,
                                                IFileSinkFilter** sink) {
    // All four pointers are required, even for file types that are merely forwarded.
    if (!type || !file || !filter || !sink) return E_INVALIDARG;
    if (*type != MEDIASUBTYPE_Mpeg2OutputFile)
        return m_pCaptureBuilder ? m_pCaptureBuilder->SetOutputFileName(type, file, filter, sink)
                                 : E_UNEXPECTED;
    HRESULT hr = ensureGraph();
    if (FAILED(hr)) return hr;
    Ptr<IFileSinkFilter> dump;
    // The dump filter is a separately registered COM class; where it is not installed, creation
    // fails and the graph is left untouched.
    hr = CoCreateInstance(CLSID_Dump, nullptr, CLSCTX_ALL, IID_IFileSinkFilter, (void**)(&dump));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = dump->SetFileName(file, nullptr))) return hr;
    if (FAILED(hr = dump->QueryInterface(IID_IBaseFilter, (void**)(&m_pMpeg2Sink)))) return hr;
    // The sink member must name a filter that is in the graph, so it is cleared again when adding
    // fails.
    if (FAILED(hr = m_pFilterGraph->AddFilter(m_pMpeg2Sink.get(), L"Dump"))) {
        m_pMpeg2Sink.reset();
        return hr;
    }
    *filter = m_pMpeg2Sink.get();
    (*filter)->AddRef();
    *sink = dump.detach();
    // The caller now owns one reference on each result: the filter's was added beside the member's
    // own, and the sink's was taken over from the local pointer.
    return S_OK;
}

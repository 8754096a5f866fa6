// The player's capture graph builder: the system builder, plus an MPEG-2 path for boards that deliver or
// encode MPEG-2 in hardware (capture, encoder and multiplexer into a demultiplexer or a dump file).
#pragma once

#include "TunelyCommon.h"
#include "dshow/demux.h"
#include "dshow/kstuner.h"

// The MPEG-2 output file type of SetOutputFileName.
// {7DC2C665-4033-4CAF-9273-F7D797FB245C}
inline constexpr GUID MEDIASUBTYPE_Mpeg2OutputFile = {
    0x7DC2C665, 0x4033, 0x4CAF, {0x92, 0x73, 0xF7, 0xD7, 0x97, 0xFB, 0x24, 0x5C}};
// {36A5F770-FE4C-11CE-A8ED-00AA002FEAB5}
inline constexpr GUID CLSID_Dump = {
    0x36A5F770, 0xFE4C, 0x11CE, {0xA8, 0xED, 0x00, 0xAA, 0x00, 0x2F, 0xEA, 0xB5}};

// Offers the system capture graph builder's operations and adds a route for MPEG-2 program data
// made in hardware. It wraps the system builder instead of deriving from it, so calls it does not
// handle are passed on with their arguments unchanged. The MPEG-2 route is entered through
// RenderStream with MEDIATYPE_Stream or SetOutputFileName with the MPEG-2 file type; the filters
// it works with are held as members until ReleaseFilters. Set the filter graph before using either
// entry, because the graph is looked up on first need and then cached.
class CCaptureGraphBuilder {
  public:
    template <class T>
    using Ptr = kivo::com::ComPtr<T>;

    CCaptureGraphBuilder();
    virtual ~CCaptureGraphBuilder();
    CCaptureGraphBuilder(const CCaptureGraphBuilder&) = delete;
    CCaptureGraphBuilder& operator=(const CCaptureGraphBuilder&) = delete;

    // The system builder's nine operations, in its slot order.
    virtual HRESULT AllocCapFile(LPCOLESTR file, DWORDLONG size);
    virtual HRESULT ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter,
                                  REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                                  WORD stopCookie);
    virtual HRESULT CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile, int allowEscAbort,
                                    IAMCopyCaptureFileProgress* callback);
    virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                                  void** out);
    virtual HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                            BOOL unconnected, int num, IPin** out);
    // Hands out the system builder's graph; the MPEG-2 methods get their cached copy through this
    // same call.
    virtual HRESULT GetFiltergraph(IGraphBuilder** out);
    // With MEDIATYPE_Stream the source must be a filter. A non-null renderer is then not connected
    // by this method; it just ends the work once the chain is built, as when recording to a dump
    // file.
    virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                 IBaseFilter* compressor, IBaseFilter* renderer);
    virtual HRESULT SetFiltergraph(IGraphBuilder* graph);
    // For the MPEG-2 file type, success returns one reference on the filter and one on its file
    // sink, both for the caller to release.
    virtual HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** filter,
                                      IFileSinkFilter** sink);

    // Call this when the graph is torn down or rebuilt, so that no encoder, multiplexer or sink of
    // the old chain is kept alive from here.
    void ReleaseFilters();

    // The MPEG-2 chain (also reachable for tests).
    BOOL HasMajorType(Ptr<IPin> pin, const GUID& major);
    BOOL IsVideoPin(Ptr<IPin> pin) { return HasMajorType(pin, MEDIATYPE_Video); }
    BOOL IsAudioPin(Ptr<IPin> pin) { return HasMajorType(pin, MEDIATYPE_Audio); }
    BOOL IsMpeg2Pin(Ptr<IPin> pin);
    HRESULT GetPinMedium(Ptr<IPin> pin, REGPINMEDIUM* medium);
    HRESULT FindMpeg2Pin(Ptr<IBaseFilter> filter, Ptr<IPin>* out);
    HRESULT FindVideoPin(Ptr<IBaseFilter> filter, Ptr<IPin>* out);
    HRESULT FindAudioPin(Ptr<IBaseFilter> filter, Ptr<IPin>* out);
    HRESULT FindVideoPinByMedium(Ptr<IBaseFilter> filter, const REGPINMEDIUM& medium, PIN_DIRECTION direction,
                                 Ptr<IPin>* out);
    HRESULT GetEncoderEnumerator(Ptr<IEnumMoniker>* out);
    HRESULT GetMultiplexerEnumerator(Ptr<IEnumMoniker>* out);
    HRESULT GetMatchingFilters(Ptr<IPin> pin, const REGPINMEDIUM& medium, Ptr<IEnumMoniker>* out);
    HRESULT FindFilterByMedium(Ptr<IEnumMoniker> monikers, REGPINMEDIUM medium, Ptr<IBaseFilter>* out);
    HRESULT ConnectFilterToFilter(Ptr<IBaseFilter> upstream, Ptr<IBaseFilter> downstream);
    HRESULT ConnectPinToFilter(Ptr<IPin> pin, Ptr<IBaseFilter> filter);
    HRESULT ConnectMultiplexer(Ptr<IBaseFilter> encoder, Ptr<IEnumMoniker> monikers);
    HRESULT ConnectEncoderOutput(Ptr<IBaseFilter> encoder, const REGPINMEDIUM& medium);
    HRESULT AddVideoEncoderFromCategory(Ptr<IPin> pin, Ptr<IEnumMoniker> monikers);
    HRESULT AddVideoEncoderByMedium(Ptr<IPin> pin, const REGPINMEDIUM& medium, Ptr<IEnumMoniker> monikers);
    HRESULT AddVideoEncoder(Ptr<IPin> pin);
    HRESULT AddAudioEncoder(Ptr<IPin> pin, Ptr<IBaseFilter> downstream);
    HRESULT BuildMpeg2Chain(Ptr<IBaseFilter> capture);
    HRESULT CreateMpegVideoPin(Ptr<IMpeg2Demultiplexer> demux);
    HRESULT CreateMpegAudioPin(Ptr<IMpeg2Demultiplexer> demux);
    HRESULT ConfigureMpeg2Demux(Ptr<IBaseFilter> demux);

    // These three getters return borrowed pointers without adding a reference. They are null while
    // no such filter is held and must not be used after ReleaseFilters unless the caller took its
    // own reference.
    IBaseFilter* GetMpeg2Sink() const { return m_pMpeg2Sink.get(); }
    IBaseFilter* GetVideoEncoder() const { return m_pVideoEncoder.get(); }
    IBaseFilter* GetMultiplexer() const { return m_pMultiplexer.get(); }

    // The fixed formats of the demultiplexer's two pins.
    static void MakeMpegVideoType(CMediaType* mt);
    static void MakeMpegAudioType(CMediaType* mt);

  private:
    // Fills the cached graph pointer on first use and returns S_OK straight away afterwards.
    HRESULT ensureGraph();
    HRESULT tryAudioEncoders(Ptr<IPin> pin, Ptr<IBaseFilter> downstream, Ptr<IEnumMoniker> monikers,
                             bool byMedium, const REGPINMEDIUM& medium);

    Ptr<IBaseFilter> m_pMultiplexer;
    Ptr<IBaseFilter> m_pVideoEncoder;
    // Either the dump filter from SetOutputFileName or the demultiplexer that RenderStream
    // configures and renders from.
    Ptr<IBaseFilter> m_pMpeg2Sink;
    // Null when the system builder could not be created, which is why the forwarding methods test
    // it first.
    Ptr<ICaptureGraphBuilder2> m_pCaptureBuilder;
    Ptr<IGraphBuilder> m_pFilterGraph;
    // MPEG-2 systems numbers video streams from 0xE0 and audio streams from 0xC0, so these
    // defaults name the first stream of each kind.
    DWORD m_videoStreamId = 0xE0;
    DWORD m_audioStreamId = 0xC0;
};

// The graph object: opening the capture device, the listening graph, routing, tuning, volume, signal
// strength, transport and teardown.
#include "Movie.h"

#include <cstring>

#include "FilterHelpers.h"
#include "TunelyApp.h"

using kivo::com::ComPtr;

namespace {

// Builds and controls the DirectShow graph that plays the radio, from the capture device's moniker
// to teardown. OpenCaptureDevice binds the filters, fills the graph and finds the tuner and TV
// audio interfaces; BuildPreviewGraph then renders the audio, and Run, Pause and Stop drive it.
// Tuning goes through a tuner property set, where SetTunerMode has to come before SetFrequency
// because it reads the capabilities that pick the tuning flag. CloseMovie and the destructor stop
// the graph, release what the object holds and close the signal reader.
template <class Block>
bool tunerRequest(IUnknown* tuner, bool set, ULONG property, Block* block, ULONG instanceSize) {
    if (!tuner || !block) return false;
    IKsPropertySet* props = nullptr;
    if (FAILED(tuner->QueryInterface(IID_IKsPropertySet, (void**)(&props))) || !props) return false;
    HRESULT hr;
    // The instance data is the part of the block right behind its KSPROPERTY header, so one
    // structure serves as both instance and property data.
    auto* instance = reinterpret_cast<BYTE*>(block) + sizeof(KSPROPERTY);
    if (set) {
        hr = props->Set(PROPSETID_TUNER, property, instance, instanceSize, block, sizeof(Block));
    } else {
        DWORD returned = 0;
        hr = props->Get(PROPSETID_TUNER, property, instance, instanceSize, block, sizeof(Block), &returned);
    }
    props->Release();
    return SUCCEEDED(hr);
}

}  // namespace

bool SetTunerFrequency(IUnknown* tuner, ULONG hz, ULONG tuningFlags) {
    KSPROPERTY_TUNER_FREQUENCY_S f{};
    f.Frequency = hz;
    f.TuningFlags = tuningFlags;
    return tunerRequest(tuner, true, KSPROPERTY_TUNER_FREQUENCY, &f, sizeof f - sizeof(KSPROPERTY));
}

// The mode is an input: the block is cleared and set to FM radio before the call, so the tuner
// answers for that mode.
bool GetTunerModeCaps(IUnknown* tuner, KSPROPERTY_TUNER_MODE_CAPS_S* caps) {
    if (!caps) return false;
    std::memset(caps, 0, sizeof *caps);
    caps->Mode = KSPROPERTY_TUNER_MODE_FM_RADIO;
    return tunerRequest(tuner, false, KSPROPERTY_TUNER_MODE_CAPS, caps, sizeof *caps - sizeof(KSPROPERTY));
}

// Passes the block on as it is, so the caller clears it first, as GetSignalStrength does.
bool GetTunerStatus(IUnknown* tuner, KSPROPERTY_TUNER_STATUS_S* status) {
    return tunerRequest(tuner, false, KSPROPERTY_TUNER_STATUS, status, 16);
}

CMovie::CMovie() : m_dwFmBandMin(76000000), m_dwFmBandMax(108000000), m_dwFmBandStep(50000) {
    // With zeroed capabilities the strategy does not match the driver-tunes value, so SetFrequency
    // tunes exactly until SetTunerMode has filled them in.
    std::memset(&m_TunerModeCaps, 0, sizeof m_TunerModeCaps);
    std::memset(m_wszVideoName, 0, sizeof m_wszVideoName);
    std::memset(&m_wfxCapture, 0, sizeof m_wfxCapture);
    TracePrint(J_MOVIE, L"CMovie OBJECT created");
}

CMovie::~CMovie() {
    TracePrint(J_MOVIE, L"CMovie OBJECT deleted");
    Stop();
    DeleteContext();
    // The signal reader and its USB interface go with the object, also when no CloseMovie came first.
    closeSignalReader();
}

// Does nothing without a reader and nulls the pointer afterwards, so CloseMovie followed by the
// destructor closes it once.
void CMovie::closeSignalReader() {
    if (!m_pI2cSignal) return;
    m_pI2cSignal->Close();
    delete m_pI2cSignal;
    m_pI2cSignal = nullptr;
}

// Asks for interleaved media first and for plain video when that does not give S_OK, so devices of
// either kind are served. The caller owns the interface it gets and must release it.
template <class T>
HRESULT CMovie::findOnCapturePin(const GUID* category, T** out) {
    if (!m_pBuilder) return E_FAIL;
    HRESULT hr = m_pBuilder->FindInterface(category, &MEDIATYPE_Interleaved, m_pVidCap,
                                           kivo::com::uuidOf<T>(), (void**)(out));
    if (hr != S_OK)
        hr = m_pBuilder->FindInterface(category, &MEDIATYPE_Video, m_pVidCap, kivo::com::uuidOf<T>(),
                                       (void**)(out));
    return hr;
}

bool CMovie::OpenCaptureDevice(IMoniker* video, IMoniker* audio, bool bIsEm2800) {
    if (!video) return false;
    m_pmVideo = video;
    m_pmVideo->AddRef();
    // The audio moniker is borrowed, with no AddRef here, and DeleteContext merely nulls it, so
    // the caller must keep it alive; the video moniker holds its own reference.
    m_pmAudio = audio;
    // The result need not be tested: a failed setup deletes the builder, and the tuner search
    // below then returns E_FAIL.
    InitCaptureFilters();
    IAMTVTuner* tuner = nullptr;
    if (findOnCapturePin(&PIN_CATEGORY_CAPTURE, &tuner) != S_OK || !tuner) {
        if (tuner) tuner->Release();
        return false;
    }
    m_pTvTuner = tuner;
    bool result = findOnCapturePin(&PIN_CATEGORY_CAPTURE, &m_pTvAudio) == S_OK && m_pTvAudio;
    // These devices read their signal level through the separate reader. An existing one is closed
    // and opened again, and a reader that is missing or won't open makes the whole call fail.
    if (bIsEm2800 && result) {
        if (!m_pI2cSignal)
            m_pI2cSignal = MakeFmSignalReader();
        else
            m_pI2cSignal->Close();
        if (!m_pI2cSignal) {
            AfxMessageBox(IDS_COMPONENT_MISSING);
            result = false;
        } else {
            CTunelyApp* app = GetTunelyApp();
            result = m_pI2cSignal->Open(app ? app->GetDeviceInfo().name : L"");
        }
    }
    return result;
}

// Builds the parts in the order they depend on each other: filters, graph, builder with its graph,
// then the interface searches and the crossbar. The steps that end in DeleteContext are fatal; the
// later searches merely report or leave a null pointer.
bool CMovie::InitCaptureFilters() {
    m_pBuilder = new CCaptureGraphBuilder();
    std::wstring name;
    if (ReadMonikerString(m_pmVideo, L"FriendlyName", &name)) CopyWide(m_wszVideoName, 120, name.c_str());
    HRESULT hr = m_pmVideo->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(&m_pVidCap));
    if (FAILED(hr) || !m_pVidCap) {
        ReportError(L"Error %x: Cannot create video capture filter", hr);
        DeleteContext();
        return false;
    }
    // A failed audio filter is not fatal here, but BuildPreviewGraph later refuses to run when an
    // audio moniker has no filter.
    if (m_pmAudio && FAILED(m_pmAudio->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(&m_pAudCap))))
        m_pAudCap = nullptr;
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                          IID_IGraphBuilder, (void**)(&m_pGraphBuilder));
    if (FAILED(hr)) {
        ReportError(L"Cannot instantiate filtergraph", hr);
        DeleteContext();
        return false;
    }
    if (FAILED(m_pGraphBuilder->QueryInterface(IID_IBasicAudio, (void**)(&m_pBAudio)))) {
        DeleteContext();
        return false;
    }
    if (FAILED(hr = m_pBuilder->SetFiltergraph(m_pGraphBuilder))) {
        ReportError(L"Cannot give graph to builder", hr);
        DeleteContext();
        return false;
    }
    if (FAILED(hr = m_pGraphBuilder->AddFilter(m_pVidCap, m_wszVideoName))) {
        ReportError(L"Error %x: Cannot add vidcap to filtergraph", hr);
        DeleteContext();
        return false;
    }
    if (m_pAudCap && FAILED(hr = m_pGraphBuilder->AddFilter(m_pAudCap, L"Audio Cap"))) {
        ReportError(L"Error %x: Cannot add Audio to filtergraph", hr);
        DeleteContext();
        return false;
    }
    // The first search upstream of the capture pin brings the crossbar, tuner and TV audio in.
    findOnCapturePin(&PIN_CATEGORY_CAPTURE, &m_pVidComp);
    // Just a probe: a missing preview interface is reported, and one that is found is released at
    // once.
    IAMStreamConfig* preview = nullptr;
    if (findOnCapturePin(&PIN_CATEGORY_PREVIEW, &preview) != S_OK)
        ReportError(L"Error %x: Cannot find VCapture:IAMStreamConfig", E_FAIL);
    if (preview) preview->Release();
    m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pVidCap, IID_IAMVfwCaptureDialogs,
                              (void**)(&m_pCapDlg));
    // Without a separate audio filter, the video filter is searched for the audio stream.
    if (m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_pAudCap ? m_pAudCap : m_pVidCap,
                                  IID_IAMStreamConfig, (void**)(&m_pAudConfig)) != S_OK)
        ReportError(L"Cannot find ACapture:IAMStreamConfig", E_FAIL);
    if (m_pAudConfig) {
        AM_MEDIA_TYPE* mt = nullptr;
        if (m_pAudConfig->GetFormat(&mt) == S_OK && mt) {
            if (mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat && mt->cbFormat >= 16) {
                std::memset(&m_wfxCapture, 0, sizeof m_wfxCapture);
                // Copies at most the 18 bytes of WAVEFORMATEX. A 16-byte format lacks the last
                // field, which stays 0 from the memset; a 40-byte extensible one is cut to its
                // first 18.
                std::memcpy(&m_wfxCapture, mt->pbFormat, std::min<size_t>(18, mt->cbFormat));
                // Lets BuildPreviewGraph go on for a device that has no separate audio filter.
                m_bNoAudioFormat = false;
            }
        }
        if (mt) DeleteMediaType(mt);
    }
    // The route list is built on the first analog video input and on the inputs after it, until one builds.
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(m_pVidCap->EnumPins(&pins)) && pins) {
        bool fromHere = false;
        ComPtr<IPin> pin;
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            PIN_DIRECTION d;
            if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_INPUT) continue;
            // Once the analog video input is met the flag stays set, so later input pins are tried
            // whatever their category.
            if (!fromHere) {
                ComPtr<IKsPropertySet> ks;
                GUID category = GUID_NULL;
                DWORD returned = 0;
                if (SUCCEEDED(pin->QueryInterface(IID_IKsPropertySet, (void**)(&ks))) && ks &&
                    SUCCEEDED(ks->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                                      sizeof category, &returned)))
                    fromHere = category == PIN_CATEGORY_ANALOGVIDEOIN;
                if (!fromHere) continue;
            }
            HRESULT built = E_FAIL;
            // Frees the attempt made on the previous pin before trying the next.
            delete m_pCrossbar;
            m_pCrossbar = new CCrossbar(pin.get(), &built);
            if (SUCCEEDED(built)) break;
        }
    }
    return true;
}

// Graph events go to the application's main window as WM_MOVIE_NOTIFY messages; with no event
// interface or main window nothing is registered.
void CMovie::setNotifyWindow() {
    CWinApp* app = AfxGetApp();
    if (m_pMediaEvent && app && app->m_pMainWnd)
        m_pMediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(app->m_pMainWnd->m_hWnd), WM_MOVIE_NOTIFY, 0);
}

// Needs a successful OpenCaptureDevice. A separate audio device is rendered from its audio output
// pin, otherwise the builder renders the audio stream of the video filter. A missing event
// interface does not fail the call.
bool CMovie::BuildPreviewGraph(HWND window) {
    m_hNotifyWnd = window;
    if (!m_pVidCap) return false;
    if (!m_pAudCap && m_bNoAudioFormat) return false;
    HRESULT hr;
    if (m_pmAudio) {
        if (!m_pAudCap) return false;
        ComPtr<IPin> pin;
        if (!FindAudioOutputPin(m_pAudCap, &pin)) return false;
        hr = m_pGraphBuilder->Render(pin.get());
    } else {
        hr = m_pBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_pVidCap, nullptr, nullptr);
    }
    if (FAILED(hr)) return false;
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IMediaEventEx, (void**)(&m_pMediaEvent))))
        setNotifyWindow();
    return true;
}

bool CMovie::RouteCrossbar(int index) {
    return m_pCrossbar && SUCCEEDED(m_pCrossbar->Routing(index));
}

bool CMovie::SetTunerMode(AMTunerModeType mode) {
    if (!m_pTvTuner) return false;
    HRESULT hr = m_pTvTuner->put_Mode(mode);
    // Read after the mode is set, since SetFrequency relies on the strategy found here; the return
    // value reflects the mode change alone.
    GetTunerModeCaps(m_pTvTuner, &m_TunerModeCaps);
    return SUCCEEDED(hr);
}

// Searches for the tuner again and releases that reference, leaving m_pTvTuner untouched. The type
// is set on tuner input 0.
bool CMovie::SetTunerInputType(TunerInputType input) {
    if (!m_pBuilder) return false;
    IAMTVTuner* tuner = nullptr;
    if (findOnCapturePin(&PIN_CATEGORY_CAPTURE, &tuner) != S_OK || !tuner) {
        if (tuner) tuner->Release();
        return false;
    }
    HRESULT hr = tuner->put_InputType(0, input);
    tuner->Release();
    return SUCCEEDED(hr);
}

// Types 0 and 1 are TV from antenna and cable, and 2 is FM radio; these need route 0 and then the
// tuner mode. The type is remembered whatever the result.
bool CMovie::SetInputType(int type) {
    // A device without a crossbar has nothing to route: its tuner is still set.
    const bool routed = type >= 0 && type <= 2 && (!m_pCrossbar || RouteCrossbar(0));
    bool result = true;
    switch (type) {
        case 0:
        case 1:
            result = routed && SetTunerMode(AMTUNER_MODE_TV);
            if (result) SetTunerInputType(type == 0 ? TunerInputAntenna : TunerInputCable);
            break;
        case 2:
            result = routed && SetTunerMode(AMTUNER_MODE_FM_RADIO);
            break;
        case 3:
        case 4:
            // Type 3 takes route 1 and type 4 route 2; the tuner is left alone and the routing
            // result does not change the return value.
            RouteCrossbar(type - 2);
            break;
        default:
            break;
    }
    m_nInputType = type;
    return result;
}

// Takes hertz. A tuner whose driver does the tuning gets the fine flag, others the exact one.
bool CMovie::SetFrequency(DWORD hz) {
    if (!m_pTvTuner) return false;
    const ULONG flags = m_TunerModeCaps.Strategy == KS_TUNER_STRATEGY_DRIVER_TUNES ? KS_TUNER_TUNING_FINE
                                                                                   : KS_TUNER_TUNING_EXACT;
    return SetTunerFrequency(m_pTvTuner, hz, flags);
}

// The lock lets one reading run at a time. The pointer must not be null, because the level is set
// to 0 before anything is read.
bool CMovie::GetSignalStrength(DWORD* level) {
    std::lock_guard<std::mutex> lock(m_signalLock);
    *level = 0;
    bool result = false;
    if (m_pI2cSignal) {
        result = m_pI2cSignal->readSignalStrength(level);
    } else if (m_pTvTuner) {
        KSPROPERTY_TUNER_STATUS_S status{};
        result = GetTunerStatus(m_pTvTuner, &status);
        // A busy tuner has not settled yet, so its strength is reported as 0.
        if (result) *level = status.Busy ? 0 : status.SignalStrength;
    }
    TracePrint(J_TVTUNER_V, L"SignalStrength = %3d", static_cast<int>(*level));
    return result;
}

bool CMovie::SetVolume(int volume) {
    if (!m_pBAudio) return false;
    // The unit is a hundredth of a decibel, from -3000 up to 0: volume 50 gives -1500 and 100
    // gives 0. Volume 0 jumps to -10000, which DirectShow treats as silence.
    const long attenuation = volume == 0 ? -10000 : volume * 3000 / 100 - 3000;
    return SUCCEEDED(m_pBAudio->put_Volume(attenuation));
}

namespace {

// Fetches the control interface for a single call and lets ComPtr release it. A null graph gives
// false, so the transport methods can be called before opening and after closing.
template <class F>
bool withControl(IGraphBuilder* graph, F f) {
    if (!graph) return false;
    ComPtr<IMediaControl> control;
    if (FAILED(graph->QueryInterface(IID_IMediaControl, (void**)(&control))) || !control) return false;
    return f(control.get());
}

}  // namespace

bool CMovie::Run() {
    return withControl(m_pGraphBuilder, [](IMediaControl* c) {
        if (SUCCEEDED(c->Run())) return true;
        // Some filters may already have started when Run fails, so the graph is brought back to
        // stopped.
        c->Stop();
        return false;
    });
}

bool CMovie::Pause() {
    return withControl(m_pGraphBuilder, [](IMediaControl* c) {
        if (SUCCEEDED(c->Pause())) return true;
        c->Stop();
        return false;
    });
}

bool CMovie::Stop() {
    return withControl(m_pGraphBuilder, [this](IMediaControl* c) {
        // Rewinds before stopping, so that the next run starts from the beginning.
        if (m_pMediaSeeking) {
            LONGLONG zero = 0;
            m_pMediaSeeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning);
        }
        return SUCCEEDED(c->Stop());
    });
}

// Returns -1 without a graph or when the query fails, otherwise 0 for stopped, 1 for paused and 2
// for running. The zero time-out means it does not wait for a state change to finish.
int CMovie::GetState() {
    int state = -1;
    withControl(m_pGraphBuilder, [&](IMediaControl* c) {
        OAFILTERSTATE s = -1;
        if (SUCCEEDED(c->GetState(0, &s))) state = static_cast<int>(s);
        return true;
    });
    return state;
}

// The caller's variable is written only on success, here and in GetTVAudioMode.
bool CMovie::GetAvailableTVAudioModes(long* modes) {
    LONG m = 0;
    if (!m_pTvAudio || !modes || FAILED(m_pTvAudio->GetAvailableTVAudioModes(&m))) return false;
    *modes = m;
    return true;
}

bool CMovie::GetTVAudioMode(long* mode) {
    LONG m = 0;
    if (!m_pTvAudio || !mode || FAILED(m_pTvAudio->get_TVAudioMode(&m))) return false;
    *mode = m;
    return true;
}

bool CMovie::SetTVAudioMode(long mode) {
    return m_pTvAudio && SUCCEEDED(m_pTvAudio->put_TVAudioMode(mode));
}

// Walks from the filter's outputs to the end of the chain and removes the filters on the way back;
// the given filter itself stays in the graph.
void CMovie::RemoveDownstream(IBaseFilter* filter) {
    if (!filter || !m_pGraphBuilder) return;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> to;
        if (FAILED(pin->ConnectedTo(&to)) || !to) continue;
        PIN_INFO info{};
        if (FAILED(to->QueryPinInfo(&info))) return;
        // A peer that is an input means this pin is an output. Other connections lead upstream and
        // are skipped, which keeps the recursion from going back.
        if (info.dir == PINDIR_INPUT) {
            // Goes deeper before disconnecting, because the filters further down are found through
            // the connections that are still in place.
            RemoveDownstream(info.pFilter);
            m_pGraphBuilder->Disconnect(to.get());
            m_pGraphBuilder->Disconnect(pin.get());
            m_pGraphBuilder->RemoveFilter(info.pFilter);
        }
        // QueryPinInfo adds a reference to the filter it returns, so it has to be released here.
        if (info.pFilter) info.pFilter->Release();
    }
}

void CMovie::DestoryGraph() {
    TracePrint(J_MOVIE, L"CMovie::DestoryGraph()");
    // Notification ends first, so the graph sends no more messages to the window while it is taken
    // apart.
    if (m_pMediaEvent) m_pMediaEvent->SetNotifyWindow(0, 0, 0);
    TraceRelease(m_pMediaEvent, L"m_pMediaEvent");
    // Has to run before m_pTvTuner is released, since the tuner filter is reached through that
    // interface.
    if (m_pTvTuner && m_pGraphBuilder) {
        ComPtr<IBaseFilter> tunerFilter;
        if (SUCCEEDED(m_pTvTuner->QueryInterface(IID_IBaseFilter, (void**)(&tunerFilter)))) {
            RemoveDownstream(tunerFilter.get());
            m_pGraphBuilder->RemoveFilter(tunerFilter.get());
        }
    }
    TraceRelease(m_pBAudio, L"m_pBAudio");
    TraceRelease(m_pTvTuner, L"m_pTvTuner");
    TraceRelease(m_pTvAudio, L"m_pTvAudio");
    TraceRelease(m_pSmartTee, L"m_pSmartTee");
    TraceRelease(m_pAudioConvert, L"m_pAudioConvert");
    // With the tuner's chain gone, this clears what the capture filters still feed; a null filter
    // is simply skipped. The video filter itself is kept until DeleteContext.
    RemoveDownstream(m_pVidCap);
    RemoveDownstream(m_pAudCap);
    TraceRelease(m_pAudCap, L"m_pAudCap");
    if (m_pBuilder) m_pBuilder->ReleaseFilters();
    TracePrint(J_MOVIE, L"CMovie::DestoryGraph() END");
}

// Shared by CloseMovie, the destructor and the failed steps of InitCaptureFilters, so it must cope
// with a partly built object and with being called twice.
void CMovie::DeleteContext() {
    TracePrint(J_MOVIE, L"CMovie::DeleteContext()");
    DestoryGraph();
    // Deleted after DestoryGraph, which still calls the builder to release its filters.
    delete m_pBuilder;
    m_pBuilder = nullptr;
    TraceRelease(m_pMediaSeeking, L"m_pMediaSeeking");
    TraceRelease(m_pMediaEvent, L"m_pMediaEvent");
    TraceRelease(m_pVidCap, L"m_pVidCap");
    TraceRelease(m_pAudCap, L"m_pAudCap");
    TraceRelease(m_pVidComp, L"m_pVidComp");
    TraceRelease(m_pCapDlg, L"m_pCapDlg");
    TraceRelease(m_pAudConfig, L"m_pAudConfig");
    TraceRelease(m_pSmartTee, L"m_pSmartTee");
    TraceRelease(m_pAudioConvert, L"m_pAudioConvert");
    TraceRelease(m_pFileWriter, L"m_pFileWriter");
    TraceRelease(m_paudMux, L"m_paudMux");
    TraceRelease(m_pmVideo, L"m_pmVideo");
    delete m_pCrossbar;
    m_pCrossbar = nullptr;
    if (m_pGraphBuilder) {
        // The graph holds its filters: empty it so that none outlives it.
        ComPtr<IEnumFilters> filters;
        // The filters are collected first and removed afterwards, because removing one changes the
        // graph and puts the enumerator out of step.
        std::vector<ComPtr<IBaseFilter>> all;
        if (SUCCEEDED(m_pGraphBuilder->EnumFilters(&filters)) && filters) {
            ComPtr<IBaseFilter> f;
            while (filters->Next(1, &f, nullptr) == S_OK) all.push_back(f);
        }
        for (auto& f : all) m_pGraphBuilder->RemoveFilter(f.get());
    }
    // Released after the loop above, which still needs the graph to remove its filters.
    TraceRelease(m_pGraphBuilder, L"m_pGraphBuilder");
    m_pmAudio = nullptr;
    TracePrint(J_MOVIE, L"CMovie::DeleteContext() END");
}

// Follows the destructor's sequence. The result is true even when there was no graph to stop, so
// it can be called without a prior open.
bool CMovie::CloseMovie() {
    TracePrint(J_MOVIE, L"Close Movie");
    Stop();
    DeleteContext();
    closeSignalReader();
    return true;
}

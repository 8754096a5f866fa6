// The player's graph object: the capture device, the listening, recording and playback graphs, tuning,
// volume, signal strength, transport and teardown.
#pragma once

#include <mutex>
#include <string>

#include "CaptureGraphBuilder.h"
#include "Crossbar.h"
#include "FmSignalReader.h"
#include "TunelyCommon.h"
#include "codecs/WmProfiles.h"
#include "dshow/kstuner.h"

// The tuner's PROPSETID_TUNER requests; false for a null tuner or a failing query or call.
bool SetTunerFrequency(IUnknown* tuner, ULONG hz, ULONG tuningFlags);
bool GetTunerModeCaps(IUnknown* tuner, KSPROPERTY_TUNER_MODE_CAPS_S* caps);
bool GetTunerStatus(IUnknown* tuner, KSPROPERTY_TUNER_STATUS_S* status);

// Holds raw COM pointers as members, where null means that the part does not exist in the present
// graph. Playback and recording share the same graph, seeking and event members, so an object
// serves one graph at a time.
class CMovie {
  public:
    CMovie();
    ~CMovie();
    // A copy would carry the same raw interface pointers without references of its own, so copying
    // is ruled out.
    CMovie(const CMovie&) = delete;
    CMovie& operator=(const CMovie&) = delete;

    // Listening.
    bool OpenCaptureDevice(IMoniker* video, IMoniker* audio, bool bIsEm2800);
    bool InitCaptureFilters();
    bool BuildPreviewGraph(HWND window);
    bool SetInputType(int type);
    bool SetFrequency(DWORD hz);
    bool GetSignalStrength(DWORD* level);
    bool SetVolume(int volume);
    bool Run();
    bool Pause();
    bool Stop();
    int GetState();
    bool GetAvailableTVAudioModes(long* modes);
    bool GetTVAudioMode(long* mode);
    bool SetTVAudioMode(long mode);
    void RemoveDownstream(IBaseFilter* filter);
    void DestoryGraph();
    void DeleteContext();
    bool CloseMovie();

    // Recording.
    bool BuildCaptureGraph(HWND window, std::wstring strRecordPath, const WCHAR* strFilterName,
                           AM_MEDIA_TYPE* Type, AM_MEDIA_TYPE* mtDev, bool bIsWma, int nProfileId);
    // Static, so the profiles can be listed without a graph. The dwIndex of a listed entry is the
    // number that LoadProfile and the nProfileId of BuildCaptureGraph expect.
    static bool ListProfiles(WmaProfileList* list);
    static HRESULT LoadProfile(DWORD index, kivo::codecs::IWMProfile** out);

    // Playback.
    bool OpenFile(const WCHAR* path);
    bool GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2, long timeoutMs);
    // Must follow each successful GetEvent, with the values it returned, because the parameters
    // may own strings or interfaces.
    bool FreeEventParams(long code, LONG_PTR p1, LONG_PTR p2);
    // Times here count units of 100 nanoseconds, so 10,000,000 is one second.
    bool SetPosition(REFERENCE_TIME* position);
    bool GetPositions(REFERENCE_TIME* current, REFERENCE_TIME* stop);

    KSPROPERTY_TUNER_MODE_CAPS_S m_TunerModeCaps;
    // OpenFile reads this and does not set it, so it must hold the window beforehand;
    // BuildCaptureGraph overwrites it with its own argument.
    HWND m_hNotifyWnd = nullptr;
    WCHAR m_wszVideoName[120];
    // OpenFile creates the graph itself, while BuildCaptureGraph returns false unless one is
    // already here.
    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaSeeking* m_pMediaSeeking = nullptr;
    IMediaEventEx* m_pMediaEvent = nullptr;
    // Created from CLSID_InfTee: its first output feeds the recording and its second the listening
    // branch.
    IBaseFilter* m_pSmartTee = nullptr;
    // The audio compressor in a WAV recording, but the ASF writer, which encodes and writes the
    // file, in a WMA one.
    IBaseFilter* m_pAudioConvert = nullptr;
    IBaseFilter* m_paudMux = nullptr;
    IBaseFilter* m_pFileWriter = nullptr;
    IBasicAudio* m_pBAudio = nullptr;
    CCaptureGraphBuilder* m_pBuilder = nullptr;
    IBaseFilter* m_pVidCap = nullptr;
    IBaseFilter* m_pAudCap = nullptr;
    IAMTVAudio* m_pTvAudio = nullptr;
    IAMTVTuner* m_pTvTuner = nullptr;
    IMoniker* m_pmVideo = nullptr;
    IMoniker* m_pmAudio = nullptr;
    IAMVideoCompression* m_pVidComp = nullptr;
    IAMVfwCaptureDialogs* m_pCapDlg = nullptr;
    IAMStreamConfig* m_pAudConfig = nullptr;
    bool m_bNoAudioFormat = true;
    CCrossbar* m_pCrossbar = nullptr;
    WAVEFORMATEX m_wfxCapture;
    int m_nInputType = 0;
    DWORD m_dwFmBandMin, m_dwFmBandMax, m_dwFmBandStep;
    std::wstring m_strRecordPath;
    FmSignalReader* m_pI2cSignal = nullptr;

  private:
    bool RouteCrossbar(int index);
    bool SetTunerMode(AMTunerModeType mode);
    bool SetTunerInputType(TunerInputType input);
    template <class T>
    HRESULT findOnCapturePin(const GUID* category, T** out);
    void setNotifyWindow();
    void closeSignalReader();

    // Readings come from the search thread and the display timer at once.
    std::mutex m_signalLock;
};

// Fixtures of the media-control and seeking tests: graphs whose control and seeking calls are logged and
// scripted, a logging device, a settings object and a run state, and the virtual clock's sleeps.
#pragma once

#include <dshow.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "IGlobalStatus.h"
#include "SettingString.h"
#include "dshow/base/filter.h"
#include "kivotest/FakeKivoProp.h"
#include "kivotest/RecordingHwControl.h"

namespace playtest {

using kivo::com::ComPtr;

// One ordered record of graph, filter and device calls, each with its tick count.
class CallLog {
  public:
    void add(const std::string& call);
    // The calls in order, with "sleep N" between two calls that are N ms apart.
    std::vector<std::string> withSleeps();
    size_t size();
    void clear();

  private:
    std::mutex lock_;
    std::vector<std::pair<std::string, DWORD>> calls_;
};

// IMediaControl of one graph: logs "<name> Run" etc. and answers the scripted result (S_OK unless set).
class LoggedMediaControl final : public kivo::com::UnknownImpl<IMediaControl> {
  public:
    LoggedMediaControl(CallLog* log, std::string name) : log_(log), name_(std::move(name)) {}
    std::map<std::string, HRESULT> answers;
    STDMETHODIMP Run() override { return call("Run"); }
    STDMETHODIMP Pause() override { return call("Pause"); }
    STDMETHODIMP Stop() override { return call("Stop"); }
    STDMETHODIMP GetState(LONG, OAFILTERSTATE* s) override;
    STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

  private:
    HRESULT call(const char* op);
    CallLog* log_;
    std::string name_;
};

// IMediaSeeking of a graph: logs "graph seek <ms>" and answers the scripted current and stop positions.
class LoggedSeeking final : public kivo::com::UnknownImpl<IMediaSeeking> {
  public:
    LoggedSeeking(CallLog* log, std::string name) : log_(log), name_(std::move(name)) {}
    REFERENCE_TIME current = 0, stop = 0, earliest = 0, latest = 0;
    HRESULT positionsAnswer = S_OK, availableAnswer = S_OK;
    STDMETHODIMP GetCapabilities(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetPositions(LONGLONG* cur, DWORD curFlags, LONGLONG* stop, DWORD stopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* cur, LONGLONG* stop) override;
    STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

  private:
    CallLog* log_;
    std::string name_;
};

// A real filter graph whose IMediaControl (and, when given, IMediaSeeking) calls are the logged ones;
// everything else is the real graph's.
class TestGraph final : public kivo::com::UnknownImpl<IGraphBuilder> {
  public:
    TestGraph(CallLog* log, const std::string& name, bool withSeeking);
    ComPtr<IGraphBuilder> inner;
    ComPtr<LoggedMediaControl> control;
    ComPtr<LoggedSeeking> seeking;
    // The real graph's sync source (null when none).
    ComPtr<IReferenceClock> syncSource();

    STDMETHODIMP AddFilter(IBaseFilter* f, LPCWSTR n) override { return inner->AddFilter(f, n); }
    STDMETHODIMP RemoveFilter(IBaseFilter* f) override { return inner->RemoveFilter(f); }
    STDMETHODIMP EnumFilters(IEnumFilters** e) override { return inner->EnumFilters(e); }
    STDMETHODIMP FindFilterByName(LPCWSTR n, IBaseFilter** f) override {
        return inner->FindFilterByName(n, f);
    }
    STDMETHODIMP ConnectDirect(IPin* o, IPin* i, const AM_MEDIA_TYPE* mt) override {
        return inner->ConnectDirect(o, i, mt);
    }
    STDMETHODIMP Reconnect(IPin* p) override { return inner->Reconnect(p); }
    STDMETHODIMP Disconnect(IPin* p) override { return inner->Disconnect(p); }
    STDMETHODIMP SetDefaultSyncSource() override;
    STDMETHODIMP Connect(IPin* o, IPin* i) override { return inner->Connect(o, i); }
    STDMETHODIMP Render(IPin* p) override { return inner->Render(p); }
    STDMETHODIMP RenderFile(LPCWSTR f, LPCWSTR p) override { return inner->RenderFile(f, p); }
    STDMETHODIMP AddSourceFilter(LPCWSTR f, LPCWSTR n, IBaseFilter** o) override {
        return inner->AddSourceFilter(f, n, o);
    }
    STDMETHODIMP SetLogFile(DWORD_PTR h) override { return inner->SetLogFile(h); }
    STDMETHODIMP Abort() override { return inner->Abort(); }
    STDMETHODIMP ShouldOperationContinue() override { return inner->ShouldOperationContinue(); }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;

  private:
    CallLog* log_;
    std::string name_;
};

// A filter without pins that logs "<name> Run" when run alone, answers the scripted result, and can
// answer the audio renderer's or a clock's interfaces.
class LoggedFilter final : public kivo::dshow::BaseFilter {
  public:
    LoggedFilter(CallLog* log, std::string name, bool isClock = false, bool isAudio = false);
    HRESULT runAnswer = S_OK;
    int pinCount() override { return 0; }
    kivo::dshow::BasePin* pin(int) override { return nullptr; }
    STDMETHODIMP Run(REFERENCE_TIME t) override;

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;

  private:
    CallLog* log_;
    std::string name_;
    bool isAudio_;
    ComPtr<IReferenceClock> clock_;
};

// The recording device with its TV-sound, MTS and picture calls also in the shared log.
class LoggingHw final : public kivo::test::RecordingHwControl {
  public:
    explicit LoggingHw(CallLog* log) : log_(log) {}
    ComPtr<IBaseFilter> capture;
    DVBT_PID_Data* service = nullptr;
    void resetMtsAfterTune() override;
    void refreshTvAudio() override;
    void resetMts() override;
    void reapplyVideoSettings() override;
    IBaseFilter* getCaptureFilter() override;
    DVBT_PID_Data* getDvbtChannelInfo(int channel) override;

  private:
    CallLog* log_;
};

// Settings with the board's id, the video bit-rate code, the encoder record and the store's hardware
// settings; start marks logged.
class PlayProp final : public kivo::test::FakeKivoProp {
  public:
    explicit PlayProp(CallLog* log);
    int id = 800;
    SettingString rates{nullptr, 400};
    EncoderChipStatus record{};
    ISetting* usbSpeed = nullptr;
    int getHardwareId() override { return id; }
    ISettingData* getVideoBitRateSetting(int) override { return &rates; }
    void setBitRate(int code);
    ISetting* getUsbSpeedSetting() override { return usbSpeed; }
    void setTimeShiftPosition(int first, int, int) override;
    IHardwareProp* getHardwareProp() override;
    int lastStartMark = 0;

  private:
    CallLog* log_;
};

// The run state with what the media controls read and write.
class PlayStatus final : public IGlobalStatus {
  public:
    bool recording = false, previewing = true, running = false, paused = false;
    int sourceKind = 0, graphType = GRAPH_KIND_CX_ENCODE;
    int clearedRunState = 0;
    bool isGraphBuilt() override { return true; }
    bool isGraphRunning() override { return running; }
    bool hasRecordGraph() override { return recording; }
    bool hasTimeShiftGraph() override { return sourceKind != 0; }
    bool hasPreviewGraph() override { return previewing; }
    bool isRecording() override { return recording; }
    bool isPlayingFile() override { return false; }
    bool isPreviewing() override { return previewing; }
    bool isTvOutput() override { return false; }
    int computeGraphType() override { return graphType; }
    bool isTimeShiftActive() override { return sourceKind != 0; }
    bool needsStreamFile() override { return false; }
    bool isTimeShiftEnabled() override { return sourceKind != 0; }
    void setDevicePresent(bool) override {}
    bool isPaused() override { return paused; }
    bool setPlayFileMode() override { return false; }
    void clearRunMode() override {}
    bool setPreviewMode() override { return false; }
    bool setPreviewRecordModeKeepGraph() override { return false; }
    bool setPreviewModeKeepGraph() override { return false; }
    bool setRecordOnlyMode() override { return false; }
    bool setPreviewRecordMode() override { return false; }
    void setGraphRunning() override {
        running = true;
        paused = false;
    }
    void clearRunState() override {
        running = paused = false;
        ++clearedRunState;
    }
    void setPaused(bool p) override { paused = p; }
    void clearGraphBuilt() override {}
    void setGraphBuiltTimeShiftPreview() override {}
    void setGraphBuiltPreviewRecord() override {}
    void setGraphBuiltRecordOnly() override {}
    void setGraphBuiltPreviewOnly() override {}
    void setUiState(int, int) override {}
    void setVideoWindowActive(int) override {}
    int isVideoWindowActive() override { return 0; }
    void setCaptureOutputTypes(int, int b) override { sourceKind = b; }
    int getCaptureOutputTypeB() override { return sourceKind; }
    int getCaptureOutputTypeA() override { return sourceKind; }
    int getGraphType() override { return graphType; }
    bool isRawDataDemuxGraph() override { return graphType == GRAPH_KIND_CX_DEMUX_RAW; }
    bool getUnusedFlag() override { return false; }
};

// Runs `op` on a thread of its own while the virtual clock stands still, lets each expected sleep pass
// exactly, then any further sleep at once; the sleeps show in the log as "sleep N".
bool runWithSleeps(CallLog& log, const std::vector<int>& sleepsMs, const std::function<bool()>& op);

}  // namespace playtest

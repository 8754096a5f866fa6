// The engine's owner of the filter graph pair of one run: starts, stops and switches through the
// device strategies, graph events, housekeeping, space checks, the video window and still images.
#pragma once

#include <dshow.h>

#include <memory>

#include "DsControlBase.h"
#include "MyDebug.h"
#include "com/comptr.h"

class DsWindowWrap;
class IDsHwCtl_Imp;
class ISourceCtl;
struct StillImageRecord;

class DsControl : public DsControlBase {
  public:
    DsControl(IKivoProp* prop, ISoundCardCtl* soundCard, IHwControlBase* hw, IGlobalStatus* status,
              IStreamFilterList* filterList);
    ~DsControl() override;

    HANDLE getNotifyEvent() override;
    void getGraphEvent(int* code, int* value) override;
    bool checkRecordLimits(int& pauseBufferLow, int& systemSpaceLow) override;
    bool onPeriodic() override;
    bool markLivePosition() override;
    void togglePause() override;
    int seekStream(int position) override;
    void getStillImage(kivo::vcl::TBitmap* target, char** fileName) override;
    void videoWindowOption(int value) override;
    void setVideoWindow(CmdParamRecord* record) override;
    int getCurrentWriteTime(int* milliseconds) override;
    int getCurrentReadTime(int* milliseconds) override;
    bool resetTimeShift() override;
    void drawOnVideo(kivo::vcl::TGraphic* picture) override;
    bool startRadio(int* err) override;
    bool startPreview(CmdParamRecord* param, int* err) override;
    bool startRecord(int* err) override;
    bool startPreviewRecord(CmdParamRecord* param, int* err) override;
    bool applySource() override;
    bool applyChannel() override;
    bool playFile(CmdParamRecord* param, int value) override;
    bool restartPreviewRecord(CmdParamRecord* param, int* err) override;
    bool restartPreview(CmdParamRecord* param, int* err) override;
    bool playFileWithDevice(int value) override;
    bool stop(bool keepGraph) override;
    void startRecordOnPreview() override;
    void stopRecordOnPreview() override;

  protected:
    // For tests that look into one run.
    IGraphBuilder* mainGraph() const { return graph_.get(); }
    IGraphBuilder* sinkGraph() const { return sinkGraph_.get(); }
    DsWindowWrap* videoWindow() const { return videoWindow_.get(); }
    bool isGrabberReady() const { return grabberReady_; }
    int periodicCount() const { return periodicCount_; }
    // The run mode that an input switch works around.
    int sourceRunMode();
    // The free-space guards of a start: err 47 when the folder cannot be made, 12 without room.
    bool checkTimeShiftSpace(int* err);
    bool checkRecordSpace(int* err);
    // Hooks the sample grabber of the main graph (after every start that shows video).
    void hookSampleGrabber();

  private:
    template <class Operation>
    bool runHwrules(CmdParamRecord* param, Operation operation);
    template <class Operation>
    void runSrcselect(Operation operation);
    // A start that shows video: the hwrules operation, then the video window on success.
    template <class Operation>
    bool startShowing(CmdParamRecord* param, Operation operation);
    bool builtAndRunning();
    int videoSource();
    int currentChannel();

    void startVideoWindow(CmdParamRecord* param);
    void restartVideo(int milliseconds);
    void teardownGraphs();
    bool readGraphEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2);

    bool checkWin9xBufferLimit();

    // Still images.
    void unhookSampleGrabber();
    void composeSnapshotName(StillImageRecord* record, kivo::vcl::TBitmap* target);
    bool grabFromSampleGrabber(StillImageRecord* record);
    bool grabFromRenderer(StillImageRecord* record);

    kivo::com::ComPtr<IGraphBuilder> graph_;
    kivo::com::ComPtr<IGraphBuilder> sinkGraph_;
    kivo::com::ComPtr<IMediaEvent> events_;
    std::unique_ptr<DsWindowWrap> videoWindow_;
    HANDLE m_hGraphNotifyEvent = nullptr;  // owned by the graph
    MyDebug dbg_;
    bool grabberReady_ = false;
    DWORD rotCookie_ = 0;
    DWORD sinkRotCookie_ = 0;
    int periodicCount_ = 0;
};

// The graph controller of one run: construction of the graph pair, graph events, the device and input
// strategies' sequences, the video window after a start, and the teardown.
#include "DsControl.h"

#include "DsWindowWrap.h"
#include "EngineCodes.h"
#include "EngineRecords.h"
#include "FileTools.h"
#include "Graphkit.h"
#include "IChannelProp.h"
#include "IDsHwCtl_Imp.h"
#include "IGlobalStatus.h"
#include "IKivoProp.h"
#include "IKivoSeeking.h"
#include "IMyMediaControl.h"
#include "ISourceCtl.h"
#include "IVideoProp.h"
#include "StillImage.h"
#include "TimeDelayFilterWrap.h"
#include "TunerCom.h"
#include "win/clock.h"

// Broken invariants of the controller stop the process in every build.
#undef NDEBUG
#include <cassert>

using kivo::com::ComPtr;

namespace {

// The function name in the message is fixed, so this helper suits only checks made in
// readGraphEvent.
[[noreturn]] void controllerAssertFailed(const char* expression, int line) {
    __assert_fail(expression, "DsControl", static_cast<unsigned>(line), "DsControl::readGraphEvent");
}

// All server kinds, as the engine asks for its graphs.
constexpr DWORD CLSCTX_ALL_SERVERS = 0x17;

// A failed creation is not reported: the pointer comes back empty and the caller has to test it.
// COM must already be initialised on the calling thread.
ComPtr<IGraphBuilder> newFilterGraph() {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL_SERVERS, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.getAddressOf()));
    return graph;
}

}  // namespace

DsControl::DsControl(IKivoProp* prop, ISoundCardCtl* soundCard, IHwControlBase* hw, IGlobalStatus* status,
                     IStreamFilterList* filterList)
    : DsControlBase(prop, soundCard, hw, status, filterList), dbg_(__FILE__, "ShowGraphEditRot") {
    clearGrabFormat();
    graph_ = newFilterGraph();
    sinkGraph_ = newFilterGraph();
    // The cookies stay 0 unless a graph is registered here, and the destructor relies on that to
    // know what to remove.
    if (dbg_.isSwitchOn()) {
        // A graph editor can attach to both graphs.
        if (graph_) addGraphToRot(graph_.get(), &rotCookie_);
        if (sinkGraph_) addGraphToRot(sinkGraph_.get(), &sinkRotCookie_);
    }
    // With the default handling cancelled, repaint requests arrive in the event queue instead of
    // being served by the graph manager; getGraphEvent drops them in its default branch.
    if (graph_ &&
        SUCCEEDED(graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events_.getAddressOf()))))
        events_->CancelDefaultHandling(EC_REPAINT);
    // Fetches the handle right away, because readGraphEvent stops the process when there is an
    // event interface but no handle.
    getNotifyEvent();
}

DsControl::~DsControl() {
    // A sample still armed from a timed-out request must find no buffer to write into: unhook the
    // callback and free the buffer under the callback's own lock before anything else.
    unhookSampleGrabber();
    grabframe::release();
    // Stopping has to come before teardownGraphs, which deletes the media control.
    if (builtAndRunning() && mediaCtl_ != nullptr) mediaCtl_->stop();
    teardownGraphs();
    // The event handle belongs to the graph, so it is forgotten here and not closed.
    m_hGraphNotifyEvent = nullptr;
    events_.reset();
    // What was registered goes, even if the switch changed meanwhile.
    if (rotCookie_ != 0) removeGraphFromRot(rotCookie_);
    if (sinkRotCookie_ != 0) removeGraphFromRot(sinkRotCookie_);
    // The graphs go last: the teardown and the steps above still work with raw pointers to them.
    graph_.reset();
    sinkGraph_.reset();
}

// The handle is asked for once and then kept; after a failed attempt the next call tries again.
// The graph owns it, so callers may wait on it but must not close it.
HANDLE DsControl::getNotifyEvent() {
    if (!events_) {
        m_hGraphNotifyEvent = nullptr;
        return nullptr;
    }
    if (m_hGraphNotifyEvent == nullptr) {
        OAEVENT handle = 0;
        if (SUCCEEDED(events_->GetEventHandle(&handle)))
            m_hGraphNotifyEvent = reinterpret_cast<HANDLE>(handle);
    }
    return m_hGraphNotifyEvent;
}

// Takes at most one event from the queue. The timeout of 0 makes GetEvent return at once, so false
// also means that nothing was waiting. The parameters are freed before returning, so a caller may
// use them only as plain numbers, not as strings or pointers.
bool DsControl::readGraphEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2) {
    if (!events_) return false;
    if (m_hGraphNotifyEvent == nullptr) controllerAssertFailed("m_hGraphNotifyEvent != NULL", __LINE__);
    *code = 0;
    *param1 = 0;
    *param2 = 0;
    if (FAILED(events_->GetEvent(code, param1, param2, 0))) return false;
    // Only what a successful GetEvent handed out is freed; a failed free is logged, not fatal.
    const HRESULT hrTmp = events_->FreeEventParams(*code, *param1, *param2);
    if (FAILED(hrTmp)) dbg_.print("FreeEventParams failed 0x%lx\n", static_cast<unsigned long>(hrTmp));
    return true;
}

// Translates one graph event into the engine's notification codes. With no event, or one that has
// no translation, both outputs keep their old values, so the caller must set them beforehand. An
// untranslated event is consumed all the same.
void DsControl::getGraphEvent(int* code, int* value) {
    LONG event = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (!readGraphEvent(&event, &p1, &p2)) return;
    int mapped = 0;
    switch (event) {
        case EC_COMPLETE:
            mapped = NOTIFY_GRAPH_COMPLETE;
            break;
        case EC_USERABORT:
            status_->setVideoWindowActive(0);
            mapped = NOTIFY_GRAPH_ABORTED;
            break;
        case EC_ERRORABORT:
            status_->setVideoWindowActive(0);
            // The first parameter of EC_ERRORABORT is the HRESULT of the failure. The cast cuts it
            // to 32 bits, so a sign-extended value in a 64-bit LONG_PTR still compares equal.
            mapped = static_cast<HRESULT>(p1) == HRESULT_FROM_WIN32(ERROR_DISK_FULL) ? GRAPH_EVENT_DISK_FULL
                                                                                     : NOTIFY_DEVICE_ERROR;
            break;
        case EC_DEVICE_LOST:
            if (p2 != 0) return;  // the device came back: the device-change command says so
            mapped = GRAPH_EVENT_DEVICE_LOST;
            break;
        case EC_WINDOW_DESTROYED:
            status_->setVideoWindowActive(0);
            mapped = NOTIFY_WINDOW_DESTROYED;
            break;
        // The one event that also fills value; its code is passed on unchanged.
        case NOTIFY_TIME_SHIFT_STATUS:
            if (value != nullptr) *value = static_cast<int>(p1);
            mapped = NOTIFY_TIME_SHIFT_STATUS;
            break;
        default:
            return;
    }
    if (code != nullptr) *code = mapped;
}

// Gate for the calls that need a live graph. A missing status object counts as not running.
bool DsControl::builtAndRunning() {
    return status_ != nullptr && status_->isGraphBuilt() && status_->isGraphRunning();
}

// Falls back to the TV source when the video properties or their source setting are missing.
int DsControl::videoSource() {
    IVideoProp* video = tunerCom_getVideoProp();
    ISettingData* source = video != nullptr ? video->getVideoSourceSetting() : nullptr;
    return source != nullptr ? source->getSelectedKey() : VIDEO_SOURCE_TV;
}

int DsControl::currentChannel() {
    IChannelProp* channels = tunerCom_getChannelProp(-1);
    return channels != nullptr ? channels->getCurrentChannel() : 0;
}

template <class Operation>
bool DsControl::runHwrules(CmdParamRecord* param, Operation operation) {
    // Each operation runs between its own init and close, and the close also follows when no
    // strategy was found or the operation failed. mediaCtl_ goes in by address, so a media control
    // set there outlives the operation and serves pause, stop and restartVideo.
    alg_initHwrules(graph_.get(), sinkGraph_.get(), &mediaCtl_, hw_, prop_, status_, soundCard_, filterList_,
                    param);
    IDsHwCtl_Imp* strategy = alg_IDsHwCtl_Imp();
    const bool ok = strategy != nullptr && operation(strategy);
    alg_closeHwrules();
    return ok;
}

template <class Operation>
bool DsControl::startShowing(CmdParamRecord* param, Operation operation) {
    // The window of an earlier start ends before the new graph is built: its end hides the renderer
    // window and takes it from the viewer, which would undo the owner the new build gives it.
    if (param != nullptr) videoWindow_.reset();
    // With a param the old window is already gone at this point, so a failed start leaves
    // videoWindow_ empty; the methods that use it test for that. With a null param the existing
    // window is kept and startVideoWindow does nothing.
    if (!runHwrules(param, operation)) return false;
    startVideoWindow(param);
    return true;
}

template <class Operation>
void DsControl::runSrcselect(Operation operation) {
    // Same bracket as in runHwrules, for switching the input of graphs that already exist: the
    // source controller is used only between init and close.
    srcDll_initSourceCtl(graph_.get(), sinkGraph_.get(), hw_, prop_, soundCard_);
    if (ISourceCtl* source = srcDll_getSourceCtl()) operation(source);
    srcDll_closeSourceCtl();
}

void DsControl::togglePause() {
    if (!builtAndRunning() || mediaCtl_ == nullptr) return;
    if (status_->isPaused())
        mediaCtl_->resume();
    else
        mediaCtl_->pause();
}

// Returns 0 when nothing runs, so a caller cannot tell that case from a result of 0.
int DsControl::seekStream(int position) {
    if (!builtAndRunning()) return 0;
    return McDll_DsSeeking_seekingPos(graph_.get(), sinkGraph_.get(), position, status_->hasTimeShiftGraph(),
                                      status_->isTvOutput());
}

void DsControl::videoWindowOption(int value) {
    if (builtAndRunning() && videoWindow_) videoWindow_->setOption(value);
}

void DsControl::setVideoWindow(CmdParamRecord* record) {
    if (builtAndRunning() && videoWindow_ && record != nullptr) videoWindow_->placeVideoWindow(record);
}

int DsControl::getCurrentWriteTime(int* milliseconds) {
    if (!builtAndRunning()) return 0;
    return McDll_DsSeeking_getCurrentWrTime(graph_.get(), sinkGraph_.get(), milliseconds);
}

int DsControl::getCurrentReadTime(int* milliseconds) {
    if (!builtAndRunning()) return 0;
    return McDll_DsSeeking_getCurrentRdTime(graph_.get(), sinkGraph_.get(), milliseconds);
}

// Reports true also when nothing runs or the graph has no time-shift filter, since there is then
// nothing to move to the live position.
bool DsControl::resetTimeShift() {
    if (!builtAndRunning()) return true;
    int kind = 0;
    if (IBaseFilter* filter = findTimeShiftFilter(graph_.get(), &kind))
        TimeDelayFilterWrap(filter, prop_).jumpToLive(1);
    return true;
}

// Needs only a video window, not a running graph, unlike videoWindowOption and setVideoWindow.
void DsControl::drawOnVideo(kivo::vcl::TGraphic* picture) {
    if (videoWindow_) videoWindow_->drawGraphic(picture);
}

bool DsControl::startRadio(int* err) {
    const int channel = currentChannel();
    return runHwrules(nullptr, [&](IDsHwCtl_Imp* s) { return s->startRadio(channel, err); });
}

bool DsControl::startPreview(CmdParamRecord* param, int* err) {
    // Space matters only when the preview writes a stream file. A refusal returns before
    // startShowing drops the current window.
    if (status_->needsStreamFile() && !checkTimeShiftSpace(err)) return false;
    return startShowing(
        param, [&](IDsHwCtl_Imp* s) { return s->startPreview(videoSource(), currentChannel(), err); });
}

bool DsControl::startRecord(int* err) {
    if (!checkRecordSpace(err)) return false;
    // The null param marks a start without picture, so no video window is made or replaced.
    return runHwrules(nullptr,
                      [&](IDsHwCtl_Imp* s) { return s->startRecord(videoSource(), currentChannel(), err); });
}

bool DsControl::startPreviewRecord(CmdParamRecord* param, int* err) {
    if (!checkRecordSpace(err)) return false;
    return startShowing(
        param, [&](IDsHwCtl_Imp* s) { return s->startPreviewRecord(videoSource(), currentChannel(), err); });
}

bool DsControl::restartPreviewRecord(CmdParamRecord* param, int* err) {
    if (!checkRecordSpace(err)) return false;
    return startShowing(param, [&](IDsHwCtl_Imp* s) {
        return s->restartPreviewRecord(videoSource(), currentChannel(), err);
    });
}

bool DsControl::restartPreview(CmdParamRecord* param, int* err) {
    if (status_->needsStreamFile() && !checkTimeShiftSpace(err)) return false;
    return startShowing(
        param, [&](IDsHwCtl_Imp* s) { return s->restartPreview(videoSource(), currentChannel(), err); });
}

bool DsControl::playFile(CmdParamRecord* param, int value) {
    return startShowing(param, [&](IDsHwCtl_Imp* s) { return s->playFile(value); });
}

bool DsControl::playFileWithDevice(int value) {
    return runHwrules(nullptr, [&](IDsHwCtl_Imp* s) { return s->playFileWithDevice(value); });
}

// The strategy's result is ignored and stop reports true in any case. The window object stays
// until the next start with a param or the teardown.
bool DsControl::stop(bool keepGraph) {
    runHwrules(nullptr, [&](IDsHwCtl_Imp* s) { return s->stop(keepGraph); });
    return true;
}

void DsControl::startRecordOnPreview() {
    runHwrules(nullptr, [](IDsHwCtl_Imp* s) { return s->startRecordOnPreview(); });
    // Runs whether or not the strategy succeeded, and holds the calling thread for at least 800
    // ms.
    restartVideo(800);
}

void DsControl::stopRecordOnPreview() {
    runHwrules(nullptr, [](IDsHwCtl_Imp* s) { return s->stopRecordOnPreview(); });
    restartVideo(800);
}

// The output type is looked at only for a running graph; without one the mode is idle whatever the
// type says. A type of 20, for example, gives SRCMODE_TD_PULL_SRC, and types not listed count as
// plain running.
int DsControl::sourceRunMode() {
    if (!builtAndRunning()) return SRCMODE_IDLE;
    switch (status_->getCaptureOutputTypeB()) {
        case 5:
            return SRCMODE_TD_DELAY5;
        case 10:
            return SRCMODE_TD_PUSH_SRC;
        case 3:
            return SRCMODE_TD_DELAY3;
        case 20:
            return SRCMODE_TD_PULL_SRC;
        default:
            return SRCMODE_RUNNING;
    }
}

bool DsControl::applySource() {
    // Read before the source controller opens, so the switch works from the state the graph had
    // when the call came in. A missing sync setting counts as 0.
    const int mode = sourceRunMode();
    ISetting* sync = prop_ != nullptr ? prop_->getSyncSourceChangeSetting() : nullptr;
    const int syncFlag = sync != nullptr ? sync->getValue() : 0;
    runSrcselect([&](ISourceCtl* s) { s->switchSource(videoSource(), currentChannel(), mode, syncFlag); });
    periodicCount_ = 0;
    return true;
}

bool DsControl::applyChannel() {
    runSrcselect([&](ISourceCtl* s) { s->switchChannel(videoSource(), currentChannel()); });
    return true;
}

void DsControl::startVideoWindow(CmdParamRecord* param) {
    if (param == nullptr) return;
    periodicCount_ = 0;
    // startShowing has already emptied videoWindow_. Without that, this assignment would end the
    // old window only after the new one was constructed.
    videoWindow_ = std::make_unique<DsWindowWrap>(graph_.get(), reinterpret_cast<HWND>(param->videoWindow));
    videoWindow_->placeVideoWindow(param);
    videoWindow_->findRendererWindow();
    int key = -1;
    videoWindow_->reportColorKey(&key);
    // Each start that shows video hooks the grabber anew, since the strategy has just worked on
    // the graph; the destructor undoes it.
    hookSampleGrabber();
}

// Runs the graph, holds it paused for the given time and then resumes it. Sleep blocks the calling
// thread, so that thread reads no graph events meanwhile.
void DsControl::restartVideo(int milliseconds) {
    periodicCount_ = 0;
    if (mediaCtl_ != nullptr) {
        mediaCtl_->runAgain();
        mediaCtl_->pause();
        Sleep(static_cast<DWORD>(milliseconds));
        mediaCtl_->resume();
    }
    status_->setVideoWindowActive(1);
    if (videoWindow_) {
        // The window object is kept across the restart, so it has to look up the renderer's window
        // again in the changed graph.
        videoWindow_->findRendererWindow();
        int key = -1;
        videoWindow_->reportColorKey(&key);
    }
}

// The filters are removed while the window object and the media control still exist, then those
// two go. Clearing the built flag makes builtAndRunning false, which closes the gate for later
// calls. The graphs themselves stay; the destructor releases them.
void DsControl::teardownGraphs() {
    Graphkit__removeAllFilter(graph_.get(), sinkGraph_.get(), hw_, prop_, status_);
    videoWindow_.reset();
    McDll_deleteMediaCtl(&mediaCtl_);
    if (status_ != nullptr) status_->clearGraphBuilt();
}

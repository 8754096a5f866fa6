// The frame of the input switches: run-mode dispatch and the graph and time-shift helpers.
#include "FileTools.h"
#include "IHwControlBase.h"
#include "ISoundCardCtl.h"
#include "TimeDelayFilterWrap.h"
#include "VSrc.h"

// Sends a switch request to the family's method for the run mode, and gives the strategies their
// shared tools. An unknown mode returns false with nothing called. The graph helpers ask for
// IMediaControl, make one call and release it; with a null graph or no such interface they do
// nothing. The time-shift helpers look for their filter in the main graph at each call and do
// nothing if there is none.
bool VSrc_Base::switchSource(int source, int channel, int runMode, int option) {
    // Without a device nothing is switched and nothing is called.
    if (hw_ == nullptr) return false;
    switch (runMode) {
        case SRCMODE_RUNNING:
            return switchRunning(source, channel);
        case SRCMODE_IDLE:
            return switchIdle(source, channel);
        case SRCMODE_TD_PUSH_SRC:
            return switchPushSourceTimeShift(source, channel, option);
        case SRCMODE_TD_PULL_SRC:
            return switchPullSourceTimeShift(source, channel, option);
        case SRCMODE_TD_DELAY5:
            return switchDelay5TimeShift(source, channel, option);
        case SRCMODE_TD_DELAY3:
            return switchDelay3TimeShift(source, channel, option);
        default:
            return false;
    }
}

bool VSrc_Base::switchChannel(int source, int channel) {
    if (hw_ == nullptr) return false;
    return switchChannelPaused(source, channel);
}

void VSrc_Base::pauseTimeShift(int doPause) {
    int kind = 0;
    IBaseFilter* filter = graph_ != nullptr ? findTimeShiftFilter(graph_, &kind) : nullptr;
    // doPause is passed on as it came, so a family that hands over its option unchecked also sends
    // values other than 1.
    if (filter != nullptr) TimeDelayFilterWrap(filter, prop_).pauseGraph(doPause);
}

void VSrc_Base::jumpTimeShiftToLive(int doIt) {
    int kind = 0;
    IBaseFilter* filter = graph_ != nullptr ? findTimeShiftFilter(graph_, &kind) : nullptr;
    if (filter != nullptr) TimeDelayFilterWrap(filter, prop_).jumpToLive(doIt);
}

namespace {
template <class Call>
void withMediaControl(IGraphBuilder* graph, Call call) {
    if (graph == nullptr) return;
    IMediaControl* control = nullptr;
    if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) ||
        control == nullptr)
        return;
    // The reference is held only for this call, so the callback must not keep the pointer.
    call(control);
    control->Release();
}
}  // namespace

void VSrc_Base::pauseMainGraph() {
    // The HRESULT is dropped, and a graph may still be changing state when Pause or Run returns; a
    // strategy that needs a settled graph has to wait itself.
    withMediaControl(graph_, [](IMediaControl* c) { c->Pause(); });
}
void VSrc_Base::stopMainGraph() {
    withMediaControl(graph_, [](IMediaControl* c) { c->Stop(); });
}
void VSrc_Base::runMainGraph() {
    withMediaControl(graph_, [](IMediaControl* c) { c->Run(); });
}
void VSrc_Base::stopSinkGraph() {
    withMediaControl(sinkGraph_, [](IMediaControl* c) { c->Stop(); });
}
void VSrc_Base::runSinkGraph() {
    withMediaControl(sinkGraph_, [](IMediaControl* c) { c->Run(); });
}

VSrc_Base::SoundBracket::SoundBracket(ISoundCardCtl* card) : card_(card) {
    if (card_ == nullptr) return;
    // Must come before setMute: read afterwards it would save true, and the card would stay silent
    // after the switch.
    saved_ = card_->getMute();
    card_->setMute(true);
}

VSrc_Base::SoundBracket::~SoundBracket() {
    if (card_ != nullptr) card_->setMute(saved_);
}

void VSrc_Base::pictureChips() {
    // No null check is needed on this path, since switchSource and switchChannel have already
    // turned a missing device away.
    hw_->applyGrSetting();
    hw_->apply3DSetting();
}

void VSrc_Base::tvAudioRefresh() {
    hw_->setTvAudioMode(-1);
}

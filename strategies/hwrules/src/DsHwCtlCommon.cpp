// The steps shared by the families: builds wrapped in a media control, the splitter, stop and the
// time-shift sink switch.
#include <win/clock.h>
#include <win/msgbox.h>

#include "DsHwCtl.h"
#include "EncoderChipStatus.h"
#include "Encode_Out_Setting.h"
#include "FileTools.h"
#include "Graphkit.h"
#include "IGlobalStatus.h"
#include "IHwControlBase.h"
#include "IKivoProp.h"
#include "IMyMediaControl.h"
#include "ISoundCardCtl.h"
#include "IStreamFilterList.h"
#include "TimeDelayFilterWrap.h"

// Supplies the steps that the families chain into starts, restarts and stops. At the centre is
// buildAndWrap: it picks a splitter, builds the graph, prepares the tuner, puts a media control
// into the shared slot and records the new state. runMediaCtl runs whatever the slot holds, so it
// belongs after a successful build. The two mute guards undo their mute at scope exit, so a
// sequence may return early.
void DsHwCtl_Common::SoundBracket::open(bool muteNow) {
    // A second open is ignored; otherwise saved_ would take the muted state and close could not
    // restore the first one.
    if (card_ == nullptr || open_) return;
    saved_ = card_->getMute();
    if (muteNow) card_->setMute(true);
    open_ = true;
}

void DsHwCtl_Common::SoundBracket::close() {
    if (!open_) return;
    open_ = false;
    card_->setMute(saved_);
}

void DsHwCtl_Common::DeviceMute::on() {
    hw_->setAudioMute(1);
    muted_ = true;
}

void DsHwCtl_Common::DeviceMute::off() {
    if (!muted_) return;
    muted_ = false;
    hw_->setAudioMute(0);
}

bool DsHwCtl_Common::runMediaCtl() {
    return mediaCtl_ != nullptr && *mediaCtl_ != nullptr && (*mediaCtl_)->run();
}

bool DsHwCtl_Common::formatStep(int is625Lines, int standard) {
    return hw_->applyVideoFormat(is625Lines, standard);
}
void DsHwCtl_Common::encoderStep() {
    hw_->setEncoderFormat(graphKind);
}
void DsHwCtl_Common::pictureChips() {
    hw_->applyGrSetting();
    hw_->apply3DSetting();
}
void DsHwCtl_Common::tvAudioRefresh() {
    hw_->setTvAudioMode(-1);
}

int DsHwCtl_Common::selectAndDetect(int source, int waitMs, int* is625Lines, int* locked, int* standard) {
    int selected = hw_->selectVideoSource(source);
    // The wait lies between select and detect, so that detection looks at the new input only after
    // it has had waitMs to settle.
    if (waitMs > 0) Sleep(static_cast<DWORD>(waitMs));
    hw_->detectVideoSignal(source, is625Lines, locked, standard);
    hw_->refreshVideoDecoder();
    // Reports only the selection; whether a signal was found is told through the three pointers.
    return selected;
}

ISplitterFilterNode* DsHwCtl_Common::chooseSplitter() {
    if (filterList_ == nullptr) return nullptr;
    // The kind outranks the record: this one gets the program stream splitter even when there is
    // no record.
    if (graphKind == GRAPH_KIND_CX_DEMUX_RAW) return filterList_->getProgramStreamSplitter();
    EncoderChipStatus* rec = prop_ != nullptr ? prop_->getEncoderChipStatus() : nullptr;
    // A missing record becomes -1 and ends in the default, so the graph is built with a null
    // splitter. Format 4, for example, takes the MPEG-1 splitter and format 5 the program stream
    // one.
    switch (rec != nullptr ? rec->format : -1) {
        case 0:
        case 4:
            return filterList_->getMpeg1StreamSplitter();
        case 1:
        case 3:
        case 5:
            return filterList_->getProgramStreamSplitter();
        default:
            return nullptr;
    }
}

void DsHwCtl_Common::prepareDeviceForGraph() {
    if (hw_ == nullptr) return;
    // File playback leaves the tuner alone unless it goes to the TV output. This asks the status
    // now and does not use the stored tvOutput_.
    if (status_ != nullptr && status_->isPlayingFile() && !status_->isTvOutput()) return;
    hw_->initTuner(sinkGraph_, graph_);
}

bool DsHwCtl_Common::buildAndWrap(int kind, int* err, void (IGlobalStatus::*setter)(), bool asfMessage,
                                  bool setsErr) {
    ISplitterFilterNode* splitter = chooseSplitter();
    bool built = Graphkit__buildGraph(graph_, sinkGraph_, hw_, prop_, status_, kind, splitter, param_);
    if (built) {
        prepareDeviceForGraph();
        // An unknown kind gets no media control; running the slot's old object would be wrong.
        if (mediaCtl_ != nullptr &&
            McDll_createMediaCtl(graph_, sinkGraph_, hw_, prop_, status_, kind, mediaCtl_) &&
            *mediaCtl_ != nullptr) {
            if (status_ != nullptr) (status_->*setter)();
            return true;
        }
    } else if (asfMessage) {
        // Reached only when the build itself failed, not when the media control could not be
        // created. The message box blocks the call until the user closes it.
        EncoderChipStatus* rec = prop_ != nullptr ? prop_->getEncoderChipStatus() : nullptr;
        if (rec != nullptr && rec->format == OUTPUT_TYPE_MPEG4_ASF)
            MessageBoxA(nullptr, "You need install the Windows Media Player Codecs first.",
                        "Not Found Codecs", MB_ICONEXCLAMATION | MB_SETFOREGROUND | MB_TOPMOST);
    }
    if (setsErr) setErr(err, 2);
    return false;
}

bool DsHwCtl_Common::buildPreviewGraph(int kind, int* err) {
    return buildAndWrap(kind, err, &IGlobalStatus::setGraphBuiltPreviewOnly, false, true);
}
bool DsHwCtl_Common::buildRecordGraph(int kind, int* err) {
    return buildAndWrap(kind, err, &IGlobalStatus::setGraphBuiltRecordOnly, true, true);
}
bool DsHwCtl_Common::buildPreviewRecordGraph(int kind, int* err) {
    return buildAndWrap(kind, err, &IGlobalStatus::setGraphBuiltPreviewRecord, true, true);
}
bool DsHwCtl_Common::buildPlaybackGraph(int kind) {
    return buildAndWrap(kind, nullptr, &IGlobalStatus::setGraphBuiltTimeShiftPreview, false, false);
}

bool DsHwCtl_Common::buildFor(int which, int* err) {
    switch (which) {
        case 0:
            return buildPreviewGraph(graphKind, err);
        case 1:
            return buildRecordGraph(graphKind, err);
        default:
            return buildPreviewRecordGraph(graphKind, err);
    }
}

void DsHwCtl_Common::reopenTimeShiftBuffer(bool readerSide, bool recordMode) {
    int kind = 0;
    // The sink graph is searched first and the main graph only if nothing was found there. Without
    // a time-shift filter the call does nothing and reports nothing.
    IBaseFilter* filter = sinkGraph_ != nullptr ? findTimeShiftFilter(sinkGraph_, &kind) : nullptr;
    if (filter == nullptr && graph_ != nullptr) filter = findTimeShiftFilter(graph_, &kind);
    if (filter == nullptr) return;
    TimeDelayFilterWrap(filter, prop_).openBuffer(readerSide, recordMode);
}

bool DsHwCtl_Common::doPlayFileWithDevice(int) {
    return false;
}

bool DsHwCtl_Common::doPlayFile(int) {
    return buildPlaybackGraph(graphKind) && runMediaCtl();
}

bool DsHwCtl_Common::stopWith(bool keepGraph, bool skipForFilePlay) {
    // The control is stopped only for a graph that is both built and running, and before the
    // device is told below.
    if (status_ != nullptr && status_->isGraphBuilt() && status_->isGraphRunning() && mediaCtl_ != nullptr &&
        *mediaCtl_ != nullptr)
        (*mediaCtl_)->stop();
    if (keepGraph) return true;
    if (hw_ == nullptr) return false;
    // Uses the two flags stored at construction: with a time-shift graph and no TV output the
    // device is not called at all.
    if (skipForFilePlay && hasTimeShiftGraph_ && !tvOutput_) return true;
    bool r = hw_->onGraphStop();
    // Runs even if onGraphStop failed; only the result of onGraphStop is returned.
    hw_->afterGraphStop();
    return r;
}

bool DsHwCtl_Common::doStop(bool keepGraph) {
    return stopWith(keepGraph, true);
}

bool DsHwCtl_Common::doRecordOnPreview() {
    reopenTimeShiftBuffer(false, true);
    return true;
}

bool DsHwCtl_Common::doStopRecordOnPreview() {
    reopenTimeShiftBuffer(false, false);
    return true;
}

bool DsHwCtl_Common::fmGraph(int* err) {
    // Saved before the build and put back on both paths, so whatever the build or run does to the
    // sound card's mute does not last.
    bool saved = soundCard_ != nullptr && soundCard_->getMute();
    bool r = false;
    if (buildPreviewGraph(graphKind, err)) {
        hw_->setAudioMute(0);
        r = runMediaCtl();
    } else {
        // Replaces the 2 that the build has just stored. A graph that was built but does not run
        // returns false with err unchanged.
        setErr(err, 30);
    }
    if (soundCard_ != nullptr) soundCard_->setMute(saved);
    return r;
}

bool DsHwCtl_Common::restartWith(bool previewRecord, int* err, bool tvAudio, bool unmute) {
    SoundBracket bracket(soundCard_);
    bracket.open();
    // Comes before the build, so the encoder already has its format for graphKind when the graph
    // is put together.
    encoderStep();
    bool r = false;
    if (buildFor(previewRecord ? 2 : 0, err)) {
        if (unmute) hw_->setAudioMute(0);
        r = runMediaCtl();
    } else {
        setErr(err, 30);
    }
    // Runs after a failed build too, and still under the sound-card mute, because the bracket
    // closes only when the method returns.
    if (tvAudio) tvAudioRefresh();
    return r;
}

// The hardware-encoder raw and demultiplexed raw previews, and the TV-out file playback.
#include "MediaControls.h"
#include "ProductTable.h"

int MyMediaControl_CxRawData::doRun() {
    if (FAILED(mainRun())) return 1;
    if (status_ != nullptr && status_->getGraphType() == GRAPH_KIND_CX_RAW && hw_ != nullptr) hw_->resetMts();
    return 0;
}

int MyMediaControl_CxDemuxRawData::doRun() {
    ISetting* speed = prop_ != nullptr ? prop_->getUsbSpeedSetting() : nullptr;
    // A USB 1.1 link carries no clock the demultiplexer could follow.
    if (isUsbHardware(hardwareId()) && speed != nullptr && speed->getValue() == 11) {
        useAudioRendererClock(graph_);
    } else if (useDemuxClock(graph_) == 1) {
        useAudioRendererClock(graph_);
    }
    mainPause();
    return mainRunCheck();
}

int MyMediaControl_CxHeronDemuxRawData::doRun() {
    if (useDemuxClock(graph_) == 1) useAudioRendererClock(graph_);
    return mainRunCheck();
}

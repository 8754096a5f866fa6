// The engine's own reference board: the capture filter runs alone before playback.
#include "MediaControls.h"

// Starts playback in up to two stages: the graph is paused and the source filter runs by itself,
// then the main graph follows after a lead time. Record-only, the two raw kinds and source-side
// kind 5 go straight to the main run.
int MyMediaControl_Rdx418::doRun() {
    chooseSyncSource(graph_);
    if (isRecordOnly()) return mainRunCheck();
    const int kind = status_ != nullptr ? status_->getGraphType() : 0;
    if (kind == GRAPH_KIND_CX_RAW || kind == GRAPH_KIND_CX_DEMUX_RAW) {
        if (FAILED(mainRun())) return 1;
        if (kind == GRAPH_KIND_CX_RAW && hw_ != nullptr) hw_->resetMts();
        return 0;
    }
    if (sourceSideKind() == 5) return mainRunCheck();
    pause();
    // On a result other than 0 the MTS reset and the wait are skipped, but the main run is still
    // tried.
    if (runSourceFilter() == 0) {
        if (hw_ != nullptr) hw_->resetMtsAfterTune();
        Sleep(static_cast<DWORD>(restartLeadTime(prop_, hardwareId())));
    }
    if (FAILED(mainRun())) return 1;
    if (hw_ != nullptr) hw_->refreshTvAudio();
    return 0;
}

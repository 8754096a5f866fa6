// The boards with a 656 encoder link and the DVB-T boards: restarts by the time-shift family.
#include "MediaControls.h"

// Starts playback for four board classes; each picks the graph's sync source first and then splits
// on record-only. Outside record-only, restartByFamily gets the first chance: when it returns
// true, its result is the answer and the plain main run is skipped.
int MyMediaControl_Ls774::doRun() {
    chooseSyncSource(graph_);
    if (isRecordOnly()) {
        markStart();
        mainPause();
        return mainRunCheck();
    }
    int result = 0;
    if (restartByFamily(true, &result)) return result;
    markStart();
    return mainRunCheck();
}

int MyMediaControl_Ls629::runShifted() {
    int result = 0;
    return restartByFamily(false, &result) ? result : mainRunCheck();
}

int MyMediaControl_Ls629::doRun() {
    chooseSyncSource(graph_);
    if (isRecordOnly()) return mainRunCheck();
    return runShifted();
}

int MyMediaControl_VN527::doRun() {
    chooseSyncSource(graph_);
    if (isRecordOnly()) return sinkRunCheck();
    return runShifted();
}

int MyMediaControl_Ls527::doRun() {
    chooseSyncSource(graph_);
    if (isRecordOnly()) {
        markStart();
        return sinkRunCheck();
    }
    int result = 0;
    if (restartByFamily(false, &result)) return result;
    markStart();
    if (FAILED(mainRun())) return 1;
    // Reached only after the main graph has started: a failed run has already returned 1, and a
    // restart by family has returned its own result.
    if (hw_ != nullptr) hw_->refreshTvAudio();
    return 0;
}

// The boards with a 656 encoder link and the DVB-T boards: restarts by the time-shift family.
#include "MediaControls.h"

int MyMediaControl_Ls774::doRun() {
    chooseSyncSource(graph_);
    if (isRecordOnly()) {
        markStart();
        mainPause();
        return mainRunCheck();
    }
    switch (sourceSideKind()) {
        case 5:
        case 10:
            return hookResult(restartGraphs());
        case 1:
        case 3:
        case 20:
            return hookResult(restartGraphsWithDevice());
        default:
            markStart();
            return mainRunCheck();
    }
}

int MyMediaControl_Ls629::runShifted() {
    switch (sourceSideKind()) {
        case 3:
        case 20:
            return hookResult(restartGraphsWithDevice());
        case 5:
        case 10:
            return hookResult(restartGraphs());
        default:
            return mainRunCheck();
    }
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
    switch (sourceSideKind()) {
        case 3:
        case 20:
            return hookResult(restartGraphsWithDevice());
        case 5:
        case 10:
            return hookResult(restartGraphs());
        default:
            markStart();
            if (FAILED(mainRun())) return 1;
            if (hw_ != nullptr) hw_->refreshTvAudio();
            return 0;
    }
}

// The software-encoder analog boards: the time-shift sink graph runs first when time shift is on.
#include "MediaControls.h"

int TimeShiftHooksMediaControl::runKel() {
    const bool timeShift =
        !isAsfFormat() && prop_ != nullptr && prop_->getParam(KIVOPARAM_TIME_SHIFT_ON_OFF) == 1;
    if (timeShift)
        sinkRun();
    else
        markStart();
    mainPause();
    if (FAILED(mainRun())) return 1;
    if (hw_ != nullptr) hw_->refreshTvAudio();
    return 0;
}

int MyMediaControl_KEL98x::doRun() {
    useAudioRendererClock(graph_);
    return runKel();
}

// File playback, FM radio and the VGA capture: the main graph runs, the start is marked.
#include "MediaControls.h"

int MyMediaControl_MpegFile::doRun() {
    if (FAILED(mainRun())) return 1;
    markStart();
    return 0;
}

int MyMediaControl_NvVGA::doRun() {
    useCaptureFilterClock(graph_);
    const HRESULT hr = mainRun();
    markStart();
    return FAILED(hr) ? 1 : 0;
}

// The LaceWing boards: a sink graph behind the encoder, the source in the main graph.
#include "MediaControls.h"

int MyMediaControl_CxLaceWing::doRun() {
    chooseSyncSource(graph_);
    if (isRecordOnly()) return mainRunCheck();
    int result = 0;
    return restartByFamily(true, &result) ? result : mainRunCheck();
}

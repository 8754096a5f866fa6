// The LaceWing boards: a sink graph behind the encoder, the source in the main graph.
#include "MediaControls.h"

int MyMediaControl_CxLaceWing::doRun() {
    chooseSyncSource(graph_);
    if (isRecordOnly()) return mainRunCheck();
    switch (sourceSideKind()) {
        case 1:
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

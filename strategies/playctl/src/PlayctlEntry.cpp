// The exports of playctl: media controls made and deleted, and the time-shift seeking calls.
#include "DsSeeking.h"
#include "IKivoSeeking.h"
#include "IMyMediaControl.h"
#include "MyMediaCtl.h"

// Hands out media controls and time-shift positions across the library boundary. A short-lived
// factory picks a control for the graph kind, and the caller holds the result until it passes it
// to the delete export, which also nulls the caller's pointer. Each seeking call builds its own
// DsSeeking on the first graph, forwards to its wrapper and drops the object on return, so the
// exports share no state of their own.
KIVO_EXPORT bool McDll_createMediaCtl(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                                      IKivoProp* prop, IGlobalStatus* status, int graphKind,
                                      IMyMediaControl** out) {
    if (out == nullptr) return false;
    MyMediaCtl factory(hw, graph, sinkGraph, prop, status, graphKind);
    MyMediaControl* made = factory.createMediaCtl();
    // With no class for the kind the caller must not run what its slot held before.
    if (made == nullptr) return false;
    *out = made;
    return true;
}
KIVO_EXPORT_ALIAS(McDll_createMediaCtl)

KIVO_EXPORT void McDll_deleteMediaCtl(IMyMediaControl** mediaCtl) {
    if (mediaCtl == nullptr) return;
    // The interface pointer is cast down so that the delete goes through MyMediaControlBase; what
    // the slot holds must therefore derive from that class. A slot that holds null is fine, as
    // deleting null does nothing.
    delete static_cast<MyMediaControlBase*>(*mediaCtl);
    *mediaCtl = nullptr;
}
KIVO_EXPORT_ALIAS(McDll_deleteMediaCtl)

KIVO_EXPORT int McDll_DsSeeking_seekingPos(IFilterGraph* graph, IFilterGraph*, int pos,
                                           bool hasTimeShiftGraph, bool isTvOutput) {
    DsSeeking seeking(graph);
    // A graph that yields no wrapper gives 0, as in the other calls that return an int.
    return seeking.wrapper() != nullptr ? seeking.wrapper()->seekingPos(pos, hasTimeShiftGraph, isTvOutput)
                                        : 0;
}
KIVO_EXPORT_ALIAS(McDll_DsSeeking_seekingPos)

KIVO_EXPORT int McDll_DsSeeking_getCurrentWrTime(IFilterGraph* graph, IFilterGraph*, int* ms) {
    DsSeeking seeking(graph);
    return seeking.wrapper() != nullptr ? seeking.wrapper()->getCurrentWrTime(ms) : 0;
}
KIVO_EXPORT_ALIAS(McDll_DsSeeking_getCurrentWrTime)

KIVO_EXPORT int McDll_DsSeeking_getCurrentRdTime(IFilterGraph* graph, IFilterGraph*, int* ms) {
    DsSeeking seeking(graph);
    return seeking.wrapper() != nullptr ? seeking.wrapper()->getCurrentRdTime(ms) : 0;
}
KIVO_EXPORT_ALIAS(McDll_DsSeeking_getCurrentRdTime)

KIVO_EXPORT int McDll_DsSeeking_syncToDsWrTime(IFilterGraph* graph, IFilterGraph*, int ms) {
    DsSeeking seeking(graph);
    return seeking.wrapper() != nullptr ? seeking.wrapper()->syncToDsWrTime(ms) : 0;
}
KIVO_EXPORT_ALIAS(McDll_DsSeeking_syncToDsWrTime)

KIVO_EXPORT void McDll_DsSeeking_setSeekingToStart(IFilterGraph* graph) {
    DsSeeking seeking(graph);
    if (seeking.wrapper() != nullptr) seeking.wrapper()->setSeekingToStart();
}
KIVO_EXPORT_ALIAS(McDll_DsSeeking_setSeekingToStart)

// The seeking wrapper of the pull time-shift source (kind 20).
#include "DsSeeking.h"

REFERENCE_TIME DsSeekingPullSrc::remembered = SEEK_UNSET;

DsSeekingPullSrc::DsSeekingPullSrc(IFilterGraph* graph, IBaseFilter* filter)
    : KivoFilterSeekingWrap(graph, filter, __FILE__, "DsSeekingPullSrc", true) {}

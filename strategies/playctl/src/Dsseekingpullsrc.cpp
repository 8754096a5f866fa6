// The seeking wrapper of the pull time-shift source (kind 20).
#include "DsSeeking.h"

REFERENCE_TIME DsSeekingPullSrc::remembered = SEEK_UNSET;

DsSeekingPullSrc::DsSeekingPullSrc(IFilterGraph* graph, IBaseFilter* filter)
    : KivoSeekingWrap(graph, __FILE__, "DsSeekingPullSrc") {
    if (filter != nullptr)
        filter->QueryInterface(IID_IKivoPullSrc, reinterpret_cast<void**>(filter_.getAddressOf()));
    if (graph != nullptr)
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(graphSeeking_.getAddressOf()));
}

HRESULT DsSeekingPullSrc::readRange(REFERENCE_TIME* first, REFERENCE_TIME* last) {
    return filter_ ? filter_->getTimeRange(first, last) : E_NOINTERFACE;
}

HRESULT DsSeekingPullSrc::readFilterTime(REFERENCE_TIME* t) {
    return filter_ ? filter_->getReadTime(t) : E_NOINTERFACE;
}

void DsSeekingPullSrc::seekFilter(REFERENCE_TIME t) {
    if (filter_) filter_->seekToTime(&t);
}

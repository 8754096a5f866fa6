// The seeking wrapper of the time-shift filter with an input and an output (kind 3).
#include "DsSeeking.h"

REFERENCE_TIME DsSeekingWrap3::remembered = SEEK_UNSET;

DsSeekingWrap3::DsSeekingWrap3(IFilterGraph* graph, IBaseFilter* filter)
    : KivoSeekingWrap(graph, __FILE__, "DsSeekingWrap3") {
    if (filter != nullptr)
        filter->QueryInterface(IID_IKivo, reinterpret_cast<void**>(filter_.getAddressOf()));
    if (graph != nullptr)
        graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(graphSeeking_.getAddressOf()));
}

HRESULT DsSeekingWrap3::readRange(REFERENCE_TIME* first, REFERENCE_TIME* last) {
    return filter_ ? filter_->getTimeRange(first, last) : E_NOINTERFACE;
}

HRESULT DsSeekingWrap3::readFilterTime(REFERENCE_TIME* t) {
    return filter_ ? filter_->getReadTime(t) : E_NOINTERFACE;
}

void DsSeekingWrap3::seekFilter(REFERENCE_TIME t) {
    if (filter_) filter_->seekToTime(&t);
}

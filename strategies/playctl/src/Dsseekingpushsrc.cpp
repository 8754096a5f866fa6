// The seeking wrapper of the push time-shift source (kind 10): the filter alone seeks.
#include "DsSeeking.h"

REFERENCE_TIME DsSeekingPushSrc::remembered = SEEK_UNSET;

DsSeekingPushSrc::DsSeekingPushSrc(IFilterGraph* graph, IBaseFilter* filter)
    : KivoSeekingWrap(graph, __FILE__, "DsSeekingPushSrc") {
    if (filter != nullptr)
        filter->QueryInterface(IID_IKivoPushSrc, reinterpret_cast<void**>(filter_.getAddressOf()));
}

HRESULT DsSeekingPushSrc::readRange(REFERENCE_TIME* first, REFERENCE_TIME* last) {
    return filter_ ? filter_->getTimeRange(first, last) : E_NOINTERFACE;
}

HRESULT DsSeekingPushSrc::readFilterTime(REFERENCE_TIME* t) {
    return filter_ ? filter_->getReadTime(t) : E_NOINTERFACE;
}

void DsSeekingPushSrc::seekFilter(REFERENCE_TIME t) {
    if (filter_) filter_->seekToTime(&t);
}

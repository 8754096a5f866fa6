// The seeking wrapper of the push-generation filter with an input and an output (kind 5): the filter alone
// seeks.
#include "DsSeeking.h"

REFERENCE_TIME DsSeekingWrap5::remembered = SEEK_UNSET;

DsSeekingWrap5::DsSeekingWrap5(IFilterGraph* graph, IBaseFilter* filter)
    : KivoSeekingWrap(graph, __FILE__, "DsSeekingWrap5") {
    if (filter != nullptr)
        filter->QueryInterface(IID_IKivo, reinterpret_cast<void**>(filter_.getAddressOf()));
}

HRESULT DsSeekingWrap5::readRange(REFERENCE_TIME* first, REFERENCE_TIME* last) {
    return filter_ ? filter_->getTimeRange(first, last) : E_NOINTERFACE;
}

HRESULT DsSeekingWrap5::readFilterTime(REFERENCE_TIME* t) {
    return filter_ ? filter_->getReadTime(t) : E_NOINTERFACE;
}

void DsSeekingWrap5::seekFilter(REFERENCE_TIME t) {
    if (filter_) filter_->seekToTime(&t);
}

// The seek-target rules shared by the time-shift wrappers, and the wrapper choice by filter kind.
#include "DsSeeking.h"

#include <algorithm>

#include "FileTools.h"

namespace {

int toMs(REFERENCE_TIME t) {
    return static_cast<int>(t / 10000);
}

bool isStepPos(int pos) {
    return pos == SEEK_POS_TOGGLE_LIVE || pos == SEEK_POS_BACK || pos == SEEK_POS_FORWARD;
}

// Percent of the span at t; a span of a second or less has no inside, so it all counts as the live edge.
int64_t percentOf(REFERENCE_TIME t, REFERENCE_TIME start, REFERENCE_TIME span) {
    if (span <= 0) return 100;
    return (t - start) * 100 / span;
}

}  // namespace

KivoSeekingWrap::KivoSeekingWrap(IFilterGraph* graph, const char* sourceFile, const char* debugName)
    : graph_(graph), debug_(sourceFile, debugName) {}

KivoSeekingWrap::~KivoSeekingWrap() = default;

HRESULT KivoSeekingWrap::graphPositions(REFERENCE_TIME* current, REFERENCE_TIME* stop) {
    if (!graphSeeking_) return E_NOINTERFACE;
    return graphSeeking_->GetPositions(current, stop);
}

HRESULT KivoSeekingWrap::readCurrent(REFERENCE_TIME* c) {
    REFERENCE_TIME stop = 0;
    return graphPositions(c, &stop);
}

void seekAbsolute(IMediaSeeking* seeking, REFERENCE_TIME t) {
    if (seeking == nullptr) return;
    LONGLONG current = t;
    seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

void KivoSeekingWrap::seekGraph(REFERENCE_TIME t) {
    seekAbsolute(graphSeeking_.get(), t);
}

SeekTarget KivoSeekingWrap::computeSeekTarget(int pos) {
    SeekTarget out;
    out.result = pos;
    REFERENCE_TIME first = 0, last = 0;
    // S_FALSE too: the filter had nothing to report and left the values as they were.
    if (readRange(&first, &last) != S_OK) return out;
    debug_.print("myStreamStartTime = %d, stopTime = %d", toMs(first), toMs(last));
    const REFERENCE_TIME start = shiftsStart() ? first + SEEK_ONE_SECOND : first;
    const REFERENCE_TIME span = last - start;
    REFERENCE_TIME target = 0;
    if (pos == SEEK_POS_TOGGLE_LIVE) {
        REFERENCE_TIME c = 0;
        readCurrent(&c);
        REFERENCE_TIME& remembered = rememberedPosition();
        if (remembered == SEEK_UNSET)
            remembered = c;
        else if (remembered < start || remembered > last)
            // Fallen out of the buffer, or left from a longer buffer of an earlier run.
            remembered = start + SEEK_ONE_SECOND;
        if (c > last - SEEK_LIVE_WINDOW) {
            target = remembered;
            out.result = static_cast<int>(percentOf(remembered, start, span));
        } else {
            remembered = c - SEEK_ONE_SECOND;
            target = last;
            out.result = 100;
        }
    } else if (pos == SEEK_POS_BACK || pos == SEEK_POS_FORWARD) {
        REFERENCE_TIME c = 0;
        readCurrent(&c);
        // A pull reader runs up to its read-ahead past the newest time of the range: from there a
        // step back must still land five percent behind live, not at the top.
        int64_t p = std::clamp<int64_t>(percentOf(c, start, span), 0, 100) + (pos == SEEK_POS_BACK ? -5 : 5);
        p = std::clamp<int64_t>(p, 0, 100);
        target = start + span * p / 100;
        out.result = static_cast<int>(p);
    } else if (isAboveTop(pos)) {
        target = topTarget(last);
        out.result = 100;
    } else {
        target = start + span * pos / 100;
    }
    // Never before the oldest or past the newest data, whatever the span.
    target = std::clamp(target, first, std::max(first, last));
    debug_.print("new MediaSeeking = %d", toMs(target));
    out.hasTarget = true;
    out.target = target;
    return out;
}

int KivoSeekingWrap::seekingPos(int pos, bool hasTimeShiftGraph, bool isTvOutput) {
    if (usesGraphSeeking() && !graphSeeking_) return isStepPos(pos) ? 0 : pos;
    if (!hasFilterInterface()) return pos;
    const SeekTarget t = computeSeekTarget(pos);
    if (!t.hasTarget) return t.result;
    if (!usesGraphSeeking()) {
        seekFilter(t.target);
    } else if (!hasTimeShiftGraph) {
        seekFilter(t.target);
        seekGraph(t.target);
    } else if (isTvOutput) {
        seekFilter(t.target);
    } else {
        seekGraph(t.target);
    }
    afterSeek();
    return t.result;
}

int KivoSeekingWrap::getCurrentWrTime(int* ms) {
    if (!hasFilterInterface() || (usesGraphSeeking() && !graphSeeking_)) return 0;
    REFERENCE_TIME first = TIME_RANGE_WAIT_MARKER, last = TIME_RANGE_WAIT_MARKER;
    if (readRange(&first, &last) != S_OK) return 0;
    if (ms != nullptr) *ms = toMs(last);
    return 1;
}

int KivoSeekingWrap::getCurrentRdTime(int* ms) {
    if (!hasFilterInterface() || (usesGraphSeeking() && !graphSeeking_)) return 0;
    REFERENCE_TIME t = 0;
    if (readFilterTime(&t) != S_OK) return 0;
    if (ms != nullptr) *ms = toMs(t);
    return 1;
}

int KivoSeekingWrap::syncToDsWrTime(int ms) {
    const REFERENCE_TIME target = static_cast<REFERENCE_TIME>(ms) * 10000;
    if (!usesGraphSeeking()) {
        if (hasFilterInterface()) seekFilter(target);
        return 1;
    }
    if (!graphSeeking_) return 0;
    if (!hasFilterInterface()) return 1;
    seekFilter(target);
    seekGraph(target);
    return 1;
}

void KivoSeekingWrap::setSeekingToStart() {
    if (usesGraphSeeking())
        seekGraph(0);
    else
        syncToDsWrTime(0);
}

DsSeeking::DsSeeking(IFilterGraph* graph) {
    int kind = 0;
    IBaseFilter* filter = graph != nullptr ? findTimeShiftFilter(graph, &kind) : nullptr;
    if (filter == nullptr) return;
    switch (kind) {
        case TD_KIND_DELAY3:
            wrapper_ = new DsSeekingWrap3(graph, filter);
            break;
        case TD_KIND_DELAY5:
            wrapper_ = new DsSeekingWrap5(graph, filter);
            break;
        case TD_KIND_PUSH_SRC:
            wrapper_ = new DsSeekingPushSrc(graph, filter);
            break;
        case TD_KIND_PULL_SRC:
            wrapper_ = new DsSeekingPullSrc(graph, filter);
            break;
        case TD_KIND_DELAY:
            wrapper_ = new DsSeekingWrap(graph, filter);
            break;
        default:
            break;
    }
}

DsSeeking::~DsSeeking() {
    delete wrapper_;
}

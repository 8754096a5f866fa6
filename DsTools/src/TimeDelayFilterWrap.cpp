// The time-shift filter wrapper: each operation asks the private interfaces in its own order.
#include "TimeDelayFilterWrap.h"

#include <string>

#include "IKivoProp.h"
#include "TextTools.h"

using kivo::com::ComPtr;

namespace {

// Drives a time-shift filter through whichever private interface it answers to. Each operation
// queries the filter afresh, uses the first interface found and releases it on leaving, so for a
// filter with several of them the order of the queries decides. Opening, closing and status ask
// IKivo first, while pausing and live-edge handling ask the source interfaces first. Without a
// filter, or with none of the interfaces, the operations do nothing.
template <class I>
ComPtr<I> query(IBaseFilter* filter) {
    ComPtr<I> p;
    if (FAILED(filter->QueryInterface(kivo::com::uuidOf<I>(), reinterpret_cast<void**>(p.getAddressOf()))))
        p.reset();
    return p;
}

}  // namespace

void TimeDelayFilterWrap::separatePauseFromRecordFile() {
    if (prop_ == nullptr) return;
    IStringSetting* record = prop_->getRecordFileNameSetting();
    IStringSetting* pause = prop_->getPauseFileNameSetting();
    if (record == nullptr || pause == nullptr) return;
    const std::string apart = pauseNameApartFromRecord(record->getValue(), pause->getValue());
    // An empty result means that the pause name can stay as it is.
    if (!apart.empty()) pause->setValue(apart.c_str());
}

// The file names are separated before any interface receives prop_, so the filter opens with the
// corrected pause name. With IKivo, playback takes precedence and record is then ignored.
void TimeDelayFilterWrap::openBuffer(bool playback, bool record) {
    if (filter_ == nullptr) return;
    separatePauseFromRecordFile();
    if (auto p = query<IKivo>(filter_)) {
        playback ? p->openPlayback(prop_) : p->openBuffer(prop_, record);
        return;
    }
    // A sink asked to play back counts as handled.
    if (auto p = query<IKivoPushSink>(filter_)) {
        if (!playback) p->openBuffer(prop_, record);
        return;
    }
    if (auto p = query<IKivoPullSink>(filter_)) {
        if (!playback) p->openBuffer(prop_, record);
        return;
    }
    // Source filters have no buffer to open for writing, so a call without playback closes their
    // view instead.
    if (auto p = query<IKivoPushSrc>(filter_)) {
        playback ? p->openPlayback(prop_) : p->closeView();
        return;
    }
    if (auto p = query<IKivoPullSrc>(filter_)) {
        playback ? p->openPlayback(prop_) : p->closeView();
        return;
    }
    // Reached only when no other interface answered; the file is opened whatever the two flags
    // say.
    if (auto p = query<IKivoPushFile>(filter_)) p->openFile(prop_);
}

void TimeDelayFilterWrap::closeBuffer() {
    if (filter_ == nullptr) return;
    if (auto p = query<IKivo>(filter_)) {
        p->closeBuffer();
    } else if (auto p = query<IKivoPushSrc>(filter_)) {
        p->closeBuffer();
    } else if (auto p = query<IKivoPullSrc>(filter_)) {
        p->closeBuffer();
    } else if (auto p = query<IKivoPushSink>(filter_)) {
        p->closeBuffer();
    } else if (auto p = query<IKivoPullSink>(filter_)) {
        p->closeBuffer();
    }
}

uint64_t TimeDelayFilterWrap::getBufferStatus() {
    if (filter_ == nullptr) return 0;
    int first = 0, second = 0;
    if (auto p = query<IKivo>(filter_)) {
        p->getBufferStatus(&first, &second);
    } else if (auto p = query<IKivoPushSink>(filter_)) {
        p->getBufferStatus(&first, &second);
    } else if (auto p = query<IKivoPullSink>(filter_)) {
        p->getBufferStatus(&first, &second);
    } else {
        return 0;
    }
    // Packs first into the upper and second into the lower 32 bits: 1 and 2 give
    // 0x0000000100000002. The casts to uint32_t prevent sign extension, as a second of -1 would
    // otherwise set all upper bits. A result of 0 can mean two zero values as well as no filter or
    // no matching interface.
    return (static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32) | static_cast<uint32_t>(second);
}

void TimeDelayFilterWrap::pauseGraph(int doPause) {
    if (filter_ == nullptr) return;
    if (auto p = query<IKivoPushSrc>(filter_)) {
        p->pauseGraph(doPause);
    } else if (auto p = query<IKivoPullSrc>(filter_)) {
        p->pauseGraph(doPause);
    } else if (auto p = query<IKivo>(filter_)) {
        p->pauseGraph(doPause);
    }
}

void TimeDelayFilterWrap::jumpToLive(int doIt) {
    if (filter_ == nullptr) return;
    if (auto p = query<IKivoPushSrc>(filter_)) {
        p->jumpToLive(doIt);
    } else if (auto p = query<IKivoPullSrc>(filter_)) {
        p->jumpToLive(doIt);
    } else if (auto p = query<IKivo>(filter_)) {
        p->jumpToLive(doIt);
    }
}

// Only the push source is given keepBehindLiveEdge; the other two interfaces get
// waitWhileAtLiveEdge with the same timeout.
void TimeDelayFilterWrap::keepBehindLiveEdge(int timeoutMs) {
    if (filter_ == nullptr) return;
    if (auto p = query<IKivoPushSrc>(filter_)) {
        p->keepBehindLiveEdge(timeoutMs);
    } else if (auto p = query<IKivoPullSrc>(filter_)) {
        p->waitWhileAtLiveEdge(timeoutMs);
    } else if (auto p = query<IKivo>(filter_)) {
        p->waitWhileAtLiveEdge(timeoutMs);
    }
}

// The FM station scan.
#include "ScanFmAlgorithm.h"

#include "DsTuner.h"
#include "IChannelProp.h"
#include "ScanChAlgorithm.h"
#include "win/clock.h"

namespace {

IGraphBuilder* g_fmGraph = nullptr;

// Stations on this raster are not taken (kept as the scan has always stored them).
constexpr int kRejectedRasterHz = 200000;

// Clearing the pointer makes a second call harmless, which the begin step counts on when no graph
// exists yet.
void releaseFmGraph() {
    if (g_fmGraph) g_fmGraph->Release();
    g_fmGraph = nullptr;
}

}  // namespace

ScanFmAlgorithm::ScanFmAlgorithm(IBaseFilter* tuner, IChannelProp* channels)
    : channels_(channels), tuner_(tuner) {}

ScanFmAlgorithm::~ScanFmAlgorithm() = default;

IGraphBuilder* ScanFmAlgorithm::scanGraph() {
    return g_fmGraph;
}

// Follows the same begin, channel, end protocol as the TV scans and reports a station by adding
// SCAN_FOUND_BIT to the channel number.
void ScanFmAlgorithm::scanFm(int channel, intptr_t* result) {
    if (channel == SCAN_STEP_BEGIN) {
        if (result) *result = SCAN_STEP_BEGIN;
        releaseFmGraph();
        if (SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                       reinterpret_cast<void**>(&g_fmGraph))) &&
            g_fmGraph && tuner_)
            g_fmGraph->AddFilter(tuner_, L"TunerFilter");
        // The mode is set whether or not the graph was made; FM uses 0 where the TV scans use 1.
        setModeOnFilter(tuner_, 0);
        return;
    }
    if (channel == SCAN_STEP_END) {
        if (result) *result = SCAN_STEP_END;
        releaseFmGraph();
        return;
    }
    if (!channels_) {
        if (result) *result = channel;
        return;
    }
    // Old results are wiped first, so a channel without a station ends up disabled with offset 0.
    channels_->setChannelEnabled(channel, false);
    channels_->setChannelOk(channel, false);
    channels_->setFreqOffset(channel, 0);
    int freq = channels_->getTunedFreq(channel);
    int found = 0;
    tuneAndCheckSignal(tuner_, freq, &found);
    // A signal alone is not enough: 98100000 leaves a remainder of 100000 and is taken, while
    // 98000000 divides evenly by 200000 and is passed over.
    if (found == 1 && freq % kRejectedRasterHz != 0) {
        channels_->setChannelEnabled(channel, true);
        channels_->setChannelOk(channel, true);
        if (result) *result = channel | SCAN_FOUND_BIT;
    } else if (result) {
        *result = channel;
    }
}

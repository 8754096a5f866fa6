// The quick scan over the WDM tuner filter.
#include "ScanChAlgorithm2.h"

#include "CCrossbar.h"
#include "DsTuner.h"
#include "IChannelProp.h"
#include "ScanChAlgorithm.h"
#include "VideoProcAmp.h"
#include "win/clock.h"

namespace {

// One graph for the whole file, shared by all instances, so two scans at once would replace each
// other's graph.
IGraphBuilder* g_scanGraph2 = nullptr;

constexpr int kBeginChannel = 7;
constexpr DWORD kSettleMs = 500;

}  // namespace

ScanChAlgorithm2::ScanChAlgorithm2(IBaseFilter* tuner, IBaseFilter* capture, IBaseFilter* crossbar,
                                   IBaseFilter* tvAudio, IChannelProp* channels, ScanLockTest lockTest)
    : lockTest_(std::move(lockTest)),
      channels_(channels),
      tuner_(tuner),
      capture_(capture),
      crossbar_(crossbar),
      tvAudio_(tvAudio) {}

ScanChAlgorithm2::~ScanChAlgorithm2() = default;

IGraphBuilder* ScanChAlgorithm2::scanGraph() {
    return g_scanGraph2;
}

// Expects the begin step first, then one call per channel, then the end step. The begin step
// builds the graph and sets route, country, mode and a first channel, which the later calls rely
// on.
void ScanChAlgorithm2::scanChannel(int channel, intptr_t* result) {
    if (channel == SCAN_STEP_BEGIN) {
        if (result) *result = SCAN_STEP_BEGIN;
        buildScanGraph();
        if (crossbar_) CCrossbar(crossbar_).route(CROSSBAR_INPUT_TUNER);
        setCountryCodeOnFilter(tuner_, -1);
        setModeOnFilter(tuner_, 1);
        setChannelOnFilter(tuner_, kBeginChannel);
        return;
    }
    if (channel == SCAN_STEP_END) {
        if (result) *result = SCAN_STEP_END;
        releaseScanGraph();
        return;
    }
    // The channel is marked as not found before tuning, so the failing path has nothing left to
    // write.
    if (channels_) {
        channels_->setChannelEnabled(channel, false);
        channels_->setChannelOk(channel, false);
        channels_->setFreqOffset(channel, 0);
    }
    setChannelOnFilter(tuner_, channel);
    Sleep(kSettleMs);
    // Just the value 1 counts as a lock; any other result from the test leaves the channel
    // disabled.
    if (checkLock() == 1) {
        if (channels_) {
            channels_->setChannelEnabled(channel, true);
            channels_->setChannelOk(channel, true);
        }
        if (result) *result = channel | SCAN_FOUND_BIT;
    } else if (result) {
        *result = channel;
    }
}

// A lock test given to the constructor takes precedence; without one the capture filter's video
// lock decides.
int ScanChAlgorithm2::checkLock() {
    if (lockTest_) return lockTest_();
    return isVideoLocked(kivo::com::ComPtr<IBaseFilter>(capture_)) ? 1 : 0;
}

bool ScanChAlgorithm2::buildScanGraph() {
    if (!tuner_) return false;
    // A begin step repeated without an end releases the old graph first, otherwise its reference
    // would leak.
    if (g_scanGraph2) {
        g_scanGraph2->Release();
        g_scanGraph2 = nullptr;
    }
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&g_scanGraph2))) ||
        !g_scanGraph2)
        return false;
    // When connecting the filters fails, the graph is kept and released by the end step.
    return buildTunerGraph(g_scanGraph2, tuner_, capture_, crossbar_, tvAudio_);
}

bool ScanChAlgorithm2::releaseScanGraph() {
    if (!tuner_) return false;
    if (g_scanGraph2) g_scanGraph2->Release();
    g_scanGraph2 = nullptr;
    return true;
}

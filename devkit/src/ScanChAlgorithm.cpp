// The analog channel scan over the I2C tuner module, with the video decoder's lock as the last word.
#include "ScanChAlgorithm.h"

#include <string>

#include "BusDevs.h"
#include "DsTuner.h"
#include "IChannelProp.h"
#include "ITunerDataBase.h"
#include "TunerCom.h"
#include "win/clock.h"

namespace {

// The quick scan's graph: the scan object lives for one step only.
IGraphBuilder* g_scanGraph = nullptr;

// The end is exclusive: offsets run from -80 to 72 in steps of 8, which makes 20 samples per
// coarse sweep.
constexpr int kCoarseFrom = -80, kCoarseTo = 80, kCoarseStep = 8;
constexpr int kFineSpan = 16;
// 21 polls of 30 ms cap the wait at 630 ms for one offset, so a coarse sweep that never locks
// sleeps about 12.6 seconds.
constexpr int kLockTries = 21;
constexpr DWORD kLockPollMs = 30;
constexpr DWORD kDecoderSettleMs = 400;
constexpr int kFoundWindowHz = 1000000;
constexpr int kEdgeSkip = 5;

}  // namespace

ScanChAlgorithm::ScanChAlgorithm(I2C_Interface* bus, int tunerAddress, IBaseFilter* tuner,
                                 IChannelProp* channels)
    : bus_(bus), channels_(channels), tunerAddress_(tunerAddress), tuner_(tuner) {}

ScanChAlgorithm::~ScanChAlgorithm() = default;

// Hands out the file-wide pointer without AddRef, so the caller must not release it or keep it
// past the end step. It is null when no graph has been built.
IGraphBuilder* ScanChAlgorithm::scanGraph() {
    return g_scanGraph;
}

// A false return means the step is over and result already holds the plain channel number, so
// callers just return.
bool ScanChAlgorithm::startChannel(int channel, intptr_t* result) {
    // Without a table there is nothing to scan or store: the channel is not found.
    if (!channels_) {
        if (result) *result = channel;
        return false;
    }
    channels_->setCurrentChannel(channel);
    channels_->setFreqOffset(channel, 0);
    return true;
}

// Sweeps the channel coarsely, then finely from each AFC change, and takes the first offset that
// gives a new frequency and a decoder lock. The begin and end steps both just forget the stations
// found so far; in between, found_ carries over from channel to channel.
void ScanChAlgorithm::scanChByTunerAlgorithm(int channel, intptr_t* result) {
    if (channel == SCAN_STEP_BEGIN || channel == SCAN_STEP_END) {
        if (result) *result = channel;
        found_.clear();
        return;
    }
    if (!startChannel(channel, result)) return;
    int freq = channels_->getChannelFreq(channel);

    std::vector<AdcTest> samples;
    sweepAfc(freq, kCoarseFrom, kCoarseTo, kCoarseStep, samples);
    debug_.printTagged("ScanChAlgorithm::scanChByTunerAlgorithm", "Scan %d, Freq From %d to %d ", freq,
                       freq - 500, freq + 500);
    outputDebugScanVector(kCoarseStep, samples);

    int fineTune = 0;
    bool found = false;
    for (int edge : afcEdges(samples)) {
        // The edge list was built before the loop and is a separate vector, so samples can be
        // overwritten here without disturbing the iteration.
        sweepAfc(freq, edge, edge + kFineSpan, 1, samples);
        outputDebugScanVector(1, samples);
        if (!selectFineTune(samples, &fineTune)) continue;
        int f = 0;
        // A carrier already taken, perhaps from a neighbouring channel, is dropped before the
        // decoder check, which spares its 400 ms wait and keeps one station from being stored
        // twice.
        if (isFrequencyFound(channel, fineTune, &f)) {
            found = false;
            continue;
        }
        if (checkVideoDecoderSignalExist(channel, fineTune)) {
            found_.push_back(f);
            found = true;
            break;
        }
    }
    intptr_t r = storeResult(channel, found, fineTune);
    if (result) *result = r;
}

// Returns the offset just before each AFC change. With readings 3 3 1 1 from -80 on, the change
// lies between -72 and -64, so -72 is reported and the fine sweep from there crosses it. Fewer
// than two samples give no edge.
std::vector<int> ScanChAlgorithm::afcEdges(const std::vector<AdcTest>& samples) {
    std::vector<int> edges;
    size_t i = 0;
    while (i + 1 < samples.size()) {
        if (samples[i].afc != samples[i + 1].afc) {
            edges.push_back(samples[i].offset);
            // Five coarse samples are 40 offsets, more than the 16 of a fine sweep, so the fine
            // windows never overlap. A change inside the skipped stretch is not reported.
            i += kEdgeSkip;
        } else {
            ++i;
        }
    }
    return edges;
}

// Replaces samples with one AFC reading per offset in the half-open range from fromStep to toStep.
// The tuner is left on the last offset tried, so whoever needs a given frequency afterwards must
// tune again.
bool ScanChAlgorithm::sweepAfc(int freqHz, int fromStep, int toStep, int step,
                               std::vector<AdcTest>& samples) {
    samples.clear();
    ITunerDevice* module = channels_ ? channels_->getTunerDevice(nullptr) : nullptr;
    // Without a module there is nothing to sweep: no sample, so no edge and no station.
    if (!module) return true;
    for (int offset = fromStep; offset < toStep; offset += step) {
        int f = module->adjustFreq(freqHz, offset);
        int afc = 0, locked = 0;
        for (int tries = 0; tries < kLockTries; ++tries) {
            channels_->setTunerFreq(bus_, tunerAddress_, f);
            Sleep(kLockPollMs);
            module->getLockedStatus(bus_, tunerAddress_, &afc, &locked);
            if (locked) break;
        }
        // The sample is kept even if no lock came within the tries, so that the offsets stay
        // evenly spaced for the edge search.
        samples.push_back({offset, afc, 0});
    }
    return true;
}

void ScanChAlgorithm::outputDebugScanVector(int stepSize, const std::vector<AdcTest>& samples) {
    std::string line = "StepSize " + std::to_string(stepSize) + "==>";
    for (const AdcTest& s : samples) line += std::to_string(s.afc) + " ";
    debug_.printTagged("ScanChAlgorithm::outputDebugScanVector", "%s", line.c_str());
}

// Picks the offset whose AFC reading is nearest the centre for this tuner type. A centre reading
// ends the search; otherwise the last acceptable one wins. For the MK3 type, readings 3, 2, 2, 0
// select the fourth sample; for other types 3, 3, 2 select the third. fineTune is left untouched
// when nothing qualifies.
bool ScanChAlgorithm::selectFineTuneFor(int tunerType, const std::vector<AdcTest>& samples, int* fineTune) {
    bool selected = false;
    for (const AdcTest& s : samples) {
        if (tunerType == TUNER_TYPE_IFDEMOD_MK3) {
            if (s.afc < -1 || s.afc > 2) continue;
            *fineTune = s.offset;
            selected = true;
            if (s.afc == 0 || s.afc == 1) break;
        } else {
            if (s.afc != 2 && s.afc != 3) continue;
            *fineTune = s.offset;
            selected = true;
            if (s.afc == 2) break;
        }
    }
    return selected;
}

// The tuner type comes from the current channel table of the tuner module, not from channels_, and
// stays 0 when there is no table or no device.
bool ScanChAlgorithm::selectFineTune(const std::vector<AdcTest>& samples, int* fineTune) {
    int type = 0;
    if (IChannelProp* current = tunerCom_getChannelProp(-1))
        if (ITunerDevice* module = current->getTunerDevice(nullptr)) type = module->getTunerType();
    return selectFineTuneFor(type, samples, fineTune);
}

bool ScanChAlgorithm::isFrequencyFound(int channel, int fineTune, int* freqOut) {
    int f = channels_ ? channels_->getFreqWithOffset(channel, fineTune) : 0;
    if (freqOut) *freqOut = f;
    // Both bounds are exclusive: with 471250000 stored, 471750000 counts as found, while
    // 472250000, exactly 1000000 away, is a new station.
    for (int g : found_)
        if (g - kFoundWindowHz < f && f < g + kFoundWindowHz) return true;
    return false;
}

bool ScanChAlgorithm::checkVideoDecoderSignalExist(int channel, int fineTune) {
    // The fine sweep moved the tuner past the chosen offset, so it has to be tuned back before the
    // decoder is asked.
    if (channels_)
        channels_->setTunerFreq(bus_, tunerAddress_, channels_->getFreqWithOffset(channel, fineTune));
    Sleep(kDecoderSettleMs);
    // locked starts at 0, so a missing decoder counts as no lock.
    int standard = -1, locked = 0, lines = -1;
    if (IVideoInterface* decoder = busDevs_getVideoDevice())
        decoder->detectVideoSignal(&lines, &locked, &standard);
    debug_.printTagged("ScanChAlgorithm::checkVideoDecoderSignalExist", "%s",
                       locked == 1 ? "Decoder Lock" : "Decoder No Lock");
    return locked != 0;
}

// Writes both outcomes to the table, so a channel that fails now also loses an earlier enabled
// mark and offset. The returned value is the channel number, with SCAN_FOUND_BIT added on success.
intptr_t ScanChAlgorithm::storeResult(int channel, bool found, int fineTune) {
    if (!channels_) return channel;
    channels_->setChannelEnabled(channel, found);
    channels_->setChannelOk(channel, found);
    channels_->setFreqOffset(channel, found ? fineTune : 0);
    if (found) {
        debug_.print("**Add****Ch = %d, fineTune = %d", channel, fineTune);
        return channel | SCAN_FOUND_BIT;
    }
    debug_.print("**False****Ch = %d", channel);
    return channel;
}

// Judges each channel by one decoder check at offset 0, without a sweep or a duplicate test. The
// graph made by the begin step stays alive until the end step.
void ScanChAlgorithm::scanChByDecoderLock(int channel, intptr_t* result) {
    if (channel == SCAN_STEP_BEGIN) {
        if (result) *result = SCAN_STEP_BEGIN;
        found_.clear();
        buildScanGraph();
        if (tuner_) setModeOnFilter(tuner_, 1);
        return;
    }
    if (channel == SCAN_STEP_END) {
        if (result) *result = SCAN_STEP_END;
        releaseScanGraph();
        found_.clear();
        return;
    }
    if (!startChannel(channel, result)) return;
    intptr_t r = storeResult(channel, checkVideoDecoderSignalExist(channel, 0), 0);
    if (result) *result = r;
}

bool ScanChAlgorithm::buildScanGraph() {
    if (!tuner_) return false;
    // A scan begun again without its end keeps one graph.
    if (g_scanGraph) {
        g_scanGraph->Release();
        g_scanGraph = nullptr;
    }
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&g_scanGraph))) ||
        !g_scanGraph)
        return false;
    // If the filter cannot be added, the graph is still held and goes away with the end step or
    // the next begin.
    return SUCCEEDED(g_scanGraph->AddFilter(tuner_, L"TunerFilter"));
}

bool ScanChAlgorithm::releaseScanGraph() {
    if (!tuner_) return false;
    if (g_scanGraph) g_scanGraph->Release();
    g_scanGraph = nullptr;
    return true;
}

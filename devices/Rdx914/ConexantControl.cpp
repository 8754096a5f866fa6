// The Conexant boards' control object over their model wrapper.
#include "ConexantControl.h"

#include "HwID.h"
#include "IChannelProp.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "ModelFilters.h"
#include "ScanChAlgorithm.h"
#include "TunerCom.h"

namespace {

bool scanBoundary(int channel) {
    return channel == SCAN_CHANNEL_BEGIN || channel == SCAN_CHANNEL_END;
}

// The decoder setting, applied when it differs from the cached value.
void applyDecoder(ISrcFilter_Base* wrapper, int* cache, int percent, void (ISrcFilter_Base::*set)(int)) {
    if (!wrapper || percent == *cache) return;
    (wrapper->*set)(percent);
    *cache = percent;
}

}  // namespace

ConexantControl::ConexantControl(ISrcFilter_Base* wrapper, IKivoProp* property)
    : DsHwControl(wrapper, property) {}

// The debug channel closes with the member, before the generic part goes.
ConexantControl::~ConexantControl() = default;

void ConexantControl::forgetTuning() {
    tunerSource_ = currentChannel_ = channelPlan_ = currentSource_ = fineTune_ = -1;
}

void ConexantControl::scanChannelByTuner(int channel, intptr_t* result) {
    if (scanBoundary(channel)) forgetTuning();
    if (!wrapper_) return;
    ScanChAlgorithm scan(wrapper_->getI2c(), wrapper_->getTunerAddress(), wrapper_->getTunerFilter(),
                         tunerCom_getChannelProp(-1));
    scan.scanChByTunerAlgorithm(channel, result);
}

void ConexantControl::scanChannelByDecoder(int channel, intptr_t* result) {
    if (scanBoundary(channel)) forgetTuning();
    if (channel == SCAN_CHANNEL_BEGIN) applyDefaultVideoStandard();
    if (!wrapper_) return;
    ScanChAlgorithm scan(wrapper_->getI2c(), wrapper_->getTunerAddress(), wrapper_->getTunerFilter(),
                         tunerCom_getChannelProp(-1));
    scan.scanChByDecoderLock(channel, result);
}

void ConexantControl::setBrightness(int p) {
    applyDecoder(wrapper_, &brightness_, p, &ISrcFilter_Base::setDecoderBrightness);
}
void ConexantControl::setSaturation(int p) {
    applyDecoder(wrapper_, &saturation_, p, &ISrcFilter_Base::setDecoderSaturation);
}
void ConexantControl::setContrast(int p) {
    applyDecoder(wrapper_, &contrast_, p, &ISrcFilter_Base::setDecoderContrast);
}
void ConexantControl::setSharpness(int p) {
    applyDecoder(wrapper_, &sharpness_, p, &ISrcFilter_Base::setDecoderSharpness);
}
void ConexantControl::setHue(int p) {
    applyDecoder(wrapper_, &hue_, p, &ISrcFilter_Base::setDecoderHue);
}

bool ConexantControl::onGraphStop() {
    return wrapper_ && wrapper_->disableTvOutput();
}

void ConexantControl::resetMtsAfterTune() {
    setTvAudioMode(-1);
    if (wrapper_) wrapper_->refreshDecoderSync();
}

void ConexantControl::initTuner(IGraphBuilder*, IGraphBuilder*) {
    if (wrapper_) wrapper_->initTuner();
}

void ConexantControl::resetMts() {
    if (wrapper_) wrapper_->refreshDecoderSync();
}

int ConexantControl::selectVideoSource(int source) {
    if (property_ && property_->getHardwareId() == HW_RDX795) {
        if (!wrapper_) return SELECT_SOURCE_NOT_OPEN;
        if (source == VIDEO_SOURCE_TV) {
            currentChannel_ = -1;
            wrapper_->setTunerPower(1);
        }
    }
    if (!wrapper_) return SELECT_SOURCE_NOT_OPEN;
    ITunerSysManager* tuners = tunerCom_getTunerSysManager();
    IChannelProp* table = tunerCom_getChannelProp(-1);
    const int tunerSource = tuners ? tuners->getTunerSource() : -1;
    const int channel = table ? table->getCurrentChannel() : -1;
    const int plan = tuners ? tuners->getChSys(tunerSource) : -1;
    const int offset = table ? table->getFreqOffset(channel) : 0;
    bool changed = false;
    if (tunerSource != tunerSource_ || channel != currentChannel_ || plan != channelPlan_ ||
        offset != fineTune_) {
        tunerSource_ = tunerSource;
        currentChannel_ = channel;
        channelPlan_ = plan;
        fineTune_ = offset;
        wrapper_->setTvChannel(channel);
        changed = true;
    }
    if (source != currentSource_) {
        applyVideoSettings();
        wrapper_->selectVideoSource(source);
        currentSource_ = source;
        changed = true;
    }
    return changed ? SELECT_SOURCE_CHANGED : SELECT_SOURCE_UNCHANGED;
}

void ConexantControl::setTvChannel(int channel) {
    if (wrapper_) wrapper_->setTvChannel(channel);
}

int ConexantControl::detectVideoSignal(int source, int* is625Lines, int* locked, int* videoStandard) {
    if (!wrapper_) return 0;
    int p625 = 0, lock = 0, standard = 0;
    const int result = wrapper_->detectVideoSignal(source, &p625, &lock, &standard);
    if (is625Lines) *is625Lines = p625;
    if (locked) *locked = lock;
    if (videoStandard) *videoStandard = standard;
    storeDetectedFormat(source, lock, p625, standard);
    return result;
}

int ConexantControl::applyGrSetting() {
    if (wrapper_ && wrapper_->hasGrChip()) {
        const bool tuner = currentInput() == VIDEO_SOURCE_TV;
        wrapper_->resetGr(tuner);
        wrapper_->setGrEnable(tuner);
    }
    return 1;
}

int ConexantControl::apply3DSetting() {
    const int input = currentInput();
    if (wrapper_ && wrapper_->has3DChip() &&
        (input == VIDEO_SOURCE_TV || input == VIDEO_SOURCE_AV1 || input == VIDEO_SOURCE_AV2)) {
        IHardwareProp* hw = property_ ? property_->getHardwareProp() : nullptr;
        wrapper_->reset3D(true);
        wrapper_->set3DEnable(hw && hw->getParam(HWPARAM_3D_ENABLE) != 0);
    }
    return 1;
}

bool ConexantControl::checkWrapperFirmware(bool* mismatch) {
    auto* pci = dynamic_cast<Zlw736_Filter*>(wrapper_);
    if (!pci) return false;
    const bool ok = pci->checkQmf58Firmware();
    if (mismatch) *mismatch = !ok;
    return true;
}

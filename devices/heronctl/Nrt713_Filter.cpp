// The heron cards' wrapper.
#include "Nrt713_Filter.h"

#include <cstring>

#include "BusDevs.h"
#include "DriverInterfaceHeron.h"
#include "DsTuner.h"
#include "GpioI2cHeron.h"
#include "ICountryTvDataBase.h"
#include "IChannelProp.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "IVideoProp.h"
#include "KivoIrIc.h"
#include "TunerCom.h"
#include "VideoProcAmp.h"

using kivo::com::ComPtr;

// Builds the heron card's devices in a fixed order, then serves tuning and signal queries through
// them. The constructor installs the driver and the GPIO bus, probes the tuner and the chips over
// that bus, publishes the findings to the settings and creates the IR receiver on the same bus.
// Source selection and fine tuning both end in tuneCurrentChannel, which programs the tuner
// through the channel table and does nothing without a table, a bus or a tuner address.
Nrt713_Filter::Nrt713_Filter(IKivoProp* property, const BoardFilterSet& filters)
    : RdXXX_HeronBase(property, filters) {
    auto* driver = new PciDriverHeron(filters.encoder, status_, property);
    adoptHeronDriver(driver, new GpioI2cHeron(filters.capture));
    std::memset(&boardRecord_, 0, sizeof boardRecord_);
    detectTunerAddress();
    detectBoardChips();
    IVideoProp* video = property_ ? property_->getVideoProp() : nullptr;
    // The offered sources must match the tuner: FM is added only when the tuner supports it, and
    // otherwise a stored FM choice falls back to TV.
    if (filters.tuner && isFmRadioSupported(filters.tuner)) {
        if (video) video->addFmSource();
    } else if (video && video->getVideoSourceSetting() &&
               video->getVideoSourceSetting()->getSelectedKey() == VIDEO_SOURCE_FM) {
        video->getVideoSourceSetting()->selectKey(VIDEO_SOURCE_TV);
    }
    if (IHardwareProp* hw = property_ ? property_->getHardwareProp() : nullptr) {
        // Both flags are filled by detectBoardChips, so this block has to stay after that call.
        hw->setParam(HWPARAM_GR_EXIST, grPresent_);
        hw->setParam(HWPARAM_3D_EXIST, threeDPresent_);
    }
    // The qualified name runs exactly this base version and bypasses virtual dispatch.
    RdXXX_Filter::initI2cDevices();
    status_[STATUS_DEVICE_OPEN] = 1;
    irReceiver_ = new KivoIrIc(i2c_);
}

Nrt713_Filter::~Nrt713_Filter() {
    // The receiver was built on i2c_, so it goes here, before the base class destructors run.
    delete irReceiver_;
    irReceiver_ = nullptr;
}

int Nrt713_Filter::detectBoardChips() {
    // Without a bus the chip fields keep their earlier values, and the stored decoder type is
    // returned.
    if (i2c_) _busDevs_getHardwareIC(i2c_, &decoderType_, &grPresent_, &threeDPresent_);
    return decoderType_;
}

void Nrt713_Filter::tuneCurrentChannel(int offset) {
    IChannelProp* table = channels();
    if (!table || !i2c_ || tunerAddress_ == 0) return;
    const int channel = table->getCurrentChannel();
    table->setTunerFreq(i2c_, tunerAddress_, table->getFreqWithOffset(channel, offset));
}

void Nrt713_Filter::selectVideoSource(int source) {
    IChannelProp* table = channels();
    if (source == VIDEO_SOURCE_TV && table)
        tuneCurrentChannel(table->getFreqOffset(table->getCurrentChannel()));
}

void Nrt713_Filter::setFineTune(int fineTune) {
    IChannelProp* table = channels();
    if (!table) return;
    // The offset is stored first, so a later return to the TV source reads the same value back
    // through getFreqOffset.
    table->setFreqOffset(table->getCurrentChannel(), fineTune);
    tuneCurrentChannel(fineTune);
}

int Nrt713_Filter::detectVideoSignal(int source, int* is625Lines, int* locked, int* videoStandard) {
    if (source != VIDEO_SOURCE_TV) return getVideoDecoderStatus(is625Lines, locked, videoStandard);
    // For TV the line count and the standard come from the country setting; only the lock is
    // measured.
    CountrySetting cs{};
    tunerCom_getCurrentCountrySetttingProp(&cs);
    if (is625Lines) *is625Lines = cs.isPal ? 1 : 0;
    // The decoder's real lock: a channel without a station is not reported as one.
    IBaseFilter* capture = getCaptureFilter();
    if (locked) *locked = capture && isVideoLocked(ComPtr<IBaseFilter>(capture)) ? 1 : 0;
    if (videoStandard) *videoStandard = cs.airTunerSys;
    return 1;
}

void Nrt713_Filter::getPciIds(int* vendorId, int* deviceId, int* subSystemId, int* subVendorId) {
    // Null pointers are skipped, so a caller may ask for a subset of the ids.
    for (int* p : {vendorId, deviceId, subSystemId, subVendorId})
        if (p) *p = 0;
}

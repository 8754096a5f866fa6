// The shared part of the WDM-filter control objects.
#include "KEL98x_WdmControl.h"

#include "CCrossbar.h"
#include "DetectedVideoFormat.h"
#include "DsTuner.h"
#include "DsTvAudio.h"
#include "EncoderChipStatus.h"
#include "ICountryTvDataBase.h"
#include "IChannelProp.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "TunerCom.h"
#include "TunerDb.h"
#include "VideoProcAmp.h"
#include "win/clock.h"

using kivo::com::ComPtr;

KEL98x_WdmControl::KEL98x_WdmControl(IKivoProp* property, const char* debugFile, const char* debugName)
    : property_(property), debug_(debugFile, debugName) {}

KEL98x_WdmControl::~KEL98x_WdmControl() {
    resetCachedSettings();
    delete tunerCtl_;
    delete crossbarCtl_;
}

void KEL98x_WdmControl::attachFront(DsTunerForm form) {
    if (crossbar_) crossbarCtl_ = new CCrossbar(crossbar_.get());
    if (tuner_) tunerCtl_ = new DsTuner(tuner_.get(), form);
}

void KEL98x_WdmControl::resetCachedSettings() {
    gamma_ = contrast_ = sharpness_ = saturation_ = hue_ = brightness_ = -1;
    lastSource_ = lastChannel_ = -1;
    if (property_ && property_->getHardwareProp()) property_->getHardwareProp()->setVideoSignalMask(0);
}

int KEL98x_WdmControl::currentInput() const {
    IVideoProp* v = property_ ? property_->getVideoProp() : nullptr;
    return v && v->getVideoSourceSetting() ? v->getVideoSourceSetting()->getSelectedKey() : lastSource_;
}

int KEL98x_WdmControl::currentChannel() {
    IChannelProp* table = tunerCom_getChannelProp(-1);
    return table ? table->getCurrentChannel() : -1;
}

void KEL98x_WdmControl::applyProcAmp(int* cache, int percent, int property) {
    if (!hasTools() || percent == *cache) return;
    setProcAmpPercent(capture_, static_cast<VideoProcAmpProperty>(property), percent);
    *cache = percent;
}

void KEL98x_WdmControl::setBrightness(int percent) {
    applyProcAmp(&brightness_, percent, VideoProcAmp_Brightness);
}
void KEL98x_WdmControl::setSaturation(int percent) {
    applyProcAmp(&saturation_, percent, VideoProcAmp_Saturation);
}
void KEL98x_WdmControl::setContrast(int percent) {
    applyProcAmp(&contrast_, percent, VideoProcAmp_Contrast);
}
void KEL98x_WdmControl::setSharpness(int percent) {
    applyProcAmp(&sharpness_, percent, VideoProcAmp_Sharpness);
}
void KEL98x_WdmControl::setHue(int percent) {
    applyProcAmp(&hue_, percent, VideoProcAmp_Hue);
}

void KEL98x_WdmControl::setGammaCorrection(int level) {
    if (!hasTools()) return;
    if (level == -1) level = settingValueOr(selectedVideoSetting(property_, &IVideoProp::getGammaSetting), 0);
    gamma_ = level;
}

void KEL98x_WdmControl::setTvAudioMode(int mode) {
    if (currentInput() != VIDEO_SOURCE_TV) return;
    if (mode == -1) {
        IChannelProp* table = tunerCom_getChannelProp(-1);
        mode = table ? table->getMts(-1) : 0;
    }
    if (tvAudio_) DsTvAudio(tvAudio_.get()).setTvAudioMode(static_cast<short>(mode));
}

bool KEL98x_WdmControl::applyVideoFormat(int, int) {
    if (!hasTools()) return false;
    applyVideoSettings();
    // The adjust-colour switch has nothing to drive on these cards.
    return true;
}

bool KEL98x_WdmControl::checkDeviceStatus(int* errorCode) {
    if (filtersFound_) {
        if (errorCode) *errorCode = 0;
        return true;
    }
    if (errorCode) *errorCode = RESULT_SRC_ACTIVATE_ERROR;
    return false;
}

void KEL98x_WdmControl::setTvChannel(int channel) {
    if (tunerCtl_) tunerCtl_->setChannel(channel);
}

void KEL98x_WdmControl::reapplyVideoSettings() {
    gamma_ = contrast_ = sharpness_ = saturation_ = hue_ = brightness_ = -1;
    applyVideoSettings();
}

void KEL98x_WdmControl::applyPictureSettings() {
    setBrightness(settingValueOr(selectedVideoSetting(property_, &IVideoProp::getBrightnessSetting), 50));
    setSaturation(settingValueOr(selectedVideoSetting(property_, &IVideoProp::getSaturationSetting), 50));
    setHue(settingValueOr(selectedVideoSetting(property_, &IVideoProp::getHueSetting), 50));
    setContrast(settingValueOr(selectedVideoSetting(property_, &IVideoProp::getContrastSetting), 50));
    setSharpness(settingValueOr(selectedVideoSetting(property_, &IVideoProp::getSharpnessSetting), 50));
    setGammaCorrection(settingValueOr(selectedVideoSetting(property_, &IVideoProp::getGammaSetting), 0));
    setNoiseReduction(property_ ? property_->getParam(KIVOPARAM_NOISE_REDUCTION_LEVEL) : 0);
}

void KEL98x_WdmControl::selectLineInput(int source, int settleMs) {
    if (!crossbarCtl_ || source == lastSource_) return;
    crossbarCtl_->route(source == VIDEO_SOURCE_AV1 ? CROSSBAR_INPUT_COMPOSITE : CROSSBAR_INPUT_SVIDEO);
    if (settleMs > 0) Sleep(static_cast<DWORD>(settleMs));
    applyVideoSettings();
}

void KEL98x_WdmControl::setAnalogVideoStandard(int, int videoStandard) {
    if (capture_) setTvFormat(capture_, 0, videoStandard);
}

int KEL98x_WdmControl::reportDetectedFormat(int source, bool locked, int* is625Lines, int* lockedOut,
                                            int* videoStandard) {
    int p625 = 0, standard = 0;
    currentCountryFormat(&p625, &standard);
    const int lock = locked ? 1 : 0;
    if (is625Lines) *is625Lines = p625;
    if (lockedOut) *lockedOut = lock;
    if (videoStandard) *videoStandard = standard;
    if (lock == 1)
        setAnalogVideoStandard(p625, standard);
    else
        applyDefaultVideoStandard();
    storeDetectedFormat(source, lock, p625, standard);
    return 1;
}

void KEL98x_WdmControl::applyDefaultVideoStandard() {
    if (usesCountryFormat(currentInput())) {
        ICountryTvDataBase* db = tunerDb_getCountryTvDataBase();
        ITunerSysManager* tuners = tunerCom_getTunerSysManager();
        CountrySetting cs{};
        cs.airTunerSys = 0xC122;
        if (db && tuners) db->getCountrySetting(tuners->getHwCountryId(), -1, &cs);
        setAnalogVideoStandard(cs.isPal, cs.airTunerSys);
        return;
    }
    // The encoder record keeps the line flag; the standard detected last is the decoder's colour type.
    EncoderChipStatus* rec = property_ ? property_->getEncoderChipStatus() : nullptr;
    IVideoProp* v = property_ ? property_->getVideoProp() : nullptr;
    if (v && v->getDecoderColorTypeSetting())
        setAnalogVideoStandard(rec ? rec->palFlag : 0, v->getDecoderColorTypeSetting()->getSelectedKey());
}

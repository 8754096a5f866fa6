// The device-control base of the DVB-T families.
#include "DvbtHwControl.h"

#include "IChannelProp.h"
#include "IKivoProp.h"
#include "IVideoProp.h"
#include "TunerCom.h"

void DvbtHwControl::scanChannelByTuner(int channel, intptr_t* result) {
    if (result && (channel == SCAN_CHANNEL_BEGIN || channel == SCAN_CHANNEL_END)) *result = channel;
}

DVBT_PID_Data* DvbtHwControl::getDvbtChannelInfo(int channelIndex) {
    IChannelProp* table = tunerCom_getChannelProp(-1);
    if (!table || channelIndex < table->getMinChannel() || channelIndex >= table->getMaxChannel())
        return nullptr;
    return table->getDvbtChannelData(channelIndex);
}

void DvbtHwControl::applyStoredVideoSettings(IKivoProp* property) {
    IVideoProp* video = tunerCom_getVideoProp();
    if (!video) return;
    auto value = [](ISetting* s) { return s ? s->getValue() : 0; };
    setBrightness(value(video->getBrightnessSetting(VIDEO_SOURCE_SELECTED)));
    setSaturation(value(video->getSaturationSetting(VIDEO_SOURCE_SELECTED)));
    setHue(value(video->getHueSetting(VIDEO_SOURCE_SELECTED)));
    setContrast(value(video->getContrastSetting(VIDEO_SOURCE_SELECTED)));
    setSharpness(value(video->getSharpnessSetting(VIDEO_SOURCE_SELECTED)));
    setGammaCorrection(value(video->getGammaSetting(VIDEO_SOURCE_SELECTED)));
    setNoiseReduction(property ? property->getParam(KIVOPARAM_NOISE_REDUCTION_LEVEL) : 0);
}

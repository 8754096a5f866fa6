// The device-control base of the DVB-T families.
#include "DvbtHwControl.h"

#include "CachedPicture.h"
#include "IChannelProp.h"
#include "IKivoProp.h"
#include "IVideoProp.h"
#include "TunerCom.h"

// Supplies common DVB-T device behaviour: a scan step that only echoes the begin and end markers,
// a channel record lookup, and the stored picture settings.
void DvbtHwControl::scanChannelByTuner(int channel, intptr_t* result) {
    if (result && (channel == SCAN_CHANNEL_BEGIN || channel == SCAN_CHANNEL_END)) *result = channel;
}

DVBT_PID_Data* DvbtHwControl::getDvbtChannelInfo(int channelIndex) {
    IChannelProp* table = tunerCom_getChannelProp(-1);
    // The upper bound is exclusive: with bounds 1 and 5, index 4 is looked up and 5 gives null.
    if (!table || channelIndex < table->getMinChannel() || channelIndex >= table->getMaxChannel())
        return nullptr;
    return table->getDvbtChannelData(channelIndex);
}

void DvbtHwControl::applyStoredVideoSettings(IKivoProp* property) {
    IVideoProp* video = tunerCom_getVideoProp();
    if (!video) return;
    applyStoredPicture(*this, video, 0, false,
                       property ? property->getParam(KIVOPARAM_NOISE_REDUCTION_LEVEL) : 0);
}

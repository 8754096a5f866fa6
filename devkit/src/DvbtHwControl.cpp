#include "DvbtHwControl.h"

#include "IChannelProp.h"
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

// The reservation steps that ask the configuration store: the viewer's current reservation and the editor's
// template.
#include <string>

#include "EncoderChipStatus.h"
#include "IChannelProp.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "ReservationTools.h"
#include "TunerCom.h"
#include "gui/sysutils.h"

namespace {

// The name of a channel of the stored tuner source; empty when it has none.
std::string storedSourceChannelName(IChannelProp* channels, int channelNo) {
    // A missing channel list and a channel without a name both give an empty string, so callers
    // never handle a null pointer.
    const char* name = channels != nullptr ? channels->getChannelName(channelNo) : nullptr;
    return name != nullptr ? name : "";
}

// Key 0 stands in for a setting the store does not offer, here and in defaultKeyOf.
int selectedKeyOf(ISettingData* list) {
    return list != nullptr ? list->getSelectedKey() : 0;
}

int defaultKeyOf(ISettingData* list) {
    return list != nullptr ? list->getDefaultKey() : 0;
}

}  // namespace

// Either property object may be null: the fields read from it become 0, but without kivoProp the
// per-format settings below are not touched and keep what the item already held.
void makeCurrentReservation(ReservationUiItem* item, IKivoProp* kivoProp, IVideoProp* videoProp) {
    if (item == nullptr) return;
    const double now = kivo::vcl::Now();
    item->enabled = 1;
    item->videoSource = VIDEO_SOURCE_TV;

    ITunerSysManager* tuner = tunerCom_getTunerSysManager();
    IChannelProp* channels = tunerCom_getChannelProp(-1);
    item->airCable = tuner != nullptr ? tuner->getTunerSource() : 0;
    item->channelNo = channels != nullptr ? channels->getCurrentChannel() : 0;
    item->recordMode = RECORD_MODE_SPECIFY_DATE;

    IStringSetting* recordFile = kivoProp != nullptr ? kivoProp->getRecordFileNameSetting() : nullptr;
    // Only the folder part of the stored record file name goes into the item.
    const char* recordName = recordFile != nullptr ? recordFile->getValue() : nullptr;
    copyReservationText(item->recordPath, kivo::vcl::ExtractFilePath(recordName ? recordName : "").c_str());

    item->outputType = kivoProp != nullptr ? selectedKeyOf(kivoProp->getOutputTypeSetting()) : 0;
    // channelNo must be set by now, since the channel name is looked up with it.
    stampNewReservation(item, storedSourceChannelName(channels, item->channelNo).c_str(), now);

    if (kivoProp != nullptr) {
        EncoderChipStatus* status = kivoProp->getEncoderChipStatus();
        const int pal = status != nullptr ? status->palFlag : 0;
        ReservationItemAccessor accessor(item);
        // Each of these formats is filled, not just the one in outputType, so the item holds
        // settings for whichever of them is chosen later.
        for (int format : {OUTPUT_TYPE_VCD, OUTPUT_TYPE_SVCD, OUTPUT_TYPE_DVD, OUTPUT_TYPE_MPEG1,
                           OUTPUT_TYPE_MPEG2, OUTPUT_TYPE_MPEG4_ASF}) {
            accessor.setVideoBitRate(format, selectedKeyOf(kivoProp->getVideoBitRateSetting(format)));
            accessor.setAudioBitRate(format, selectedKeyOf(kivoProp->getAudioBitRateSetting(format)));
            // The default, not the selected resolution: a reservation starts from the format's own size.
            accessor.setResolution(format, defaultKeyOf(kivoProp->getResolutionSetting(format, pal)));
            accessor.setSampleRate(format, selectedKeyOf(kivoProp->getAudioSampleRateSetting(format)));
        }
    }
    item->sourceType =
        videoProp != nullptr ? defaultKeyOf(videoProp->getSourceTypeSetting(VIDEO_SOURCE_TV)) : 0;
    item->closeApp = 0;
    item->shutdownPc = 0;
}

// The item is stored as one formatted line, which loadEncoderDefaults reads back under the same
// value name.
bool saveCurrentEncoderSetting(IKivoProp* kivoProp, IVideoProp* videoProp) {
    ReservationUiItem item;
    makeCurrentReservation(&item, kivoProp, videoProp);
    return writeReservationValue(CURRENT_ENCODER_SETTING_VALUE, formatReservationLine(&item));
}

// Returns the parser's result, or 0 for a null item; stamping a new item does not change it.
int loadEncoderDefaults(ReservationUiItem* item, int newItem) {
    if (item == nullptr) return 0;
    // Preset because the result of the read is ignored: if the read leaves the string alone, the
    // default line is parsed.
    std::string line = RESERVATION_VALUE_DEFAULT;
    readReservationValue(CURRENT_ENCODER_SETTING_VALUE, &line);
    const int parsed = parseReservationLine(line.c_str(), item);
    // Runs after the parse because channelNo comes from the stored line, and runs even if parsing
    // returned 0. Any value but 1 keeps the parsed item as it is.
    if (newItem == 1) {
        const std::string channelName = storedSourceChannelName(tunerCom_getChannelProp(-1), item->channelNo);
        stampNewReservation(item, channelName.c_str(), kivo::vcl::Now());
    }
    return parsed;
}

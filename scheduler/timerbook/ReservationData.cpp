// The dialog's shared choices and accepted flag.
#include "ReservationData.h"

#include <string>

#include "IChannelProp.h"
#include "ProductTable.h"
#include "TimerbookStrings.h"
#include "TunerCom.h"
#include "gui/sysutils.h"

namespace {

// The order must follow the string resources, because the constructor pairs these keys with
// consecutive ids.
constexpr int kRecordModeKeys[] = {RECORD_MODE_SPECIFY_DATE, RECORD_MODE_EVERY_DAY,  RECORD_MODE_MON_TO_FRI,
                                   RECORD_MODE_MON_TO_SAT,   RECORD_MODE_WEEKLY_MON, RECORD_MODE_WEEKLY_TUE,
                                   RECORD_MODE_WEEKLY_WED,   RECORD_MODE_WEEKLY_THU, RECORD_MODE_WEEKLY_FRI,
                                   RECORD_MODE_WEEKLY_SAT,   RECORD_MODE_WEEKLY_SUN};

}  // namespace

ReservationData::ReservationData(IKivoProp* kivoProp, ReservationItemMap* itemMap)
    : kivoProp_(kivoProp), itemMap_(itemMap) {
    // Counts up one string id per key, starting at the text for a specified date.
    int id = STR_RECORD_MODE_SPECIFY_DATE;
    for (int key : kRecordModeKeys) recordModes.addItem(key, loadResourceString(id++));
    buildChannelList();
    accepted = false;
}

ReservationData::~ReservationData() = default;

void ReservationData::copyItem(int id, ReservationUiItem* dest) {
    const ReservationUiItem* stored = itemMap_ != nullptr ? itemMap_->findItem(id) : nullptr;
    if (stored != nullptr && dest != nullptr) *dest = *stored;
}

// Rebuilds the list from scratch and leaves it empty when there is no channel table. The upper
// channel number is exclusive.
void ReservationData::buildChannelList() {
    channels.clearItems();
    IChannelProp* table = tunerCom_getChannelProp(-1);
    if (table == nullptr) return;
    for (int n = table->getMinChannel(); n < table->getMaxChannel(); ++n) {
        if (!table->isChannelOk(n)) continue;
        const char* stored = table->getChannelName(n);
        std::string text = stored != nullptr ? stored : "";
        const std::string plain = "CH" + std::to_string(n);
        // Channel 5 named "News" is listed as "News (CH5)"; a name of "ch5" is left alone, since
        // the comparison ignores case.
        if (kivo::vcl::UpperCase(text) != plain) text += " (" + plain + ")";
        channels.addItem(n, text.c_str());
    }
    // When the current channel is not in the list, the first entry is chosen so that a filled list
    // has a selection.
    if (!channels.selectKey(table->getCurrentChannel()) && channels.getItemCount() > 0)
        channels.selectIndex(0);
}

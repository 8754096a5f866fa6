// What the schedule editor's dialog pages share: the record-mode and channel choices, the accepted flag
// and the copy of a stored reservation.
#pragma once

#include "ReservationItemMap.h"
#include "SettingString.h"

class IKivoProp;

class ReservationData {
  public:
    ReservationData(IKivoProp* kivoProp, ReservationItemMap* itemMap);
    virtual ~ReservationData();
    ReservationData(const ReservationData&) = delete;
    ReservationData& operator=(const ReservationData&) = delete;

    bool isAccepted() const { return accepted; }
    void setAccepted(bool a) { accepted = a; }
    // The stored reservation of that id, whole, into dest; dest is left as it is when there is none.
    void copyItem(int id, ReservationUiItem* dest);
    // One choice per channel found by the scan: "NAME (CHn)", or the name alone when it is CHn.
    void buildChannelList();

    SettingString recordModes{nullptr, RECORD_MODE_SPECIFY_DATE};
    SettingString channels{nullptr, 3};
    bool accepted = false;

  private:
    IKivoProp* kivoProp_;
    ReservationItemMap* itemMap_;
};

// The search that the modules of boards with standard WDM filters share: list the present devices of
// a board's hardware ids, let the configuration store choose one of them by its bus information, and
// bind that device's filters by its device path.
#pragma once

#include <initializer_list>
#include <string>

#include <dshow.h>

class IKivoProp;

// The filters of one board; each is a reference the holder releases (null when not found).
struct BoardFilterSet {
    IBaseFilter* crossbar = nullptr;
    IBaseFilter* tuner = nullptr;
    IBaseFilter* tvAudio = nullptr;
    IBaseFilter* capture = nullptr;
    IBaseFilter* encoder = nullptr;  // the multiplexer (or encoder) device
    IBaseFilter* unused = nullptr;   // kept for the sixth place of the control objects; never filled

    void release();
};

// What findBoardFilters binds.
enum BoardFilterKind {
    BOARD_FILTER_CAPTURE = 1,
    BOARD_FILTER_ENCODER = 2,
    BOARD_FILTER_CROSSBAR = 4,
    BOARD_FILTER_TUNER = 8,
    BOARD_FILTER_TVAUDIO = 16,
};

// A device listing of the media class with room for `capacity` entries.
class BoardDeviceList {
  public:
    explicit BoardDeviceList(int capacity = 12);
    // Appends the present devices of the hardware id while room is left; the number appended.
    int append(const std::string& hardwareId);
    // The same over the image device class (cameras and some USB boxes are listed there).
    int appendImageDevices(const std::string& hardwareId);
    // Appends the devices of the first of the ids that has any; the number appended.
    int appendFirst(std::initializer_list<const char*> hardwareIds);
    // A new list of the first of the ids that has devices.
    static BoardDeviceList firstOf(std::initializer_list<const char*> hardwareIds);
    int count() const { return count_; }
    void clear() { count_ = 0; }
    // Hands the list to the store and gives the device text of the entry it selects ("" when none);
    // `index` receives the entry's place (-1 when none). Without a store, the first entry.
    std::string select(IKivoProp* prop, int* index = nullptr) const;
    // The device text of the entry at the index; "" for -1 or an index past the list. Boards whose
    // functions are listed under several ids take each list at the index chosen in the first.
    std::string pathAt(int index) const;

  private:
    int appendListed(int (*list)(const std::string&, char*, int), const std::string& hardwareId);

    std::string entries_;
    int capacity_;
    int count_ = 0;
};

// Binds, in this order, the capture filter (video input category), the encoder (`encoderCategory`),
// the crossbar, the tuner and the TV audio filter named in `wanted`, each the first whose device path
// holds `devicePath`; the kinds bound.
int findBoardFilters(const std::string& devicePath, int wanted, const GUID& encoderCategory,
                     BoardFilterSet* out);

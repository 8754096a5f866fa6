// What a time-shift buffer reads from the configuration store and the positions it reports back.
#pragma once

#include <string>

class IKivoProp;

// The buffer's view of the store's property object: the three file names, the space to leave
// free, the pause-buffer size, the encoder's video bit-rate code and the position reports.
class ITimeShiftStore {
  public:
    virtual std::string getRecordFileName() = 0;
    virtual std::string getPauseFileName() = 0;
    virtual std::string getPlayFileName() = 0;
    // "SystemSpace": megabytes to leave free on the drive.
    virtual int getSystemSpaceMB() = 0;
    virtual int getPauseBufferSizeMB() = 0;
    // EncoderChipStatus video bit-rate code (2.5 kbit/s units).
    virtual int getVideoBitRateCode() = 0;
    // Three millisecond ticks (first write, last completed block, current read); -1 leaves one as it is.
    virtual void setTimeShiftPosition(int firstWrite, int lastBlock, int read) = 0;

  protected:
    ~ITimeShiftStore() = default;
};

// Finds the store view of a property object; the buffer keeps the answer for as long as it keeps
// the property object. Null when the object has none (the buffer then reads no settings and
// reports nothing).
using TimeShiftStoreBinder = ITimeShiftStore* (*)(IKivoProp* settings);

// One time-shift filter driven through whichever private interface it answers.
#pragma once

#include <cstdint>

#include "TimeShiftInterfaces.h"

// Made around one call on the caller's stack; holds neither the filter nor the settings object.
class TimeDelayFilterWrap {
  public:
    TimeDelayFilterWrap(IBaseFilter* filter, IKivoProp* prop) : filter_(filter), prop_(prop) {}

    // playback: play the finished file of PlayFileName; otherwise open the disk buffer
    // (record: the RecordFileName file, else the time-shift ring in PauseFileName).
    void openBuffer(bool playback, bool record);
    void closeBuffer();
    // First status word in the upper 32 bits, the second in the lower; 0 when nothing answered.
    uint64_t getBufferStatus();
    void pauseGraph(int doPause);
    void jumpToLive(int doIt);
    void keepBehindLiveEdge(int timeoutMs);

  private:
    // Renames the pause file when it names the record file (case ignored).
    void separatePauseFromRecordFile();

    IBaseFilter* filter_;
    IKivoProp* prop_;
};

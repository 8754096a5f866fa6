// The channel scan of boards whose tuner is a WDM tuner filter: the driver tunes channel numbers, and a
// channel holds a station when the video decoder locks 500 ms after tuning. The same step protocol as
// the I2C scan; the board's analog filters stay connected in a process-wide graph from the begin step
// to the end step.
#pragma once

#include <cstdint>
#include <functional>

#include <dshow.h>

#include "MyDebug.h"

class IChannelProp;

// The board's own lock test (1: locked), bound to its object; empty: the capture filter's decoder.
using ScanLockTest = std::function<int()>;

template <class T>
ScanLockTest bindLockTest(T* object, int (T::*method)()) {
    return [object, method] { return (object->*method)(); };
}

class ScanChAlgorithm2 {
  public:
    // None of the filters or the table is owned; any filter may be null.
    ScanChAlgorithm2(IBaseFilter* tuner, IBaseFilter* capture, IBaseFilter* crossbar, IBaseFilter* tvAudio,
                     IChannelProp* channels, ScanLockTest lockTest = {});
    virtual ~ScanChAlgorithm2();
    ScanChAlgorithm2(const ScanChAlgorithm2&) = delete;
    ScanChAlgorithm2& operator=(const ScanChAlgorithm2&) = delete;

    // -2 begin, -3 end, otherwise a channel: result channel | 0x10000 when the decoder locked.
    void scanChannel(int channel, intptr_t* result);

    int checkLock();
    bool buildScanGraph();
    bool releaseScanGraph();

    // This unit's process-wide graph (null outside a scan).
    static IGraphBuilder* scanGraph();

  private:
    ScanLockTest lockTest_;
    IChannelProp* channels_;
    MyDebug debug_{MYDEBUG_ARGS("ScanChAlgorithm2")};
    IBaseFilter* tuner_;
    IBaseFilter* capture_;
    IBaseFilter* crossbar_;
    IBaseFilter* tvAudio_;
};

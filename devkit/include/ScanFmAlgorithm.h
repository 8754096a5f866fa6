// The FM station scan over a WDM tuner filter in FM radio mode: one station of the FM plan per scan
// step, found when the tuner reports a signal 100 ms after tuning its frequency.
#pragma once

#include <cstdint>

#include <dshow.h>

#include "MyDebug.h"

class IChannelProp;

class ScanFmAlgorithm {
  public:
    // The tuner filter and the FM channel table; neither is owned.
    ScanFmAlgorithm(IBaseFilter* tuner, IChannelProp* channels);
    virtual ~ScanFmAlgorithm();
    ScanFmAlgorithm(const ScanFmAlgorithm&) = delete;
    ScanFmAlgorithm& operator=(const ScanFmAlgorithm&) = delete;

    // -2 begin, -3 end, otherwise a channel of the FM plan: result channel | 0x10000 when found.
    void scanFm(int channel, intptr_t* result);

    // This unit's process-wide graph (null outside a scan).
    static IGraphBuilder* scanGraph();

  private:
    IChannelProp* channels_;
    MyDebug debug_{MYDEBUG_ARGS("ScanFmAlgorithm")};
    IBaseFilter* tuner_;
};

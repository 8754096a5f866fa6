// Time-shift position control over one graph, and the playctl seeking exports.
#pragma once

#include "KivoExport.h"

struct IFilterGraph;

// Position codes of seekingPos beside the percentages 0 to 100.
inline constexpr int SEEK_POS_BACK = -5;
inline constexpr int SEEK_POS_FORWARD = -3;
inline constexpr int SEEK_POS_TOGGLE_LIVE = -6;

// Slot order is the contract between the deliverables.
class IKivoSeeking {
  public:
    virtual int seekingPos(int pos, bool hasTimeShiftGraph, bool isTvOutput) = 0;
    virtual int getCurrentWrTime(int* ms) = 0;
    virtual int getCurrentRdTime(int* ms) = 0;
    virtual int syncToDsWrTime(int ms) = 0;
    virtual void setSeekingToStart() = 0;

  protected:
    ~IKivoSeeking() = default;
};

// Every seeking wrapper derives from this, so that it can be deleted through the interface.
class CKivoSeeking : public IKivoSeeking {
  public:
    virtual ~CKivoSeeking() = default;
};

KIVO_DECLARE_EXPORT_TWICE(int, McDll_DsSeeking_seekingPos,
                          (IFilterGraph * graph, IFilterGraph* sinkGraph, int pos, bool hasTimeShiftGraph,
                           bool isTvOutput))
KIVO_DECLARE_EXPORT_TWICE(int, McDll_DsSeeking_getCurrentWrTime,
                          (IFilterGraph * graph, IFilterGraph* sinkGraph, int* ms))
KIVO_DECLARE_EXPORT_TWICE(int, McDll_DsSeeking_getCurrentRdTime,
                          (IFilterGraph * graph, IFilterGraph* sinkGraph, int* ms))
KIVO_DECLARE_EXPORT_TWICE(int, McDll_DsSeeking_syncToDsWrTime,
                          (IFilterGraph * graph, IFilterGraph* sinkGraph, int ms))
KIVO_DECLARE_EXPORT_TWICE(void, McDll_DsSeeking_setSeekingToStart, (IFilterGraph * graph))

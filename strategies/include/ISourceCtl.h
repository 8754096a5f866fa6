// Input and channel switching of srcselect, its run modes and its exports.
#pragma once

#include "KivoExport.h"

struct IGraphBuilder;
class IHwControlBase;
class IKivoProp;
class ISoundCardCtl;

// Run modes: the state of the graph that a switch works around.
inline constexpr int SRCMODE_RUNNING = 111;
inline constexpr int SRCMODE_IDLE = 112;
inline constexpr int SRCMODE_TD_PUSH_SRC = 113;
inline constexpr int SRCMODE_TD_PULL_SRC = 115;
inline constexpr int SRCMODE_TD_DELAY5 = 116;
inline constexpr int SRCMODE_TD_DELAY3 = 117;

// Slot order is the contract between the deliverables. Owners delete the concrete object.
class ISourceCtl {
  public:
    virtual bool switchSource(int source, int channel, int runMode, int option) = 0;
    virtual bool switchChannel(int source, int channel) = 0;

  protected:
    ~ISourceCtl() = default;
};

KIVO_DECLARE_EXPORT_TWICE(void, srcDll_initSourceCtl,
                          (IGraphBuilder * graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                           IKivoProp* prop, ISoundCardCtl* soundCard))
KIVO_DECLARE_EXPORT_TWICE(void, srcDll_closeSourceCtl, ())
KIVO_DECLARE_EXPORT_TWICE(ISourceCtl*, srcDll_getSourceCtl, ())

// Run, pause, resume, stop and refresh of one built graph pair, and the playctl exports that make
// and delete it.
#pragma once

#include "KivoExport.h"

struct IGraphBuilder;
class IHwControlBase;
class IKivoProp;
class IGlobalStatus;

// Slot order is the contract between the deliverables.
class IMyMediaControl {
  public:
    virtual bool run() = 0;
    virtual bool runAgain() = 0;
    virtual bool pause() = 0;
    virtual bool resume() = 0;
    virtual bool stop() = 0;
    virtual bool stopMainGraph() = 0;
    virtual bool stopSinkGraph() = 0;
    virtual bool pauseMainGraph() = 0;
    virtual bool pauseSinkGraph() = 0;
    virtual bool runMainGraph() = 0;
    virtual bool runSinkGraph() = 0;
    virtual void refresh() = 0;

  protected:
    ~IMyMediaControl() = default;
};

// Every media control derives from this, so that playctl can delete it through the interface.
class MyMediaControlBase : public IMyMediaControl {
  public:
    virtual ~MyMediaControlBase() = default;
};

KIVO_DECLARE_EXPORT_TWICE(bool, McDll_createMediaCtl,
                          (IGraphBuilder * graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                           IKivoProp* prop, IGlobalStatus* status, int graphKind, IMyMediaControl** out))
KIVO_DECLARE_EXPORT_TWICE(void, McDll_deleteMediaCtl, (IMyMediaControl * *mediaCtl))

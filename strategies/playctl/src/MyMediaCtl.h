// The factory record of one McDll_createMediaCtl call: which media control fits the graph kind and board.
#pragma once

#include "MyMediaControl.h"

class MyMediaCtl {
  public:
    MyMediaCtl(IHwControlBase* hw, IGraphBuilder* graph, IGraphBuilder* sinkGraph, IKivoProp* prop,
               IGlobalStatus* status, int graphKind)
        : hw_(hw),
          graph_(graph),
          sinkGraph_(sinkGraph),
          prop_(prop),
          status_(status),
          graphKind_(graphKind) {}

    // The class of the first matching row, or null when no class fits.
    MyMediaControl* createMediaCtl();

  private:
    IHwControlBase* hw_;
    IGraphBuilder* graph_;
    IGraphBuilder* sinkGraph_;
    IKivoProp* prop_;
    IGlobalStatus* status_;
    int graphKind_;
};

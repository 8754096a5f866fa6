// The factory record of one exported call: picks the builder for the graph kind and the hardware id,
// runs it, and empties the graphs after use.
#pragma once

#include <dshow.h>

#include <array>
#include <optional>
#include <span>

#include "BoardFamilies.h"

class IMy_Gb;
class IHwControlBase;
class IKivoProp;
class IGlobalStatus;
class ISplitterFilterNode;
struct CmdParamRecord;

// The arguments every builder is made from.
struct BuilderArgs {
    IGraphBuilder* graph;
    IGraphBuilder* sinkGraph;
    IHwControlBase* hw;
    IKivoProp* prop;
    IGlobalStatus* globalStatus;
    CmdParamRecord* param;
};
using MakeBuilder = IMy_Gb* (*)(const BuilderArgs& args);

// One row of the builder table: the kinds it takes (none listed: any), the board family it takes (none:
// any board), the builder class and its maker.
struct BuilderRow {
    std::array<int, 2> kinds;
    std::optional<BoardFamily> family;
    const char* builderName;
    MakeBuilder make;

    bool matches(int graphKind, int hardwareId) const;
};

// The table, tested top to bottom, first match wins.
std::span<const BuilderRow> builderTable();
// The row for the kind and id, or null when none matches.
const BuilderRow* findBuilderRow(int graphKind, int hardwareId);

// The boards that the hardware-encoder builders treat as known.
bool isKnownBoardId(int hardwareId);

class MyGb {
  public:
    MyGb(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
         IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~MyGb();
    MyGb(const MyGb&) = delete;
    MyGb& operator=(const MyGb&) = delete;

    bool run(int graphKind, ISplitterFilterNode* splitter);
    bool chooseBuilder(int graphKind);
    void removeAllFilter();
    // Everything downstream of the filter, depth first; the filter and its upstream stay.
    void removeDownstream(IGraphBuilder* graph, IBaseFilter* filter);
    void removeRemainingFilters(IGraphBuilder* graph);

  private:
    IMy_Gb* builder = nullptr;
    IHwControlBase* hw;
    IGraphBuilder* graph;
    IGraphBuilder* sinkGraph;
    IKivoProp* prop;
    IGlobalStatus* globalStatus;
    CmdParamRecord* param;
    int graphKind = 0;
};

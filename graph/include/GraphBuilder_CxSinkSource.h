// GRAPH_KIND_CX_ENCODE of the boards whose preview uses both graphs: the capture side, the encoder and a
// time-shift sink in the sink graph, the time-shift source, splitter, decoders and renderers in the
// main graph. Record only uses the main graph alone with one in/out time-shift filter. The families
// differ in how the capture side reaches the time-shift filter (connectEncoderOutput).
#pragma once

#include "GraphBuilder.h"
#include "MyDebug.h"

class GraphBuilder_CxSinkSource : public GraphBuilder {
  public:
    ~GraphBuilder_CxSinkSource() override;
    bool build(ISplitterFilterNode* splitter) override;
    // The capture side and the given time-shift filter into one graph.
    virtual bool connectEncoderOutput(IGraphBuilder* graph, IBaseFilter* filter) = 0;
    // The preview pair across the two graphs.
    bool buildTimeShift(ISplitterFilterNode* splitter, IBaseFilter* sink, IBaseFilter* source);

    // The sink and source kinds of a preview with the splitter kind; TS_PAIR_NONE for the kinds that
    // have no pair.
    static TimeShiftPair previewPairFor(int splitterKind);

  protected:
    GraphBuilder_CxSinkSource(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                              IKivoProp* prop, IGlobalStatus* globalStatus, int graphKind,
                              CmdParamRecord* param, const char* sourceFile, const char* debugName);
    // A preview with a splitter kind without a pair still runs the capture side (the LaceWing boards
    // program their encoder there) before it fails.
    virtual bool routesWithoutPair() const = 0;

    MyDebug debug;
};

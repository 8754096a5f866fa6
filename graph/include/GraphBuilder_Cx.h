// GRAPH_KIND_CX_ENCODE on the hardware-encoder boards whose capture filter (or the driver's multiplexer
// device) delivers the program stream: one time-shift filter records it and feeds the preview.
#pragma once

#include "GraphBuilder.h"
#include "MyDebug.h"

// The drivers' multiplexer devices, searched in the kernel-streaming multiplexer category.
inline constexpr const char* MULTIPLEXER_DEVICE_NAMES =
    "Encodex Suite RDX914|Encodex Suite RDX736|Encodex Suite RDX795|Encodex Suite RDX947|Adder2 USB Device";
// Below this driver version (2.0.44) the USB boxes stream through their multiplexer device.
inline constexpr int MULTIPLEXER_DRIVER_VERSION_LIMIT = 200044;

class GraphBuilder_Cx : public GraphBuilder {
  public:
    GraphBuilder_Cx(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                    IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_Cx() override;
    bool build(ISplitterFilterNode* splitter) override;
    // The time-shift filter and the stream source into the graph, the source's first output into the
    // filter's first input.
    bool addTimeShiftFilter(IGraphBuilder* graph, IBaseFilter* timeShiftFilter);

    // The one-filter kind for the record format and the selected splitter: 3 or 5.
    static int timeShiftKindFor(ISplitterFilterNode* splitter);

  protected:
    GraphBuilder_Cx(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                    IGlobalStatus* globalStatus, int graphKind, CmdParamRecord* param, const char* sourceFile,
                    const char* debugName);
    // The TV-out graph takes a USB box's multiplexer device whatever the driver version.
    virtual bool multiplexerWhateverVersion() const { return false; }
    // The USB box streams through its multiplexer device rather than its capture filter.
    bool wantsMultiplexerSource();

    MyDebug debug;
};

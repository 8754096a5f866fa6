// Plays a recorded MPEG file through the file reader and the fixed MPEG-2 chain, or the splitter
// node's MPEG-1 decoders.
#pragma once

#include "GraphBuilder.h"

// The outside filters the graph starts with (the decoders are the toolkit's known classes).
KIVO_DEFINE_GUID_TEXT(CLSID_KivoFileReaderFilter, "{2285C462-CC9B-40EA-A595-F9B515FEA36E}");
KIVO_DEFINE_GUID_TEXT(CLSID_CLMpeg2Splitter, "{EEF07D3F-662A-4D2C-92ED-FB4BD0D01CE2}");

class GraphBuilder_CL_File : public GraphBuilder {
  public:
    GraphBuilder_CL_File(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IKivoProp* prop,
                         IGlobalStatus* globalStatus, CmdParamRecord* param);
    ~GraphBuilder_CL_File() override;
    bool build(ISplitterFilterNode* splitter) override;

  private:
    bool buildMpeg2Chain(ISplitterFilterNode* splitter, IPin* readerOut);
    bool buildMpeg1Chain(ISplitterFilterNode* splitter, IPin* readerOut);
};

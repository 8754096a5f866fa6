// Exports of the graph builder library (each under its name and again with a leading underscore).
#pragma once

#include <dshow.h>

#include "EncoderChipStatus.h"
#include "KivoExport.h"

class IHwControlBase;
class IKivoProp;
class IGlobalStatus;
class ISplitterFilterNode;
class IStreamFilterList;
struct CmdParamRecord;

// Fills the two graphs for the graph kind; true when built.
KIVO_DECLARE_EXPORT_TWICE(bool, Graphkit__buildGraph,
                          (IGraphBuilder * graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                           IKivoProp* prop, IGlobalStatus* globalStatus, int graphKind,
                           ISplitterFilterNode* splitter, CmdParamRecord* param))
// Empties both graphs, starting from the device's filters; nothing without a present device.
KIVO_DECLARE_EXPORT_TWICE(void, Graphkit__removeAllFilter,
                          (IGraphBuilder * graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                           IKivoProp* prop, IGlobalStatus* globalStatus))
// The library's copy of the encoder settings taken at the start of the last build.
KIVO_DECLARE_EXPORT_TWICE(const EncoderChipStatus*, Graphkit_getGbEncoderChipStatus, ())
// Fills the list's splitters of the record format with the installed splitters and decoders.
KIVO_DECLARE_EXPORT_TWICE(void, Graphkit_findDecoders, (int format, IStreamFilterList* list))

// Signatures for callers that resolve the exports at run time.
using GraphkitBuildGraphFn = bool (*)(IGraphBuilder*, IGraphBuilder*, IHwControlBase*, IKivoProp*,
                                      IGlobalStatus*, int, ISplitterFilterNode*, CmdParamRecord*);
using GraphkitRemoveAllFilterFn = void (*)(IGraphBuilder*, IGraphBuilder*, IHwControlBase*, IKivoProp*,
                                           IGlobalStatus*);
using GraphkitGetGbEncoderChipStatusFn = const EncoderChipStatus* (*)();
using GraphkitFindDecodersFn = void (*)(int, IStreamFilterList*);

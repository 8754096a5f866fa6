// The media-control factory: the kind rows of the file and capture graphs, then the DVB-T boards by id,
// then the hardware-encoder kinds by board family.
#include <optional>

#include "BoardFamilies.h"
#include "MediaControls.h"
#include "MyMediaCtl.h"

namespace {

template <class T>
MyMediaControl* make(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IKivoProp* prop, IGlobalStatus* status,
                     IHwControlBase* hw) {
    return new T(graph, sinkGraph, prop, status, hw);
}

using Maker = MyMediaControl* (*)(IGraphBuilder*, IGraphBuilder*, IKivoProp*, IGlobalStatus*,
                                  IHwControlBase*);

// One row: a graph kind (-1 any), a board family (none: any board), and the class.
struct FactoryRow {
    int kind;
    std::optional<BoardFamily> family;
    Maker maker;
};

constexpr int ANY = -1;

// Tested in order; the id of a row is read only when the row is reached.
const FactoryRow FACTORY_ROWS[] = {
    {GRAPH_KIND_MPEG_FILE, std::nullopt, make<MyMediaControl_MpegFile>},
    {GRAPH_KIND_CL_FILE, std::nullopt, make<MyMediaControl_CL_File>},
    {GRAPH_KIND_KELXXX, std::nullopt, make<MyMediaControl_KELxxx>},
    {GRAPH_KIND_KEL98X, std::nullopt, make<MyMediaControl_KEL98x>},
    {GRAPH_KIND_LS774, std::nullopt, make<MyMediaControl_Ls774>},
    {GRAPH_KIND_LS629, std::nullopt, make<MyMediaControl_Ls629>},
    {GRAPH_KIND_VGA_CAPTURE, std::nullopt, make<MyMediaControl_NvVGA>},
    {GRAPH_KIND_EMPIA, std::nullopt, make<MyMediaControl_Empia>},
    {ANY, BoardFamily::Vn527, make<MyMediaControl_VN527>},
    {ANY, BoardFamily::Ls527, make<MyMediaControl_Ls527>},
    {ANY, BoardFamily::Kv527d, make<MyMediaControl_KV527D>},
    {ANY, BoardFamily::Bdamix, make<MyMediaControl_bdamix>},
    {GRAPH_KIND_CX_ENCODE, BoardFamily::Heron, make<MyMediaControl_CxHeron>},
    {GRAPH_KIND_CX_ENCODE, BoardFamily::Rdx418, make<MyMediaControl_Rdx418>},
    {GRAPH_KIND_CX_ENCODE, BoardFamily::LaceWing, make<MyMediaControl_CxLaceWing>},
    {GRAPH_KIND_CX_ENCODE, std::nullopt, make<MyMediaControl_Cx>},
    {GRAPH_KIND_CX_HW_TV_OUT, std::nullopt, make<MyMediaControl_CxHwTvOut>},
    {GRAPH_KIND_CX_FILE_TV_OUT, std::nullopt, make<MyMediaControl_CxFileTvOut>},
    {GRAPH_KIND_CX_RAW, BoardFamily::Heron, make<MyMediaControl_CxHeronRawData>},
    {GRAPH_KIND_CX_RAW, std::nullopt, make<MyMediaControl_CxRawData>},
    {GRAPH_KIND_CX_DEMUX_RAW, BoardFamily::Heron, make<MyMediaControl_CxHeronDemuxRawData>},
    {GRAPH_KIND_CX_DEMUX_RAW, std::nullopt, make<MyMediaControl_CxDemuxRawData>},
    {GRAPH_KIND_FM, std::nullopt, make<MyMediaControl_MpegFile>},
    {GRAPH_KIND_FM2, std::nullopt, make<MyMediaControl_MpegFile>},
};

}  // namespace

MyMediaControl* MyMediaCtl::createMediaCtl() {
    for (const FactoryRow& row : FACTORY_ROWS) {
        if (row.kind != ANY && row.kind != graphKind_) continue;
        if (row.family) {
            const int id = prop_ != nullptr ? prop_->getHardwareId() : 0;
            if (id == 0 || boardFamilyRow(id).family != *row.family) continue;
        }
        return row.maker(graph_, sinkGraph_, prop_, status_, hw_);
    }
    return nullptr;
}

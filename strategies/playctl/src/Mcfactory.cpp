// The media-control factory: the kind rows of the file and capture graphs, then the DVB-T boards by id,
// then the hardware-encoder kinds by board.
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

// One row: a graph kind (-1 any), a hardware id (-1 any) or a second one, and the class.
struct FactoryRow {
    int kind;
    int id;
    int otherId;
    Maker maker;
};

constexpr int ANY = -1;

// Tested in order; the id of a row is read only when the row is reached.
const FactoryRow FACTORY_ROWS[] = {
    {GRAPH_KIND_MPEG_FILE, ANY, ANY, make<MyMediaControl_MpegFile>},
    {GRAPH_KIND_CL_FILE, ANY, ANY, make<MyMediaControl_CL_File>},
    {GRAPH_KIND_KELXXX, ANY, ANY, make<MyMediaControl_KELxxx>},
    {GRAPH_KIND_KEL98X, ANY, ANY, make<MyMediaControl_KEL98x>},
    {GRAPH_KIND_LS774, ANY, ANY, make<MyMediaControl_Ls774>},
    {GRAPH_KIND_LS629, ANY, ANY, make<MyMediaControl_Ls629>},
    {GRAPH_KIND_VGA_CAPTURE, ANY, ANY, make<MyMediaControl_NvVGA>},
    {GRAPH_KIND_EMPIA, ANY, ANY, make<MyMediaControl_Empia>},
    {ANY, 301, ANY, make<MyMediaControl_VN527>},
    {ANY, 3001, ANY, make<MyMediaControl_Ls527>},
    {ANY, 302, ANY, make<MyMediaControl_KV527D>},
    {ANY, 701, ANY, make<MyMediaControl_bdamix>},
    {GRAPH_KIND_CX_ENCODE, 602, 618, make<MyMediaControl_CxHeron>},
    {GRAPH_KIND_CX_ENCODE, 111, ANY, make<MyMediaControl_Rdx418>},
    {GRAPH_KIND_CX_ENCODE, 835, 6801, make<MyMediaControl_CxLaceWing>},
    {GRAPH_KIND_CX_ENCODE, ANY, ANY, make<MyMediaControl_Cx>},
    {GRAPH_KIND_CX_HW_TV_OUT, ANY, ANY, make<MyMediaControl_CxHwTvOut>},
    {GRAPH_KIND_CX_FILE_TV_OUT, ANY, ANY, make<MyMediaControl_CxFileTvOut>},
    {GRAPH_KIND_CX_RAW, 602, 618, make<MyMediaControl_CxHeronRawData>},
    {GRAPH_KIND_CX_RAW, ANY, ANY, make<MyMediaControl_CxRawData>},
    {GRAPH_KIND_CX_DEMUX_RAW, 602, 618, make<MyMediaControl_CxHeronDemuxRawData>},
    {GRAPH_KIND_CX_DEMUX_RAW, ANY, ANY, make<MyMediaControl_CxDemuxRawData>},
    {GRAPH_KIND_FM, ANY, ANY, make<MyMediaControl_MpegFile>},
    {GRAPH_KIND_FM2, ANY, ANY, make<MyMediaControl_MpegFile>},
};

}  // namespace

MyMediaControl* MyMediaCtl::createMediaCtl() {
    for (const FactoryRow& row : FACTORY_ROWS) {
        if (row.kind != ANY && row.kind != graphKind_) continue;
        if (row.id != ANY) {
            const int id = prop_ != nullptr ? prop_->getHardwareId() : 0;
            if (id != row.id && (row.otherId == ANY || id != row.otherId)) continue;
        }
        return row.maker(graph_, sinkGraph_, prop_, status_, hw_);
    }
    return nullptr;
}

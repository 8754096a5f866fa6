// The factory, one strategy class per board family, and the exports of srcselect.
#include <memory>

#include "BoardFamilies.h"
#include "IKivoProp.h"
#include "VSrc.h"

// Picks one input-switching strategy from the hardware id and keeps it behind a single
// library-wide object. Without properties the family is looked up for id 0, and every strategy
// gets the same five pointers. The init export replaces the current object, the close export drops
// it, and the get export lends a pointer that dies with either of those calls. A get before the
// first init or after a close returns null.
VSrc_ImpFactor::VSrc_ImpFactor(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                               IKivoProp* prop, ISoundCardCtl* soundCard)
    : graph_(graph), sinkGraph_(sinkGraph), strategy_(nullptr), prop_(prop), soundCard_(soundCard), hw_(hw) {
    // The class is only a template argument and can't be deduced from a call without parameters,
    // hence the make.operator()<T>() spelling below.
    auto make = [&]<class T>() -> VSrc_Base* { return new T(graph, sinkGraph, hw, prop, soundCard); };
    switch (boardFamilyRow(prop != nullptr ? prop->getHardwareId() : 0).family) {
        case BoardFamily::Rdx418:
            strategy_ = make.operator()<VSrc_ImpRdx418>();
            break;
        case BoardFamily::RawCapture:
            strategy_ = make.operator()<VSrc_ImpEmpia>();
            break;
        case BoardFamily::LaceWing:
            strategy_ = make.operator()<VSrc_CxLaceWing>();
            break;
        case BoardFamily::Vn527:
            strategy_ = make.operator()<VSrc_VN527>();
            break;
        case BoardFamily::Ls527:
            strategy_ = make.operator()<VSrc_Ls527>();
            break;
        case BoardFamily::Kv527d:
            strategy_ = make.operator()<VSrc_KV527D>();
            break;
        case BoardFamily::Bdamix:
            strategy_ = make.operator()<VSrc_bdamix>();
            break;
        case BoardFamily::Heron:
            strategy_ = make.operator()<VSrc_ImpConexantHeron>();
            break;
        case BoardFamily::Ls774:
            strategy_ = make.operator()<VSrc_ImpLs774>();
            break;
        case BoardFamily::Ls629:
            strategy_ = make.operator()<VSrc_ImpLs629>();
            break;
        case BoardFamily::HardwareEncoder:
            strategy_ = make.operator()<VSrc_Cx>();
            break;
    }
}

namespace {
// Deleted with the library when the process unloads it.
std::unique_ptr<VSrc_ImpFactor> current;
}  // namespace

KIVO_EXPORT void srcDll_initSourceCtl(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                                      IKivoProp* prop, ISoundCardCtl* soundCard) {
    // Drops the old strategy before the new one is built. The assignment alone would construct the
    // new object first, and both would exist for a moment.
    current.reset();
    current = std::make_unique<VSrc_ImpFactor>(graph, sinkGraph, hw, prop, soundCard);
}
KIVO_EXPORT_ALIAS(srcDll_initSourceCtl)

KIVO_EXPORT void srcDll_closeSourceCtl() {
    current.reset();
}
KIVO_EXPORT_ALIAS(srcDll_closeSourceCtl)

KIVO_EXPORT ISourceCtl* srcDll_getSourceCtl() {
    return current.get();
}
KIVO_EXPORT_ALIAS(srcDll_getSourceCtl)

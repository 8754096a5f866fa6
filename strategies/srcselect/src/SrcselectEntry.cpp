// The factory with its map of hardware ids, and the exports of srcselect.
#include <memory>

#include "IKivoProp.h"
#include "VSrc.h"

VSrc_ImpFactor::VSrc_ImpFactor(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw,
                               IKivoProp* prop, ISoundCardCtl* soundCard)
    : graph_(graph), sinkGraph_(sinkGraph), strategy_(nullptr), prop_(prop), soundCard_(soundCard), hw_(hw) {
    auto make = [&]<class T>() -> VSrc_Base* { return new T(graph, sinkGraph, hw, prop, soundCard); };
    switch (prop != nullptr ? prop->getHardwareId() : 0) {
        case 111:
            strategy_ = make.operator()<VSrc_ImpRdx418>();
            break;
        case 101:
        case 850:
        case 881:
        case 855:
            strategy_ = make.operator()<VSrc_ImpEmpia>();
            break;
        case 835:
        case 6801:
            strategy_ = make.operator()<VSrc_CxLaceWing>();
            break;
        case 301:
            strategy_ = make.operator()<VSrc_VN527>();
            break;
        case 3001:
            strategy_ = make.operator()<VSrc_Ls527>();
            break;
        case 302:
            strategy_ = make.operator()<VSrc_KV527D>();
            break;
        case 701:
            strategy_ = make.operator()<VSrc_bdamix>();
            break;
        case 602:
        case 618:
            strategy_ = make.operator()<VSrc_ImpConexantHeron>();
            break;
        case 660:
            strategy_ = make.operator()<VSrc_ImpLs774>();
            break;
        case 400:
            strategy_ = make.operator()<VSrc_ImpLs629>();
            break;
        default:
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

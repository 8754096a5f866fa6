// The factory with its map of hardware ids, and the exports of hwrules.
#include <memory>

#include "DsHwCtl.h"
#include "IKivoProp.h"

DsHwCtl_ImpFactor::DsHwCtl_ImpFactor(IGraphBuilder* graph, IGraphBuilder* sinkGraph,
                                     IMyMediaControl** mediaCtl, IHwControlBase* hw, IKivoProp* prop,
                                     IGlobalStatus* status, ISoundCardCtl* soundCard,
                                     IStreamFilterList* filterList, CmdParamRecord* param)
    : graph_(graph),
      sinkGraph_(sinkGraph),
      strategy_(nullptr),
      prop_(prop),
      mediaCtl_(mediaCtl),
      soundCard_(soundCard),
      hw_(hw),
      status_(status),
      filterList_(filterList),
      param_(param) {
    auto make = [&]<class T>() -> DsHwCtl_ImpBase* {
        return new T(graph, sinkGraph, mediaCtl, hw, prop, status, soundCard, filterList, param);
    };
    switch (prop != nullptr ? prop->getHardwareId() : 0) {
        case 111:
            strategy_ = make.operator()<DsHwCtl_ImpRdx418>();
            break;
        case 101:
        case 850:
        case 881:
        case 855:
            strategy_ = make.operator()<DsHwCtl_ImpEmpia>();
            break;
        case 835:
        case 6801:
            strategy_ = make.operator()<DsHwCtl_CxLaceWing>();
            break;
        case 301:
            strategy_ = make.operator()<DsHwCtl_VN527>();
            break;
        case 3001:
            strategy_ = make.operator()<DsHwCtl_Ls527>();
            break;
        case 302:
            strategy_ = make.operator()<DsHwCtl_KV527D>();
            break;
        case 701:
            strategy_ = make.operator()<DsHwCtl_bdamix>();
            break;
        case 602:
        case 618:
            strategy_ = make.operator()<DsHwCtl_ImpConexantHeron>();
            break;
        case 660:
            strategy_ = make.operator()<DsHwCtl_ImpLs774>();
            break;
        case 400:
            strategy_ = make.operator()<DsHwCtl_ImpLs629>();
            break;
        default:
            strategy_ = make.operator()<DsHwCtl_Cx>();
            break;
    }
}

DsHwCtl_ImpFactor::~DsHwCtl_ImpFactor() {
    delete strategy_;
}

namespace {
// Deleted with the library when the process unloads it.
std::unique_ptr<DsHwCtl_ImpFactor> current;
}  // namespace

KIVO_EXPORT void alg_initHwrules(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IMyMediaControl** mediaCtl,
                                 IHwControlBase* hw, IKivoProp* prop, IGlobalStatus* status,
                                 ISoundCardCtl* soundCard, IStreamFilterList* filterList,
                                 CmdParamRecord* param) {
    current.reset();
    current = std::make_unique<DsHwCtl_ImpFactor>(graph, sinkGraph, mediaCtl, hw, prop, status, soundCard,
                                                  filterList, param);
}
KIVO_EXPORT_ALIAS(alg_initHwrules)

KIVO_EXPORT void alg_closeHwrules() {
    current.reset();
}
KIVO_EXPORT_ALIAS(alg_closeHwrules)

KIVO_EXPORT IDsHwCtl_Imp* alg_IDsHwCtl_Imp() {
    return current.get();
}
KIVO_EXPORT_ALIAS(alg_IDsHwCtl_Imp)

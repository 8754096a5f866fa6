// The module's exports and entry point: the filter wrapper built before the control object of its kind
// and deleted after it.
#include "Empia_Control.h"
#include "HwID.h"
#include "KELxxxFilter.h"
#include "NvVgaFilter.h"
#include "SrcDll.h"
#include "SrcFilter_Base.h"
#include "WdmGrabFactory.h"

namespace {

SrcFilter_Base* wrapper = nullptr;

class WdmGrabModule : public SrcDllModule {
  protected:
    IHwControlBase* createControl(int kind, IKivoProp* prop) override {
        if (kind != HW_RDX263 && kind != HW_KELXXX && kind != HW_NV_VGA) return nullptr;
        wrapper = createWdmFilterWrapper(kind, prop);
        if (!wrapper) return nullptr;
        if (kind == HW_RDX263) return new Empia_Control(wrapper, prop, 0);
        if (kind == HW_NV_VGA) return new NvVga_Control(wrapper, prop, 0);
        return new KelXXX_Control(wrapper, prop, 0);
    }
    void deleteControl(IHwControlBase* control) override {
        deleteControlAs<Empia_Control, NvVga_Control, KelXXX_Control>(control);
    }
    void closeModuleObjects() override {
        deleteWdmFilterWrapper(wrapper);
        wrapper = nullptr;
    }
};

WdmGrabModule module;

}  // namespace

KIVO_SRCDLL_EXPORTS(module)

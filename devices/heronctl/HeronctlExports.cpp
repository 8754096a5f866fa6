// The module's exports (underscored names only) and entry point: the control object of the kind.
#include "Heron_Control.h"
#include "HwID.h"
#include "SrcDll.h"

namespace {

class HeronctlModule : public SrcDllModule {
  protected:
    IHwControlBase* createControl(int kind, IKivoProp* prop) override {
        if (kind != HW_NRT713 && kind != HW_LS753) return nullptr;
        return new Heron_Control(prop, kind);
    }
    void deleteControl(IHwControlBase* control) override { deleteControlAs<Heron_Control>(control); }
};

HeronctlModule module;

}  // namespace

KIVO_SRCDLL_UNDERSCORED_EXPORTS(module)

// The module's exports (underscored names only) and entry point: the control object of the kind.
#include "Heron_Control.h"
#include "SrcDll.h"

namespace {

class HeronctlModule : public SrcDllModule {
  protected:
    IHwControlBase* createControl(int kind, IKivoProp* prop) override {
        if (kind != 602 && kind != 618) return nullptr;
        return new Heron_Control(prop, kind);
    }
    void deleteControl(IHwControlBase* control) override { deleteControlAs<Heron_Control>(control); }
};

HeronctlModule module;

}  // namespace

KIVO_SRCDLL_UNDERSCORED_EXPORTS(module)

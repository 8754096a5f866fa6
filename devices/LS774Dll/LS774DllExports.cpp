// The module's exports and entry point: one Ls774_Control for hardware kind 660.
#include "HwID.h"
#include "Ls774_Control.h"
#include "SrcDll.h"

namespace {

class Ls774Module : public SrcDllModule {
  protected:
    IHwControlBase* createControl(int kind, IKivoProp* prop) override {
        return kind == HW_LS774 ? new Ls774_Control(prop) : nullptr;
    }
    void deleteControl(IHwControlBase* control) override { deleteControlAs<Ls774_Control>(control); }
};

Ls774Module module;

}  // namespace

KIVO_SRCDLL_EXPORTS(module)

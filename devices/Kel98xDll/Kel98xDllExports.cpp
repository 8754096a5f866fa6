// The module's exports and entry point: one KEL98x_Control for hardware kind 881.
#include "HwID.h"
#include "KEL98x_Control.h"
#include "SrcDll.h"

namespace {

class Kel98xModule : public SrcDllModule {
  protected:
    IHwControlBase* createControl(int kind, IKivoProp* prop) override {
        return kind == HW_KEL98X ? new KEL98x_Control(prop) : nullptr;
    }
    void deleteControl(IHwControlBase* control) override { deleteControlAs<KEL98x_Control>(control); }
};

Kel98xModule module;

}  // namespace

KIVO_SRCDLL_EXPORTS(module)

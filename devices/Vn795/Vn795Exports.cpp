// The module's exports and entry point: the control object of the kind; at detach the driver's
// defaults for the current hardware kind.
#include "ConexantRegistry.h"
#include "HwID.h"
#include "IKivoProp.h"
#include "LaceWingControls.h"
#include "SrcDll.h"
#include "TunerCom.h"

namespace {

class Vn795Module : public SrcDllModule {
  protected:
    IHwControlBase* createControl(int kind, IKivoProp* prop) override {
        if (kind == HW_RDX947) return new Rdx947_Control(prop);
        if (kind == HW_VN795) return new Vn795_Control(prop);
        return nullptr;
    }
    void deleteControl(IHwControlBase* control) override {
        deleteControlAs<Rdx947_Control, Vn795_Control>(control);
    }
    void onProcessDetach() override {
        // The driver reads these at its next start, whether or not a box was opened here.
        IKivoProp* prop = tunerCom_getKivoProp();
        const int kind = prop ? prop->getHardwareId() : 0;
        if (kind > 0) writeDefaults(kind);
    }
};

Vn795Module module;

}  // namespace

KIVO_SRCDLL_EXPORTS(module)

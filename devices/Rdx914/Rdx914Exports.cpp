// The module's exports and entry point: the model wrapper made by the factory before the control
// object and deleted after it; at detach the driver's defaults for the current hardware kind.
#include "CapFilterFactory.h"
#include "ConexantControl.h"
#include "ConexantRegistry.h"
#include "HwID.h"
#include "IKivoProp.h"
#include "ISrcFilter_Base.h"
#include "SrcDll.h"
#include "TunerCom.h"

namespace {

ISrcFilter_Base* wrapper = nullptr;

bool servedKind(int kind) {
    return kind == HW_ZLW381I || kind == HW_ZLW392 || kind == HW_ZLW736 || kind == HW_RDX736 ||
           kind == HW_RDX795 || kind == HW_RDX914;
}

class Rdx914Module : public SrcDllModule {
  protected:
    IHwControlBase* createControl(int kind, IKivoProp* prop) override {
        if (!servedKind(kind)) return nullptr;
        CapFilterFactory factory;
        if (!factory.createDriverAndFilter(&wrapper, kind, prop)) return nullptr;
        return new ConexantControl(wrapper, prop);
    }
    void deleteControl(IHwControlBase* control) override { deleteControlAs<ConexantControl>(control); }
    void closeModuleObjects() override {
        CapFilterFactory factory;
        factory.deleteFilter(&wrapper);
    }
    void onProcessDetach() override {
        // The driver reads these at its next start, whether or not a board was opened here.
        IKivoProp* prop = tunerCom_getKivoProp();
        const int kind = prop ? prop->getHardwareId() : 0;
        if (kind > 0) writeDefaults(kind);
    }
};

Rdx914Module module;

}  // namespace

KIVO_SRCDLL_EXPORTS(module)

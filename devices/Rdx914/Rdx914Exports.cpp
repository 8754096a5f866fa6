// The module's exports and entry point: the model wrapper made by the factory before the control
// object and deleted after it; at detach the driver's defaults for the current hardware kind.
#include "CapFilterFactory.h"
#include "ConexantControl.h"
#include "ConexantRegistry.h"
#include "IKivoProp.h"
#include "ISrcFilter_Base.h"
#include "SrcDll.h"
#include "TunerCom.h"

namespace {

ISrcFilter_Base* wrapper = nullptr;

bool servedKind(int kind) {
    return kind == 150 || kind == 160 || kind == 600 || kind == 608 || kind == 680 || kind == 800;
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

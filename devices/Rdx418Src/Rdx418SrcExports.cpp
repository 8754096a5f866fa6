// The module's exports and entry point: one control object, and the DirectShow settings of the
// driver's key kept from attach to detach.
#include "BoardDescription.h"
#include "HwControl.h"
#include "SrcDll.h"

namespace {

DirectShowProp* directShowProp = nullptr;

class Rdx418SrcModule : public SrcDllModule {
  protected:
    // The kind is read by the control object itself.
    IHwControlBase* createControl(int, IKivoProp* prop) override { return new HwControl(prop); }
    void deleteControl(IHwControlBase* control) override { deleteControlAs<HwControl>(control); }
    void onProcessAttach() override {
        if (directShowProp == nullptr) directShowProp = new DirectShowProp(IVAC_REGISTRY_KEY);
    }
    void onProcessDetach() override {
        delete directShowProp;
        directShowProp = nullptr;
    }
};

Rdx418SrcModule module;

}  // namespace

KIVO_SRCDLL_EXPORTS(module)

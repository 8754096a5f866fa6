// The graph controller that the device binding makes for each run.
#include "DsHwCtl.h"

#if __has_include("DsControl.h")
#include "DsControl.h"
#define KIVO_ENGINE_HAS_DSCONTROL 1
#endif

IDsControl* createDsControl(IKivoProp* prop, ISoundCardCtl* soundCard, IHwControlBase* device,
                            IGlobalStatus* status, IStreamFilterList* decoders) {
#ifdef KIVO_ENGINE_HAS_DSCONTROL
    return new DsControl(prop, soundCard, device, status, decoders);
#else
    (void)prop, (void)soundCard, (void)device, (void)status, (void)decoders;
    return nullptr;
#endif
}

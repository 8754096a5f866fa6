// The graph controller that the device binding makes for each run.
#include "DsHwCtl.h"
#include "DsControl.h"

IDsControl* createDsControl(IKivoProp* prop, ISoundCardCtl* soundCard, IHwControlBase* device,
                            IGlobalStatus* status, IStreamFilterList* decoders) {
    return new DsControl(prop, soundCard, device, status, decoders);
}

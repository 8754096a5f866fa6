// The module's filter wrappers: built and opened for a served hardware kind (the device search, the
// tuner address, the chips), deleted when the board was not found.
#pragma once

class IKivoProp;
class SrcFilter_Base;

SrcFilter_Base* createWdmFilterWrapper(int hardwareKind, IKivoProp* property);
void deleteWdmFilterWrapper(SrcFilter_Base* wrapper);

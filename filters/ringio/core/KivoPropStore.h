// The buffers' view of the configuration store's property object.
#pragma once

#include "ITimeShiftStore.h"

// The store view of a property object of the configuration store (one per object, kept for the
// life of the process, as the store keeps its objects); null for a null object.
ITimeShiftStore* kivoPropStore(IKivoProp* settings);

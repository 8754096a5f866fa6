// The heron cards' driver access: the heron encoder set on the multiplexer filter.
#include "DriverInterfaceHeron.h"

#include <cstdio>

DriverInterfaceHeron::DriverInterfaceHeron(IBaseFilter* filter, char* status, IKivoProp* property)
    : DriverInterface(property, status) {
    filter_ = filter;
    // The common query of the set on the handed-in filter (texts "DrvError" and "Error" without one).
    if (!filter_ || !DriverInterface::openPropertySet()) {
        driverVersion_ = "DrvError";
        firmwareVersion_ = "Error";
        status_[STATUS_PROPSET] = 0;
        return;
    }
    int32_t v[5] = {};
    if (getFilterProp(HERON_PROP_VERSIONS, v, sizeof v)) {
        char text[64];
        std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(v[0]));
        firmwareVersion_ = text;
        std::snprintf(text, sizeof text, "%2d.%2d.%2d.%2d", v[1], v[2], v[3], v[4]);
        driverVersion_ = text;
    }
    status_[STATUS_PROPSET] = 1;
}

DriverInterfaceHeron::~DriverInterfaceHeron() {
    // The filter belongs to the control object: only the property set is released here.
    releaseDevice(false);
}

bool DriverInterfaceHeron::getFilterPropEx(int index, void* instance, int instanceSize, void* data,
                                           int dataSize) {
    return request(false, PROPSETID_HERON_PROPERTIES, index, instance, instanceSize, data, dataSize);
}

bool DriverInterfaceHeron::setFilterPropEx(int index, void* instance, int instanceSize, void* data,
                                           int dataSize) {
    return request(true, PROPSETID_HERON_PROPERTIES, index, instance, instanceSize, data, dataSize);
}

PciDriverHeron::~PciDriverHeron() {
    status_[STATUS_DEVICE_OPEN] = 0;
}

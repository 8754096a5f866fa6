// What a board's driver makes: device nodes for the device tree and the filters behind their interfaces.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dshow.h>

#include "dshow/registration.h"

#include "boards/Machine.h"
#include "win/devices.h"

namespace kivo::boards {

// One filter of a device: found in each category with its friendly name and the device path of the
// interface of that category.
struct FilterSpec {
    std::vector<GUID> categories;
    std::wstring friendlyName;
    std::string reference;  // the interface's reference string ("global", "encoder" …)
    std::function<HRESULT(const std::shared_ptr<Board>&, REFIID, void**)> create;
};

struct DeviceSpec {
    win::DeviceNode node;  // interfaces are added from the filters (and any listed here)
    std::vector<FilterSpec> filters;
};

// Four upper-case hex digits of the low 16 bits.
std::string hexDigits4(unsigned v);

// A PCI card's node in the board's slot: instance id `ids` + "&REV_" + `revision` + "\" +
// `instancePath` + "&" and the slot's device-function byte, hardware ids `ids` with and without the
// revision (and `also`), the slot as UI number on bus 1 and `function` of the slot's device.
void setPciSlotNode(win::DeviceNode& node, const BoardConfig& config, const std::string& ids,
                    const std::string& instancePath, const std::vector<std::string>& also = {},
                    const std::string& revision = "01", int function = 0);

// The devices of one board (its driver's table row).
std::vector<DeviceSpec> boardDevices(const std::shared_ptr<Board>& board);

// "\\?\usb#vid_1164&pid_0800#kv100001#{65e8773d-…}\global": the instance id with '\' as '#', the
// interface class and the reference, lower case as the system writes interface paths.
std::string interfacePath(const std::string& instanceId, const GUID& interfaceClass,
                          const std::string& reference);

// The interface class a category's filters are opened by (the video input category's is KSCATEGORY_CAPTURE).
GUID interfaceClassOf(const GUID& category);

// A device's node with an interface per category of each of its filters.
win::DeviceNode machineDeviceNode(const DeviceSpec& spec, bool present);

// The device tree of the plugged and unplugged boards, and the filters of a category.
std::vector<win::DeviceNode> machineDeviceTree();
std::vector<dshow::DeviceRecord> machineFilters(const GUID& category);

}  // namespace kivo::boards

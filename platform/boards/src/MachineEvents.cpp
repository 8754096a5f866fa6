// Device-change broadcasts and device-lost events when a board is plugged or unplugged.
#include "MachineEvents.h"

#include <windows.h>

#include "Devices.h"
#include "boards/DriverTable.h"

namespace kivo::boards::ks::detail {
void checkLiveFilters();
}

namespace kivo::boards::detail {

void announcePresence(Board& board, bool present) {
    // This process's graphs first, then every window of the user's processes that registered for
    // the board's interface classes, then everyone: the device nodes changed.
    ks::detail::checkLiveFilters();
    std::shared_ptr<Board> self = Machine::instance().board(board.name());
    // A loader box plugged in with its loader's driver loads its firmware again.
    if (self) loaderPresenceChanged(self, present);
    const DWORD event = present ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    if (self)
        for (const DeviceSpec& d : boardDevices(self)) {
            for (const win::DeviceInterfaceNode& i : machineDeviceNode(d, present).interfaces)
                win::testing::broadcastDeviceInterface(event, i.interfaceClass, i.path);
            // Video capture filters are also announced to those watching the video input category.
            for (const FilterSpec& f : d.filters)
                for (const GUID& c : f.categories)
                    if (c == CLSID_VideoInputDeviceCategory)
                        win::testing::broadcastDeviceInterface(
                            event, c, interfacePath(d.node.instanceId, interfaceClassOf(c), f.reference));
        }
    win::testing::broadcastDeviceChange(DBT_DEVNODES_CHANGED);
}

}  // namespace kivo::boards::detail

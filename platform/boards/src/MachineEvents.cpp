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
    if (self)
        for (const DeviceSpec& d : boardDevices(self))
            for (const win::DeviceInterfaceNode& i : machineDeviceNode(d, present).interfaces)
                win::testing::broadcastDeviceInterface(present ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                                                       i.interfaceClass, i.path);
    win::testing::broadcastDeviceChange(DBT_DEVNODES_CHANGED);
}

}  // namespace kivo::boards::detail

// Device-change broadcasts and device-lost events when a board is plugged or unplugged.
#include "MachineEvents.h"

#include <windows.h>

namespace kivo::boards::detail {

void announcePresence(Board& board, bool present) {
    (void)board;
    win::testing::broadcastDeviceChange(DBT_DEVNODES_CHANGED);
    (void)present;
}

}  // namespace kivo::boards::detail

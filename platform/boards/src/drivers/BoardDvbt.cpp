// The generic DVB-T card (kind "dvbt"): BDA tuner and TS capture filters.
#include "drivers/Drivers.h"

namespace kivo::boards {

std::vector<DeviceSpec> devicesDvbt(const std::shared_ptr<Board>& board) {
    (void)board;
    return {};
}

}  // namespace kivo::boards

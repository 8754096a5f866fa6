// The generic analog card (kind "analog"): tuner, crossbar, TV audio and capture filters.
#include "drivers/Drivers.h"

namespace kivo::boards {

std::vector<DeviceSpec> devicesAnalog(const std::shared_ptr<Board>& board) {
    (void)board;
    return {};
}

}  // namespace kivo::boards

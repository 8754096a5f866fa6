// Which driver makes a board's devices: one row per kind.
#include "drivers/Drivers.h"

#include <array>
#include <string_view>

namespace kivo::boards {

namespace {
struct DriverRow {
    std::string_view kind;
    std::vector<DeviceSpec> (*devices)(const std::shared_ptr<Board>&);
};
const std::array<DriverRow, 22> kDrivers = {{
    {"800", devices800},
    {"150", devicesIvac},
    {"160", devicesIvac},
    {"600", devicesIvac},
    {"608", devicesIvac},
    {"680", devicesIvac},
    {"analog", devicesAnalog},
    {"dvbt", devicesDvbt},
    {"hidir", devicesHid},
    {"222", devicesPci222},
    {"881", devicesCx2388x},
    {"660", devicesLs774},
    {"835", devicesLaceWing},
    {"6801", devicesLaceWing},
    {"602", devicesHeron},
    {"618", devicesHeron},
    {"101", devicesWdm},
    {"850", devicesWdm},
    {"855", devicesWdm},
    {"3001", devicesDvbt527Card},
    {"301", devicesVn527},
    {"device", devicesById},
}};
}  // namespace

std::vector<DeviceSpec> boardDevices(const std::shared_ptr<Board>& board) {
    return currentBoardDevices(board);
}

std::vector<DeviceSpec> workingDevices(const std::shared_ptr<Board>& board) {
    for (const DriverRow& r : kDrivers)
        if (r.kind == board->config().kind) return r.devices(board);
    return {};
}

}  // namespace kivo::boards

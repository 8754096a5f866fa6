// Which of the machine's devices have a driver, where it came from, and the loader boxes' firmware
// step: machine state, so every process of the user sees one answer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "boards/Machine.h"
#include "win/devices.h"

namespace kivo::boards {

// A device of the machine, with the board it belongs to.
struct MachineDevice {
    win::DeviceNode node;  // node.driver set while it has a driver
    std::shared_ptr<Board> board;
    bool loader = false;  // the board's firmware loader, shown until the firmware is in
    std::string inf;      // OEM INF copy its driver came from ("oem3.inf"); empty: none or built in
};

// The device tree of every board (plugged and not), in plug order, with drivers.
std::vector<MachineDevice> machineDeviceList();

// Gives a device a driver: `key` ("{class GUID}\0004") and the OEM INF copy it came from.
void setDeviceDriver(const std::string& instanceId, const std::string& key, const std::string& inf);
// Takes a device's driver away.
void removeDeviceDriver(const std::string& instanceId);
// A driver key of the setup class that no device holds yet ("{…}\5000", "{…}\5001" …).
std::string newDriverKey(const std::string& classGuidText);

// A plugged board with a device that has no driver: the machine's new-hardware wizard is up for it.
bool boardLacksDriver(const std::shared_ptr<Board>& board);

// The loader of `board` got its driver: the working devices appear 2 s later (with the device-change
// messages of their arrival).
void loaderReady(const std::shared_ptr<Board>& board);
// The board was plugged in (a loader whose driver is there loads the firmware again) or unplugged
// (the firmware is gone).
void loaderPresenceChanged(const std::shared_ptr<Board>& board, bool present);

}  // namespace kivo::boards

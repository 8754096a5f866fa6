// Devices known by their ids alone: the boards of kind "device" and every board's firmware loader.
#include <sstream>

#include "drivers/Drivers.h"
#include "win/strings.h"

namespace kivo::boards {

namespace {

// One device per id of the "|" list: "USB\VID_04BB&PID_0512&MI_00" becomes the node
// "USB\VID_04BB&PID_0512&MI_00\KV100001&0" with that hardware id.
std::vector<DeviceSpec> devicesOfIds(const std::shared_ptr<Board>& board, const std::string& ids) {
    std::vector<std::string> list;
    std::istringstream in(ids);
    std::string id;
    while (std::getline(in, id, '|')) {
        id = win::upperAscii(id);
        size_t b = id.find_first_not_of(" \t"), e = id.find_last_not_of(" \t");
        if (b != std::string::npos) list.push_back(id.substr(b, e - b + 1));
    }
    std::vector<DeviceSpec> out;
    const BoardConfig& c = board->config();
    for (size_t i = 0; i < list.size(); ++i) {
        DeviceSpec d;
        d.node.instanceId = list[i] + "\\" + c.serial + (list.size() > 1 ? "&" + std::to_string(i) : "");
        d.node.classGuid = GUID_DEVCLASS_MEDIA;
        d.node.hardwareIds = {list[i]};
        d.node.description = c.name;
        d.node.manufacturer = "Kivo";
        d.node.address = static_cast<DWORD>(i);
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace

std::vector<DeviceSpec> devicesById(const std::shared_ptr<Board>& board) {
    return devicesOfIds(board, board->config().value("hwids"));
}

std::vector<DeviceSpec> loaderDevices(const std::shared_ptr<Board>& board) {
    return devicesOfIds(board, board->config().value("loader"));
}

}  // namespace kivo::boards

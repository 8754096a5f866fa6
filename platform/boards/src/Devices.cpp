// The machine's device tree and the device enumerator's monikers, built from each board's driver.
#include "Devices.h"

#include "SoundCard.h"
#include "boards/DriverTable.h"

#include <cstdio>

#include "win/strings.h"

namespace kivo::boards {

namespace {

// Turns the device specs of the boards into nodes for the device tree and records for the device
// enumerator. Both sides build their paths with interfaceClassOf() and interfacePath(), so the
// path in a filter's record equals that of an interface on the device's node. Changing the path in
// one place only would break that match.
std::string guidTextLower(const GUID& g) {
    char b[40];
    std::snprintf(b, sizeof b, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return b;
}

}  // namespace

win::DeviceNode machineDeviceNode(const DeviceSpec& spec, bool present) {
    win::DeviceNode n = spec.node;
    n.present = present;
    for (const FilterSpec& f : spec.filters)
        for (const GUID& c : f.categories) {
            GUID cls = interfaceClassOf(c);
            std::string path = interfacePath(n.instanceId, cls, f.reference);
            // Different categories can give one path: the video and audio input categories both
            // become KSCATEGORY_CAPTURE, so a filter in both would otherwise list the same
            // interface twice.
            bool known = false;
            for (const auto& i : n.interfaces) known = known || i.path == path;
            if (!known) n.interfaces.push_back({cls, path});
        }
    return n;
}

std::string interfacePath(const std::string& instanceId, const GUID& interfaceClass,
                          const std::string& reference) {
    // The separators are replaced before the reference is added, because the '\' in front of the
    // reference must stay.
    std::string id = instanceId;
    for (char& c : id)
        if (c == '\\') c = '#';
    std::string path = "\\\\?\\" + win::lowerAscii(id) + "#" + guidTextLower(interfaceClass);
    if (!reference.empty()) path += "\\" + win::lowerAscii(reference);
    return path;
}

GUID interfaceClassOf(const GUID& category) {
    if (category == CLSID_VideoInputDeviceCategory || category == CLSID_AudioInputDeviceCategory)
        return KSCATEGORY_CAPTURE;
    return category;
}

std::vector<win::DeviceNode> machineDeviceTree() {
    std::vector<win::DeviceNode> out;
    for (MachineDevice& d : machineDeviceList()) out.push_back(std::move(d.node));
    return out;
}

std::vector<dshow::DeviceRecord> machineFilters(const GUID& category) {
    std::vector<dshow::DeviceRecord> out = soundCardFilters(category);
    for (const auto& b : Machine::instance().plugged())
        for (const DeviceSpec& d : boardDevices(b))
            for (const FilterSpec& f : d.filters)
                for (const GUID& c : f.categories) {
                    if (c != category) continue;
                    dshow::DeviceRecord r;
                    r.category = category;
                    r.friendlyName = f.friendlyName;
                    r.devicePath =
                        win::toWide(interfacePath(d.node.instanceId, interfaceClassOf(c), f.reference));
                    // The record outlives the specs of this loop, so the callback takes its own
                    // copy of `create` and shares ownership of the board.
                    auto create = f.create;
                    std::shared_ptr<Board> board = b;
                    r.create = [create, board](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
                        if (!ppv) return E_POINTER;
                        *ppv = nullptr;
                        if (outer) return CLASS_E_NOAGGREGATION;
                        // Asked at each creation, since a board may be unplugged after the record
                        // was handed out.
                        if (!board->present()) return HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
                        return create(board, riid, ppv);
                    };
                    out.push_back(std::move(r));
                }
    return out;
}

std::string hexDigits4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

void setPciSlotNode(win::DeviceNode& node, const BoardConfig& c, const std::string& ids,
                    const std::string& instancePath, const std::vector<std::string>& also,
                    const std::string& revision, int function) {
    const std::string revised = ids + "&REV_" + revision;
    // The last part is the slot's device and function in one byte, as two hex digits: bus 3 and
    // function 1 give 3 * 8 + 1 = 25, "0019", cut to "19".
    node.instanceId = revised + "\\" + instancePath + "&" +
                      hexDigits4(static_cast<unsigned>(c.bus * 8 + function)).substr(2);
    // The more specific id, with the revision, goes first.
    node.hardwareIds = {revised, ids};
    node.hardwareIds.insert(node.hardwareIds.end(), also.begin(), also.end());
    node.hasUiNumber = true;
    node.uiNumber = static_cast<DWORD>(c.bus);
    node.busNumber = 1;
    // Device in the high word, function in the low one: bus 3 and function 1 give 0x00030001.
    node.address = static_cast<DWORD>(c.bus) << 16 | static_cast<DWORD>(function);
    node.location = "PCI bus 1, device " + std::to_string(c.bus) + ", function " + std::to_string(function);
}

}  // namespace kivo::boards

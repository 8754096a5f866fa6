// The machine's driver table: one line per device whose driver changed since the machine started
// (devices without a line keep the driver they came with), and the loader boxes' firmware step.
#include "boards/DriverTable.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include <windows.h>

#include "Devices.h"
#include "com/guid.h"
#include "drivers/Drivers.h"
#include "win/strings.h"

namespace kivo::boards {

namespace {

// Keeps track of which driver each device has and decides whether a board shows its loader devices
// or its working ones. The table is text under one key of the machine's state, while the loader
// marks live in each board's own state. Listing the devices reads the table once, lets
// firmwareIn() choose the set for each board and then driverOf() the driver for each device.
// loaderReady() marks when the firmware will be in and announces the working devices after the
// same delay.
constexpr const char* kTableKey = "drivers";
// Stands in the key field for a removed driver. A missing line would mean the driver the device
// came with.
constexpr const char* kRemoved = "-";
constexpr const char* kReadyAt = "loader.readyAt";
constexpr const char* kGone = "loader.gone";  // unplugged since the firmware went in

struct Entry {
    std::string key, inf;
};

std::map<std::string, Entry> readTable(const BoardState& state) {
    std::map<std::string, Entry> table;
    std::istringstream in(state.getText(kTableKey));
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find('\t');
        size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        // Lines with fewer than two tabs are passed over; anything after the second tab belongs to
        // `inf`.
        if (b == std::string::npos) continue;
        table[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
    return table;
}

void writeEntry(const std::string& instanceId, const Entry& e) {
    BoardState& state = Machine::instance().state();
    // Held from the read to the write, so that a change by another process in between is not lost.
    // The lock is recursive, so setText() can take it again.
    BoardState::Lock lock(state);
    auto table = readTable(state);
    table[win::upperAscii(instanceId)] = e;
    std::string text;
    for (const auto& [id, entry] : table) text += id + "\t" + entry.key + "\t" + entry.inf + "\n";
    state.setText(kTableKey, text);
}

bool startsInstalled(const Board& b) {
    return !win::equalsNoCase(b.config().value("driver"), "none");
}

// The driver a device has: its line in the table, else what it came with.
Entry driverOf(const std::map<std::string, Entry>& table, const Board& board, const win::DeviceNode& node,
               int index) {
    auto it = table.find(win::upperAscii(node.instanceId));
    if (it != table.end()) return it->second.key == kRemoved ? Entry{} : it->second;
    if (!startsInstalled(board)) return {};
    // Each board has 16 numbers: the board at position 2 gives its device 1 the number 2 * 16 + 1,
    // "0033".
    char number[8];
    std::snprintf(number, sizeof number, "%04d", (board.position() * 16 + index) % 10000);
    return {com::guidToString(node.classGuid) + "\\" + number, ""};
}

bool loaderHasDriver(const std::shared_ptr<Board>& board, const std::map<std::string, Entry>& table) {
    std::vector<DeviceSpec> loader = loaderDevices(board);
    return !loader.empty() && !driverOf(table, *board, loader[0].node, 8).key.empty();
}

// A board without loader devices needs no firmware. A loader box needs a driver and must not have
// been unplugged since; with no ready time stored it counts as loaded, otherwise that time must
// have come.
bool firmwareIn(const std::shared_ptr<Board>& board, const std::map<std::string, Entry>& table) {
    if (loaderDevices(board).empty()) return true;
    if (!loaderHasDriver(board, table) || board->state().has(kGone)) return false;
    if (!board->state().has(kReadyAt)) return true;
    auto readyAt = static_cast<DWORD>(board->state().getInt(kReadyAt, 0));
    // The signed difference survives the wrap of the tick count: with readyAt 0x100 and a count of
    // 0xFFFFFF00 it is -512, so not yet.
    return static_cast<int32_t>(GetTickCount() - readyAt) >= 0;
}

}  // namespace

std::vector<DeviceSpec> currentBoardDevices(const std::shared_ptr<Board>& board) {
    if (!firmwareIn(board, readTable(Machine::instance().state()))) return loaderDevices(board);
    return workingDevices(board);
}

std::vector<MachineDevice> machineDeviceList() {
    auto table = readTable(Machine::instance().state());
    std::vector<MachineDevice> out;
    // Absent boards are listed too, with their nodes marked as not present.
    for (const auto& b : Machine::instance().boards()) {
        bool loader = !firmwareIn(b, table);
        std::vector<DeviceSpec> specs = loader ? loaderDevices(b) : workingDevices(b);
        bool present = b->present();
        for (size_t i = 0; i < specs.size(); ++i) {
            MachineDevice m{machineDeviceNode(specs[i], present), b, loader, ""};
            // Loader devices number their built-in keys after the working ones.
            Entry e = driverOf(table, *b, m.node, static_cast<int>(i) + (loader ? 8 : 0));
            m.node.driver = e.key;
            m.inf = e.inf;
            out.push_back(std::move(m));
        }
    }
    return out;
}

bool boardLacksDriver(const std::shared_ptr<Board>& board) {
    if (!board || !board->present()) return false;
    for (const MachineDevice& d : machineDeviceList())
        if (d.board == board && d.node.driver.empty()) return true;
    return false;
}

void setDeviceDriver(const std::string& instanceId, const std::string& key, const std::string& inf) {
    writeEntry(instanceId, {key, inf});
}

// Writes a mark instead of deleting the line, which would bring the built-in driver back.
void removeDeviceDriver(const std::string& instanceId) {
    writeEntry(instanceId, {kRemoved, ""});
}

std::string newDriverKey(const std::string& classGuidText) {
    // The count is shared through the state, so processes do not get the same number. The first
    // key ends in "5000", away from the built-in ones that count up from 0.
    long long n = Machine::instance().state().add("driverKeys", 1);
    char number[8];
    std::snprintf(number, sizeof number, "%04lld", (4999 + n) % 10000);
    return classGuidText + "\\" + number;
}

void loaderReady(const std::shared_ptr<Board>& board) {
    // Added as a DWORD so that the time wraps just as GetTickCount() does.
    board->state().setInt(kReadyAt, static_cast<long long>(static_cast<DWORD>(GetTickCount() + 2000)));
    // Comes after the new ready time is stored; the other way round, firmwareIn() could briefly
    // take the box as loaded.
    board->state().erase(kGone);
    // The box re-enumerates with its firmware: its working devices arrive then.
    std::thread([board] {
        Sleep(2000);
        // The box may have been unplugged during the wait.
        if (!board->present()) return;
        for (const DeviceSpec& d : workingDevices(board))
            for (const win::DeviceInterfaceNode& i : machineDeviceNode(d, true).interfaces)
                win::testing::broadcastDeviceInterface(DBT_DEVICEARRIVAL, i.interfaceClass, i.path);
        win::testing::broadcastDeviceChange(DBT_DEVNODES_CHANGED);
    }).detach();
}

void loaderPresenceChanged(const std::shared_ptr<Board>& board, bool present) {
    // Unplugging a loader box loses its firmware, so it comes back as a loader. Plugging it in
    // starts a new load only if the loader has a driver; else the mark stays until loaderReady()
    // is called.
    if (loaderDevices(board).empty()) return;
    if (!present)
        board->state().setInt(kGone, 1);
    else if (loaderHasDriver(board, readTable(Machine::instance().state())))
        loaderReady(board);
}

}  // namespace kivo::boards

// Device-change broadcasts and device-lost events when a board is plugged or unplugged.
#include "MachineEvents.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <windows.h>

#include <string>

#include "Devices.h"
#include "boards/DriverTable.h"
#include "win/process.h"

namespace kivo::boards::ks::detail {
void checkLiveFilters();
}

namespace kivo::boards::detail {

namespace {

// The system's new-hardware wizard for a board plugged without a driver: kivowizard beside this
// library (none there: no wizard). It ends itself once the board has its driver or is gone.
void startNewHardwareWizard(const Board& board) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&announcePresence), &info) || !info.dli_fname) return;
    std::string library = info.dli_fname;
    size_t slash = library.rfind('/');
    if (slash == std::string::npos) return;
    std::string program = library.substr(0, slash) + "/kivowizard";
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return;
    std::string line = win::joinCommandLine({program, board.name()});
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace

void announcePresence(Board& board, bool present) {
    // The graphs of this process and of the others first, then every window of the user's processes
    // that registered for the board's interface classes, then everyone: the device nodes changed.
    ks::detail::checkLiveFilters();
    Machine::instance().waitForOtherProcessesFilters();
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
    if (self && present && boardLacksDriver(self)) startNewHardwareWizard(*self);
}

}  // namespace kivo::boards::detail

// The boards library's entry: hooks the machine into the base layer and the device enumerator.
#include <mutex>

#include "Devices.h"
#include "SoundCard.h"
#include "boards/wdm/WdmBoards.h"
#include "ks/KsDevice.h"
#include "ks/KsFilter.h"
#include "win/module.h"

namespace kivo::boards::ks::detail {
// Hooks the machine into the base layer and the device enumerator by registering five callbacks:
// the device tree, an interface opener, the sound card's node, helper modules and the filters of a
// category.
void checkLiveFilters();
}

// The once_flag lets repeated calls register nothing twice, and a thread that calls during the
// first run returns after it has finished.
extern "C" __attribute__((visibility("default"))) void kivoBoards_attach() {
    static std::once_flag once;
    std::call_once(once, [] {
        kivo::win::setDeviceTreeProvider([] { return kivo::boards::machineDeviceTree(); });
        kivo::win::addDeviceOpener([](const std::string& name, DWORD, DWORD, DWORD, DWORD* error) {
            return kivo::boards::ks::openKsInterface(name, error);
        });
        kivo::win::setSoundCardProvider([] { return kivo::boards::soundCardNode(); });
        kivo::win::setDriverModuleResolver(kivo::boards::wdm::resolveHelperModule);
        kivo::dshow::setMachineDeviceProvider(
            [](const CLSID& category) { return kivo::boards::machineFilters(category); });
    });
}

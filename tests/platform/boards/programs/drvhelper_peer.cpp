// A second process of the user for the driver helper's tests: asks or changes a device's driver.
#include <cstdio>
#include <cstring>
#include <string>

#include "drvhelper.h"

// drvhelper_peer installed|uninstall ID: exit 1 when the device has a driver (installed) or one
// was removed (uninstall), else 0; 2 for bad use.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    tag_HardwareID r{};
    std::snprintf(r.deviceId, sizeof r.deviceId, "%s", argv[2]);
    LoadDrvMgr();
    bool result = false;
    if (std::strcmp(argv[1], "installed") == 0)
        result = IsDeviceInstalled(&r);
    else if (std::strcmp(argv[1], "uninstall") == 0)
        result = UninstallByID(&r);
    else
        return 2;
    UnloadDrvMgr();
    return result ? 1 : 0;
}

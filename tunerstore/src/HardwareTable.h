// The hardware table: per hardware id the model's key prefix, property class, device-control DLL and fixed
// settings.
#pragma once

#include <memory>
#include <span>

class HardwareProp;
class ITunerSysManager;

struct HardwareTableRow {
    int hardwareId;
    const char* keyPrefix;
    const char* deviceDllName;
    bool usb;
    bool tvOutputOff;  // the model's TV output is forced off
    int crystalKey;
    std::unique_ptr<HardwareProp> (*createHardwareProp)(int hardwareId, int subHardwareId, const char* key,
                                                        ITunerSysManager* tunerSystem);
};

// Rows in the order in which the ids are tested.
std::span<const HardwareTableRow> hardwareTableRows();
// Null for an id outside the table.
const HardwareTableRow* findHardwareRow(int hardwareId);

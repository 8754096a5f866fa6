// The simulated machine's device tree as the base layer sees it: device nodes with their ids,
// properties and interfaces, supplied by the boards library, which is loaded on first use.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

namespace kivo::win {

struct DeviceInterfaceNode {
    GUID interfaceClass;
    std::string path;  // "\\?\usb#vid_1164&pid_0800#serial#{class}\reference"
};

struct DeviceNode {
    std::string instanceId;                // "USB\VID_1164&PID_0800\KV100001"
    GUID classGuid;                        // setup class (Media, Image …)
    std::vector<std::string> hardwareIds;  // most specific first
    std::string description;               // SPDRP_DEVICEDESC
    std::string friendlyName;              // SPDRP_FRIENDLYNAME (empty: none)
    std::string manufacturer;
    std::string service;
    std::string location;  // SPDRP_LOCATION_INFORMATION
    bool hasUiNumber = false;
    DWORD uiNumber = 0;  // PCI slot
    DWORD busNumber = 0;
    DWORD address = 0;
    bool present = true;
    std::string driver;  // SPDRP_DRIVER: "{class GUID}\0003"; empty while it has no driver
    std::vector<DeviceInterfaceNode> interfaces;
};

// The machine's devices now (plugged and unplugged; present tells). Loads the boards library the
// first time when no provider is set; empty when there is none.
std::vector<DeviceNode> machineDevices();

// The machine's sound card: its mixer lines (the first a destination when it is the speakers).
struct SoundLineNode {
    DWORD componentType;  // MIXERLINE_COMPONENTTYPE_*
    std::string shortName, name;
    int channels = 2;
};
struct SoundCardNode {
    bool present = false;  // a sound card (wave devices) at all
    bool mixer = true;     // and its mixer device
    std::string name;      // "Kivo Sound Card"
    std::vector<SoundLineNode> lines;
};
SoundCardNode machineSoundCard();
using SoundCardProvider = std::function<SoundCardNode()>;
void setSoundCardProvider(SoundCardProvider provider);

using DeviceTreeProvider = std::function<std::vector<DeviceNode>()>;
// Set by the boards library when it loads (an empty function removes it).
void setDeviceTreeProvider(DeviceTreeProvider provider);

// Loads the simulated machine (the boards library) once per process, so that device calls of every
// area reach it; true when it is there.
bool ensureMachineLoaded();

}  // namespace kivo::win

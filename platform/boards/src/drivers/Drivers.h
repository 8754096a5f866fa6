// The boards' drivers: each kind's devices, and the names the system finds them by.
#pragma once

#include <memory>
#include <vector>

#include <dshow.h>

#include "Devices.h"
#include "win/setupapi.h"

namespace kivo::boards {

// The kernel-streaming proxy every board filter is an instance of.
inline constexpr GUID CLSID_Proxy = {
    0x17CCA71B, 0xECD7, 0x11D0, {0xB9, 0x08, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

inline constexpr const wchar_t* kCapture800Name = L"Adder2 USB WDM Encoder";
inline constexpr const wchar_t* kMultiplexer800Name = L"Encodex Suite RDX914";

std::vector<DeviceSpec> devices800(const std::shared_ptr<Board>& board);
std::vector<DeviceSpec> devicesAnalog(const std::shared_ptr<Board>& board);
std::vector<DeviceSpec> devicesDvbt(const std::shared_ptr<Board>& board);

}  // namespace kivo::boards

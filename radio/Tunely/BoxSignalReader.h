// The signal reader of USB 28xx boxes: the tuner's I2C status byte read through the bridge.
#pragma once

#include <memory>
#include <string>

#include "FmSignalReader.h"
#include "UsbBridgeDevice.h"

class CBoxSignalReader final : public FmSignalReader {
  public:
    ~CBoxSignalReader() override { Close(); }
    bool Open(const WCHAR* deviceName) override;
    // Up to five status bytes, smoothed; false when not one valid byte was read.
    bool readSignalStrength(DWORD* level) override;
    void Close() override { m_pUsb.reset(); }
    // The level of a status byte, or -1 when its bits 7 and 5 are not both set.
    static int LevelOfStatus(DWORD status);

  private:
    std::wstring m_strName;
    std::unique_ptr<UsbBridgeDevice> m_pUsb;
    BYTE m_bAddress = 0x86;
};

// The USB 28xx box's signal level from the tuner's I2C status byte.
#include "BoxSignalReader.h"

#include <win/sync.h>

#include "TunelyTrace.h"

bool CBoxSignalReader::Open(const WCHAR* deviceName) {
    m_strName = deviceName ? deviceName : L"";
    auto usb = std::make_unique<UsbBridgeDevice>();
    if (!usb->Open()) return false;
    m_pUsb = std::move(usb);
    return m_pUsb->SetBusAddress(m_bAddress);
}

int CBoxSignalReader::LevelOfStatus(DWORD status) {
    if ((status & 0xA0) != 0xA0) return -1;
    int offset = static_cast<int>(status >> 1 & 0x0F);
    if (offset > 7) offset -= 16;
    static const int kBelow[] = {100, 95, 90, 85, 60, 40, 20, 10, 10};  // 0, -1 … -8
    static const int kAbove[] = {100, 90, 85, 60, 40, 20, 10, 10};      // 0, 1 … 7
    return offset < 0 ? kBelow[-offset] : kAbove[offset];
}

bool CBoxSignalReader::readSignalStrength(DWORD* level) {
    *level = 0;
    int s = 0;
    bool valid = false;
    for (int i = 0; i < 5 && m_pUsb; ++i) {
        DWORD v = 0;
        if (!m_pUsb->ReadValue(m_bAddress, 1, &v)) break;
        TracePrint(J_ERROR, L"ReadI2c (%02x)", v & 0xFF);
        const int l = LevelOfStatus(v);
        if (l < 0) continue;
        valid = true;
        s = 3 * s / 4 + l / 4;
        Sleep(1);
    }
    TracePrint(J_ERROR, L"Signal Strength (%2d)", s);
    *level = static_cast<DWORD>(s);
    // A level is only a reading when the tuner gave one valid status byte.
    return valid;
}

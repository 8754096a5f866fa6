// The PCI cards' firmware image for the EEPROM at 80, built in from data/rdx914.
#pragma once

inline constexpr int QMF58_FIRMWARE_BYTES = 256;
extern const unsigned char kQmf58Firmware[QMF58_FIRMWARE_BYTES];

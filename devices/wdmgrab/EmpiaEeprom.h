// The 256-byte EEPROM of the USB 28xx boxes at I2C address 80: the image as the factory programs it
// (USB identity, bridge configuration, tuner and TV-sound codes, the two name descriptors), its
// transfer in 4-byte units, and what the application reads back from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class I2C_Interface;

namespace EmpiaEeprom {

inline constexpr int kAddress = 80;
inline constexpr int kSize = 256;
inline constexpr int kStringArea = 106;
inline constexpr int kStringAreaSize = 150;
inline constexpr int kNameLimit = 128;

using Image = std::array<uint8_t, kSize>;

struct Parsed {
    int vendorId = 0;
    int productId = 0;
    std::string firstName;
    std::string secondName;
    int tunerId = 0;
    int mtsChipCode = 0;
};

Image buildImage(int chipModel, int vendorId, int productId, const std::string& manufacturer,
                 const std::string& product, int tunerId, int tvSystem, int mtsChipCode);
// Writes the first n bytes in 4-byte units and reads them back; true when the read-back matches (else
// the "Eprom Write Error" box).
bool writeImage(I2C_Interface* bus, const uint8_t* image, int n);
bool program(I2C_Interface* bus, int chipModel, int vendorId, int productId, const std::string& manufacturer,
             const std::string& product, int tunerId, int tvSystem, int mtsChipCode);
// The first n bytes (units whose read fails stay 0); false when any read failed.
bool readImage(I2C_Interface* bus, uint8_t* buffer, int n);
// Reads and decodes the board's image; an image whose byte 40 is 0 gets 0xB8 written there.
Parsed parseImage(I2C_Interface* bus);
// Decodes an image already read.
Parsed decodeImage(const Image& image);
// A string descriptor of `text` at `dest` (at most `room` bytes); its length.
int putUsbString(const std::string& text, uint8_t* dest, int room);
int tunerTypeToCode(int tunerId);
int codeToTunerType(int code);
// The bits at offset 56 for a TV system code.
int standardBits(int tvSystem);

}  // namespace EmpiaEeprom

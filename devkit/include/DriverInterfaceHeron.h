// Driver access of the heron PCI encoder cards: the heron encoder set on the multiplexer filter
// (versions, encoder settings, noise-reduction preset) and the layouts of both heron property sets.
#pragma once

#include <cstdint>

#include "DriverInterface.h"

// {9D12BF07-3548-4EAC-9344-830CFA79B92F}
inline constexpr GUID PROPSETID_HERON_PROPERTIES = {
    0x9D12BF07, 0x3548, 0x4EAC, {0x93, 0x44, 0x83, 0x0C, 0xFA, 0x79, 0xB9, 0x2F}};
// {3D23B637-97FE-422A-9DB1-244210BD72F6}
inline constexpr GUID PROPSETID_HERON_GPIO = {
    0x3D23B637, 0x97FE, 0x422A, {0x9D, 0xB1, 0x24, 0x42, 0x10, 0xBD, 0x72, 0xF6}};

// Properties of the heron encoder set.
inline constexpr int HERON_PROP_VERSIONS = 0;   // get, five ints: firmware, then the driver's four parts
inline constexpr int HERON_PROP_SHORT_SET = 9;  // set 4 bytes: 10 before a raw preview
inline constexpr int HERON_PROP_NOISE_REDUCTION = 10;  // set the 20-byte preset
inline constexpr int HERON_PROP_ENCODER = 11;          // set the encoder settings record

// The encoder settings record of HERON_PROP_ENCODER (32 bytes, little-endian).
struct HeronEncoderRecord {
    int32_t outputType;  // OUTPUT_TYPE_*
    int32_t resolution;  // width * 1000 + height
    int32_t is625Lines;
    int32_t gopN;
    int32_t gopM;
    int32_t variableRate;     // 0 CBR, 1 VBR
    int32_t videoBitRate;     // code in 2.5 kbit/s units
    int32_t audioSampleRate;  // 0 44.1 kHz, 1 48 kHz, 2 32 kHz
};
static_assert(sizeof(HeronEncoderRecord) == 32);

// GPIO requests: one-byte write (0) and address-only read (1) in 18 bytes, register reads and
// multi-byte writes (2) in 27 bytes; addresses are the 8-bit write address (7-bit address x 2).
inline constexpr int HERON_GPIO_WRITE_BYTE = 0;
inline constexpr int HERON_GPIO_ADDRESS_READ = 1;
inline constexpr int HERON_GPIO_TRANSFER = 2;
inline constexpr int HERON_GPIO_SHORT_SIZE = 18;
inline constexpr int HERON_GPIO_LONG_SIZE = 27;
inline constexpr int HERON_GPIO_WRITE_AREA = 8;    // bytes 2-9
inline constexpr int HERON_GPIO_READ_OFFSET = 11;  // bytes 11-26

class DriverInterfaceHeron : public DriverInterface {
  public:
    // The filter carries the heron set (not owned); status: the wrapper's four bytes. Reads the versions.
    DriverInterfaceHeron(IBaseFilter* filter, char* status, IKivoProp* property = nullptr);
    ~DriverInterfaceHeron() override;

    bool getFilterPropEx(int index, void* instance, int instanceSize, void* data, int dataSize) override;
    bool setFilterPropEx(int index, void* instance, int instanceSize, void* data, int dataSize) override;
    bool useOldEncoderBitrateInterface() override { return false; }
    bool readVersions() override { return true; }

  protected:
    bool findDevice() override { return false; }
};

class PciDriverHeron : public DriverInterfaceHeron {
  public:
    using DriverInterfaceHeron::DriverInterfaceHeron;
    ~PciDriverHeron() override;

    bool setPrivateProp(int, void*, int, void*, int) override { return true; }
    bool getPrivateProp(int, void*, int, void*, int) override { return true; }
    bool openPropertySet() override { return true; }
};

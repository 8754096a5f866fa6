// Driver access of the Conexant encoder boards: one property of the encoder set by index, the
// box's private USB set, the capture filter and the version texts. The bus object and the filter
// wrapper make every driver request through it.
#pragma once

struct IBaseFilter;

// Property indexes of the encoder property set that the bus uses.
inline constexpr int IVAC_PROP_I2C = 20;
inline constexpr int IVAC_PROP_GPIO_INPUT = 23;
inline constexpr int IVAC_PROP_GPIO_BYTE = 25;
inline constexpr int IVAC_PROP_VERSIONS = 27;
inline constexpr int IVAC_PROP_NOISE_REDUCTION = 42;
inline constexpr int IVAC_PROP_GPIO_PIN = 53;
inline constexpr int IVAC_PROP_SOURCE_SWITCH_BEGIN = 63;
inline constexpr int IVAC_PROP_SOURCE_SWITCH_END = 64;
inline constexpr int IVAC_PROP_USB_CONNECTED = 500;

#pragma pack(push, 1)
// The instance record of an I2C transfer (property 20); the data is a separate 4-byte integer.
struct IvacI2cRequest {
    int address;           // 7-bit device address
    unsigned char format;  // transfer-format code; a write has bit 0 set
    int reg;               // sub-address or offset
};
static_assert(sizeof(IvacI2cRequest) == 9);

// The read record of the GPIO input word (property 23, requested length 4).
struct IvacGpioInput {
    unsigned char lead;
    unsigned int word;
};
static_assert(sizeof(IvacGpioInput) == 5);
#pragma pack(pop)

class IDriverInterface {
  public:
    virtual bool setPrivateProp(int index, void* instance, int instanceSize, void* data, int dataSize) = 0;
    virtual bool getPrivateProp(int index, void* instance, int instanceSize, void* data, int dataSize) = 0;
    virtual bool getFilterPropEx(int index, void* instance, int instanceSize, void* data, int dataSize) = 0;
    virtual bool setFilterPropEx(int index, void* instance, int instanceSize, void* data, int dataSize) = 0;
    virtual bool getFilterProp(int index, void* data, int size) = 0;
    virtual bool setFilterProp(int index, void* data, int size) = 0;
    virtual IBaseFilter* getFilter() = 0;
    virtual bool useOldEncoderBitrateInterface() = 0;
    virtual bool readVersions() = 0;
    virtual const char* getDriverVersion() = 0;
    virtual const char* getFirmwareVersion() = 0;
    virtual bool openPropertySet() = 0;
    virtual ~IDriverInterface() = default;

  protected:
    // The family's search for its capture filter.
    virtual bool findDevice() = 0;
};

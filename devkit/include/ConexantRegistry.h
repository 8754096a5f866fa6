// Where the Conexant encoder driver keeps its settings: the named DWORD driver parameters under the
// service's key (DrvUSB for the USB boxes, Driver for every other kind), the 320-byte control-
// properties image of the driver's settings key, and the 108-byte noise-reduction record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "RegData.h"

struct EncoderChipStatus;
class IKivoProp;

inline constexpr const char* CONEXANT_SETTINGS_KEY = "SOFTWARE\\Conexant\\ivac15\\1.00.000";
inline constexpr const char* CONEXANT_USB_PARAMS_KEY =
    "SYSTEM\\CurrentControlSet\\Services\\Conexant\\Parameters\\ivac15\\DrvUSB";
inline constexpr const char* CONEXANT_PCI_PARAMS_KEY =
    "SYSTEM\\CurrentControlSet\\Services\\Conexant\\Parameters\\ivac15\\Driver";
inline constexpr const char* CONEXANT_CONTROL_PROPERTIES = "ControlProperties";
inline constexpr int CONEXANT_CONTROL_PROPERTIES_SIZE = 384;
inline constexpr int CONEXANT_IMAGE_OFFSET = 24;
inline constexpr int CONEXANT_IMAGE_SIZE = 320;

// True for the hardware kinds whose parameters live under DrvUSB.
bool conexantUsesUsbKey(int hardwareKind);

// The driver parameter key of one hardware kind, opened for writing (created when missing).
class ConexantRegTool {
  public:
    explicit ConexantRegTool(int hardwareKind);
    ~ConexantRegTool();
    ConexantRegTool(const ConexantRegTool&) = delete;
    ConexantRegTool& operator=(const ConexantRegTool&) = delete;

    // The DWORD, found = 1; the default with found = 0 when the key or the value is missing.
    int readValue(const char* name, int def, int* found);
    // Writes when the key is open; returns the value.
    int writeValue(const char* name, int value);

  private:
    int hardwareKind_;
    std::unique_ptr<HKLM_RegDataRW> key_;
};

// Offsets in the control-properties image.
namespace conexant_image {
inline constexpr int Input = 0;
inline constexpr int BitRate = 5;  // uint16, units of 2.5 kbit/s
inline constexpr int Vbr = 7;
inline constexpr int Peak = 8;
inline constexpr int BitRateExt1 = 12;
inline constexpr int BitRateExt2 = 16;
inline constexpr int Resolution = 20;
inline constexpr int Is625Lines = 21;
inline constexpr int Is625LinesB = 22;
inline constexpr int GopN = 131;  // uint16
inline constexpr int GopM = 133;  // uint16
inline constexpr int StreamType = 139;
inline constexpr int AudioRate = 141;
inline constexpr int AudioBitRate = 142;
inline constexpr int AudioMode = 143;
inline constexpr int Prop13 = 144;
inline constexpr int Prop7 = 147;   // int32
inline constexpr int Prop50 = 151;  // int32
inline constexpr int Prop62A = 176;
inline constexpr int Prop62B = 200;
inline constexpr int Tail = 180;  // five int32: 0, 1, 2, 1, 2 once read from the driver
}  // namespace conexant_image

// The driver's control-properties image and the hardware kind whose parameters it writes.
class Rdx914PropBag {
  public:
    explicit Rdx914PropBag(int hardwareKind);
    // Writes the encoder parameters of the image (not the image itself).
    ~Rdx914PropBag();
    Rdx914PropBag(const Rdx914PropBag&) = delete;
    Rdx914PropBag& operator=(const Rdx914PropBag&) = delete;

    // Takes the encoder setting record (and the current input of the property object's video
    // settings, when given) into the image; writes the parameters. True when a field changed; false,
    // with nothing changed or written, for a resolution or sampling rate the driver has no code for.
    bool fillFromSettings(const EncoderChipStatus& record, IKivoProp* property = nullptr);

    uint8_t* image() { return image_.data(); }
    const uint8_t* image() const { return image_.data(); }
    int hardwareKind() const { return hardwareKind_; }

    uint8_t byteAt(int offset) const { return image_[static_cast<size_t>(offset)]; }
    void setByte(int offset, uint8_t v) { image_[static_cast<size_t>(offset)] = v; }
    uint16_t wordAt(int offset) const;
    void setWord(int offset, uint16_t v);
    int32_t intAt(int offset) const;
    void setInt(int offset, int32_t v);

  private:
    std::array<uint8_t, CONEXANT_IMAGE_SIZE> image_{};
    int hardwareKind_;
};

// Parameter writers, each on the parameter key of the hardware kind.
void writeDefaults(int hardwareKind);
void writeTvFormat(int hardwareKind, int is625Lines);
void writeEncoderSettings(const Rdx914PropBag& image);

// The noise-reduction record of a level (driver property 42): 27 little-endian integers.
inline constexpr int NOISE_REDUCTION_RECORD_INTS = 27;
using NoiseReductionRecord = std::array<int32_t, NOISE_REDUCTION_RECORD_INTS>;
static_assert(sizeof(NoiseReductionRecord) == 108);
NoiseReductionRecord makeNoiseReductionRecord(int level);

// The stream type of an output type, and the VBR peak of a bit-rate code.
int conexantStreamType(int outputType);
int conexantVbrPeak(int outputType, int bitRateCode);

// The USB encoder box's API library: the box's command API (one operation per firmware command, with
// the firmware download and the parameter reset), its MPEG stream and an I2C bus that reaches the chips
// on the box through the firmware's digitizer commands.
//
// Exports (leading underscore only): _initDll, _closeDll, _getApiInterface, _getUsbStream, _getI2CTool.
#pragma once

#include <cstdint>

#include "I2C_Interface.h"

// The 48-byte command record: word 0 unused, word 1 the code, word 2 0, word 3 0x60000000 (set by the
// exchange), words 4 to 11 the parameters (results come back there).
struct ApiRecord {
    uint32_t unused = 0;
    uint32_t code = 0;
    uint32_t zero = 0;
    uint32_t marker = 0;
    uint32_t params[8] = {};
};
static_assert(sizeof(ApiRecord) == 48);

#pragma pack(push, 1)
// {access mode byte, 32-bit register} of WriteDigitizer and ReadDigitizer.
struct RegisterDescriptor {
    uint8_t mode;
    uint32_t reg;
};
// {bit byte, 32-bit value} of the GPIO bit operations.
struct GpioBitRecord {
    uint8_t bit;
    uint32_t value;
};
#pragma pack(pop)

// Every operation answers 0 (done), -1 (the exchange failed) or the box's status.
class IApiInterface {
  public:
    virtual ~IApiInterface() = default;
    virtual int NoOperation() = 0;
    virtual int StartCapture() = 0;
    virtual int StopCapture() = 0;
    virtual int SetAudioStreamID(int id) = 0;
    virtual int GetAudioStreamID(int* id) = 0;
    virtual int SetVideoStreamID(int id) = 0;
    virtual int GetVideoStreamID(int* id) = 0;
    virtual int SetPrivateStreamID(int id) = 0;
    virtual int GetPrivateStreamID(int* id) = 0;
    virtual int SetAudioPID(int pid) = 0;
    virtual int GetAudioPID(int* pid) = 0;
    virtual int SetVideoPID(int pid) = 0;
    virtual int GetVideoPID(int* pid) = 0;
    virtual int SetAuxPID(int pid) = 0;
    virtual int GetAuxPID(int* pid) = 0;
    virtual int SetVideoResolution(uint16_t resolution) = 0;
    virtual int GetVideoResolution(uint16_t* resolution) = 0;
    virtual int SetVideoBitRate(int mode, uint16_t rate, uint8_t last) = 0;
    virtual int GetVideoBitRate(int* mode, uint16_t* rate, uint8_t* last) = 0;
    virtual int SetGOPSize(uint8_t size) = 0;
    virtual int GetGOPSize(uint8_t* size) = 0;
    virtual int SetPredictionDistance(int distance) = 0;
    virtual int GetPredictionDistance(int* distance) = 0;
    virtual int SetTVEncodingFormat(uint8_t format) = 0;
    virtual int GetTVEncodingFormat(uint8_t* format) = 0;
    virtual int SetCroppingFormat(int format) = 0;
    virtual int GetCroppingFormat(int* format) = 0;
    virtual int SetVideoInputType(uint8_t type) = 0;
    virtual int GetVideoInputType(uint8_t* type) = 0;
    virtual int SetAspectRatio(int ratio) = 0;
    virtual int GetAspectRatio(int* ratio) = 0;
    virtual int SetStreamOutputType(int type) = 0;
    virtual int GetStreamOutputType(int* type) = 0;
    virtual int SetMPEGAudioLayer(int layer) = 0;
    virtual int GetMPEGAudioLayer(int* layer) = 0;
    virtual int SetMPEGAudioSamplingRate(int rate) = 0;
    virtual int GetMPEGAudioSamplingRate(int* rate) = 0;
    virtual int SetMPEGAudioDataRate(int rate) = 0;
    virtual int GetMPEGAudioDataRate(int* rate) = 0;
    virtual int SetMPEGAudioOutputMode(uint8_t mode) = 0;
    virtual int GetMPEGAudioOutputMode(uint8_t* mode) = 0;
    virtual int SetMPEGAudioCRCState(int state) = 0;
    virtual int GetMPEGAudioCRCState(int* state) = 0;
    virtual int SetMPEGAudioCopyrightInfo(int info) = 0;
    virtual int GetMPEGAudioCopyrightInfo(int* info) = 0;
    virtual int SetMPEGAudioOriginalInfo(int info) = 0;
    virtual int GetMPEGAudioOriginalInfo(int* info) = 0;
    virtual int SetMPEGAudioEmphasis(int emphasis) = 0;
    virtual int GetMPEGAudioEmphasis(int* emphasis) = 0;
    virtual int SetMPEGAudioProtectionInfo(int info) = 0;
    virtual int GetMPEGAudioProtectionInfo(int* info) = 0;
    virtual int SetVideoDigitizer(uint8_t kind) = 0;
    virtual int GetVideoDigitizer(uint8_t* kind) = 0;
    virtual int SetVideoMemoryMode(uint8_t mode) = 0;
    virtual int GetVideoMemoryMode(uint8_t* mode) = 0;
    virtual int SetVideoPSCompliance(int compliance) = 0;
    virtual int GetVideoPSCompliance(int* compliance) = 0;
    virtual int SetVideo656Or601(uint8_t flag) = 0;
    virtual int GetVideo656Or601(uint8_t* flag) = 0;
    virtual int WriteDigitizer(int device, RegisterDescriptor descriptor, int value) = 0;
    virtual int ReadDigitizer(int device, RegisterDescriptor descriptor, int* value) = 0;
    virtual int Reserved0() = 0;  // no exchange, 0
    virtual int SetGPIOBitDirection(GpioBitRecord record) = 0;
    virtual int SetGPIOByteDirection(int directions) = 0;
    virtual int SetGPIOBitValue(GpioBitRecord record) = 0;
    virtual int SetGPIOByteValue(uint8_t value) = 0;
    virtual int GetGPIOBitDirection(GpioBitRecord* record) = 0;
    virtual int GetGPIOByteDirection(int* directions) = 0;
    virtual int GetGPIOBitValue(GpioBitRecord* record) = 0;
    virtual int GetGPIOByteValue(uint8_t* value) = 0;
    virtual int LoadRAM() = 0;
    virtual int SendCheckSum(uint32_t sum) = 0;
    virtual int UseNewROM() = 0;
    virtual int Command81() = 0;  // sent without reading a reply: -1
    virtual int GetFWVersion(uint32_t* version) = 0;
    virtual int SetClockOffset(int offset) = 0;
    virtual int SetVbiLineInfo(uint8_t line, int first, int last) = 0;
    virtual int SetAudioInputMode(uint8_t mode) = 0;
    virtual int sendRecord(ApiRecord* record) = 0;
    virtual int Reserved1() = 0;  // no exchange, -1
    virtual int Reserved2() = 0;
    virtual int Reserved3() = 0;
    virtual int sendRecordCopy(ApiRecord* record) = 0;
    virtual int Command255() = 0;
    virtual int initVideoDigitizer() = 0;
    virtual int StartDigitizer() = 0;
    virtual int StopDigitizer() = 0;
};

class IUsbStream {
  public:
    // Reads pipe 0 in chunks of at most 32768 bytes until `length` bytes came, a read failed or a read
    // came back short; the bytes delivered.
    virtual int readStream(uint8_t* buffer, int length) = 0;
    // Downloads the firmware when needed and starts the capture; false when it did not start.
    virtual bool startStream() = 0;
    virtual bool stopStream() = 0;

  protected:
    ~IUsbStream() = default;
};

extern "C" {
void _initDll();
void _closeDll();
IApiInterface* _getApiInterface();
IUsbStream* _getUsbStream();
I2C_Interface* _getI2CTool();
}

using UsbBridgeInitFn = void (*)();
using UsbBridgeCloseFn = void (*)();
using UsbBridgeGetApiFn = IApiInterface* (*)();
using UsbBridgeGetStreamFn = IUsbStream* (*)();
using UsbBridgeGetI2CToolFn = I2C_Interface* (*)();

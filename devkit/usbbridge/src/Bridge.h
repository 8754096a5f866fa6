// The bridge library's objects: the box's device and pipe access (KNcUsb), its state events
// (CIOMutex), the command API (CApiObject), the stream (CUSBStream) and the I2C bus (I2CTool).
#pragma once

#include <memory>

#include "BoxAccess.h"
#include "usbbridge/UsbBridge.h"

namespace kivo::usbbridge {

// Drives the USB box through numbered commands, a capture stream and an I2C bus. CApiObject owns
// the KNcUsb and the CIOMutex and turns calls such as SetVideoPID() into a code with up to four
// 32-bit parameters. Its get() template sends a code through exchange() and reads the answer from
// the same packet. CUSBStream and I2CTool only borrow the CApiObject, so it has to outlive both.
// DoApiInterface settles this for the bus by holding its I2CTool as a member.
class KNcUsb : public usbaccess::BoxLocks {
  public:
    KNcUsb();
    ~KNcUsb();
    HANDLE pipe(int p) const { return table_.pipe(p); }
    bool found() const { return table_.found(); }

  private:
    // As a member it is constructed after the BoxLocks base and destroyed before it, so the locks
    // exist for the table's whole life.
    usbaccess::DeviceTable table_;
};

// Two independent integer states, each kept in its own StateEvent; setting one leaves the other as
// it was. The I2C accessors work on digitizer_, the firmware accessors on firmware_.
class CIOMutex {
  public:
    CIOMutex();
    int isFirmwareDownloaded() const { return firmware_.state(); }
    void SetFirmwareDownloadState(int s) { firmware_.set(s); }
    int isI2CInitialized() const { return digitizer_.state(); }
    void SetI2CDeviceState(int s) { digitizer_.set(s); }

  private:
    usbaccess::StateEvent firmware_;
    usbaccess::StateEvent digitizer_;
};

class I2CTool;

// Where a setter and its getter both pass a literal code here, the getter's code is the setter's
// plus one: SetVideoPID(33) calls set(11, 33) and GetVideoPID() calls get(12, v). The codes do not
// follow declaration order (43 to 46 stand between 24 and 25), so take a number from the call
// itself, not from its neighbours.
class CApiObject : public IApiInterface {
  public:
    CApiObject(int digitizerPresent, int audioDigitizer);
    ~CApiObject() override;

    // The reference lasts only as long as this object. _initDll() stores its address in the
    // CUSBStream, so usb_ must not be replaced while a stream exists.
    KNcUsb& usb() { return *usb_; }
    CIOMutex& events() { return *events_; }
    int firmwareDownload();
    int captureStatus() const { return captureStatus_; }
    // Returns the integer stored in this object; the state that events().isFirmwareDownloaded()
    // reports is held separately in the CIOMutex.
    int firmwareState() const { return firmwareState_; }

    // IApiInterface
    int NoOperation() override { return set(0); }
    int StartCapture() override { return set(1); }
    int StopCapture() override { return set(2); }
    int SetAudioStreamID(int v) override { return set(3, v); }
    int GetAudioStreamID(int* v) override { return get(4, v); }
    int SetVideoStreamID(int v) override { return set(5, v); }
    int GetVideoStreamID(int* v) override { return get(6, v); }
    int SetPrivateStreamID(int v) override { return set(7, v); }
    int GetPrivateStreamID(int* v) override { return get(8, v); }
    int SetAudioPID(int v) override { return set(9, v); }
    int GetAudioPID(int* v) override { return get(10, v); }
    int SetVideoPID(int v) override { return set(11, v); }
    int GetVideoPID(int* v) override { return get(12, v); }
    int SetAuxPID(int v) override { return set(13, v); }
    int GetAuxPID(int* v) override { return get(14, v); }
    int SetVideoResolution(uint16_t v) override { return set(15, v); }
    int GetVideoResolution(uint16_t* v) override { return get(16, v); }
    int SetVideoBitRate(int mode, uint16_t rate, uint8_t last) override { return set(17, mode, rate, last); }
    // Needs a body of its own because get() delivers a single value, params[0], and this call has
    // three outputs.
    int GetVideoBitRate(int* mode, uint16_t* rate, uint8_t* last) override;
    // Refuses every size with -1 and sends nothing, while GetGOPSize() still asks the box with
    // code 20.
    int SetGOPSize(uint8_t) override { return -1; }
    int GetGOPSize(uint8_t* v) override { return get(20, v); }
    int SetPredictionDistance(int v) override { return set(21, v); }
    int GetPredictionDistance(int* v) override { return get(22, v); }
    int SetTVEncodingFormat(uint8_t v) override { return set(23, v); }
    int GetTVEncodingFormat(uint8_t* v) override { return get(24, v); }
    int SetCroppingFormat(int v) override { return set(43, v); }
    int GetCroppingFormat(int* v) override { return get(44, v); }
    int SetVideoInputType(uint8_t v) override { return set(45, v); }
    int GetVideoInputType(uint8_t* v) override { return get(46, v); }
    int SetAspectRatio(int v) override { return set(25, v); }
    int GetAspectRatio(int* v) override { return get(26, v); }
    int SetStreamOutputType(int type) override;
    int GetStreamOutputType(int* v) override { return get(28, v); }
    int SetMPEGAudioLayer(int v) override { return set(29, v); }
    int GetMPEGAudioLayer(int* v) override { return get(30, v); }
    int SetMPEGAudioSamplingRate(int v) override { return set(31, v); }
    int GetMPEGAudioSamplingRate(int* v) override { return get(32, v); }
    int SetMPEGAudioDataRate(int v) override { return set(33, v); }
    int GetMPEGAudioDataRate(int* v) override { return get(34, v); }
    int SetMPEGAudioOutputMode(uint8_t v) override { return set(35, v); }
    int GetMPEGAudioOutputMode(uint8_t* v) override { return get(36, v); }
    int SetMPEGAudioCRCState(int v) override { return set(37, v); }
    int GetMPEGAudioCRCState(int* v) override { return get(38, v); }
    int SetMPEGAudioCopyrightInfo(int v) override { return set(47, v); }
    int GetMPEGAudioCopyrightInfo(int* v) override { return get(48, v); }
    int SetMPEGAudioOriginalInfo(int v) override { return set(49, v); }
    int GetMPEGAudioOriginalInfo(int* v) override { return get(50, v); }
    int SetMPEGAudioEmphasis(int v) override { return set(51, v); }
    int GetMPEGAudioEmphasis(int* v) override { return get(52, v); }
    int SetMPEGAudioProtectionInfo(int v) override { return set(53, v); }
    int GetMPEGAudioProtectionInfo(int* v) override { return get(54, v); }
    int SetVideoDigitizer(uint8_t v) override { return set(55, v); }
    int GetVideoDigitizer(uint8_t* v) override { return get(56, v); }
    int SetVideoMemoryMode(uint8_t v) override { return set(57, v); }
    int GetVideoMemoryMode(uint8_t* v) override { return get(58, v); }
    int SetVideoPSCompliance(int v) override { return set(61, v); }
    int GetVideoPSCompliance(int* v) override { return get(62, v); }
    int SetVideo656Or601(uint8_t v) override { return set(59, v); }
    int GetVideo656Or601(uint8_t* v) override { return get(60, v); }
    int WriteDigitizer(int device, RegisterDescriptor d, int value) override {
        // The one inline command that fills all four parameter slots, in the order device, mode,
        // register, value. The casts make the conversion of signed arguments explicit.
        return set(65, static_cast<uint32_t>(device), d.mode, d.reg, static_cast<uint32_t>(value));
    }
    // Cannot go through get(), which sends a bare code: a read has to name the device and register
    // first.
    int ReadDigitizer(int device, RegisterDescriptor d, int* value) override;
    int Reserved0() override { return 0; }
    int SetGPIOBitDirection(GpioBitRecord r) override { return set(73, r.bit, r.value); }
    int SetGPIOByteDirection(int v) override { return set(75, static_cast<uint32_t>(v)); }
    int SetGPIOBitValue(GpioBitRecord r) override { return set(77, r.bit, r.value); }
    int SetGPIOByteValue(uint8_t v) override { return set(79, v); }
    // The GPIO group keeps the pairing of codes: bit direction is 73 and 74, byte direction 75 and
    // 76, bit value 77 and 78, byte value 79 and 80.
    int GetGPIOBitDirection(GpioBitRecord* r) override { return getBit(74, r); }
    int GetGPIOByteDirection(int* v) override { return get(76, v); }
    int GetGPIOBitValue(GpioBitRecord* r) override { return getBit(78, r); }
    int GetGPIOByteValue(uint8_t* v) override { return get(80, v); }
    int LoadRAM() override { return set(70); }
    int SendCheckSum(uint32_t sum) override { return set(71, sum); }
    int UseNewROM() override { return set(72); }
    int Command81() override { return set(81); }
    int GetFWVersion(uint32_t* v) override { return get(82, v); }
    // A negative offset travels as its 32-bit two's complement pattern: -5 is passed as
    // 4294967291.
    int SetClockOffset(int v) override { return set(83, static_cast<uint32_t>(v)); }
    int SetVbiLineInfo(uint8_t line, int first, int last) override {
        return set(69, line, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    }
    int SetAudioInputMode(uint8_t v) override { return set(97, v); }
    int sendRecord(ApiRecord* record) override;
    // Answers -1 without any exchange, as do the next two, whereas Reserved0() answers 0, which
    // get() would count as success.
    int Reserved1() override { return -1; }
    int Reserved2() override { return -1; }
    int Reserved3() override { return -1; }
    int sendRecordCopy(ApiRecord* record) override;
    int Command255() override { return set(255); }
    int initVideoDigitizer() override;
    int StartDigitizer() override { return set(67); }
    int StopDigitizer() override { return set(68); }

    // Stream operations of CUSBStream.
    bool startCapture();
    // Differs from StopCapture() only in the case of its first letter. That one sends code 2 and
    // returns the result; this one returns nothing, so a caller learns of no failure here.
    void stopCapture();

  private:
    // Takes the packet by non-const reference because it carries both directions: get() fills in
    // the code beforehand and reads params[0] afterwards. A result of 0 means that the answer can
    // be used.
    int exchange(usbaccess::CommandPacket& packet);
    // Parameters that a command does not use default to 0, so StartCapture() passes code 1 with
    // four zeros.
    int set(uint32_t code, uint32_t p0 = 0, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0);
    // Sends a code without setting any parameter and returns the result of exchange() unchanged.
    // On a nonzero result *out keeps its former value, so callers must check the result before
    // using it. A null out still sends the command and merely drops the answer.
    template <class T>
    int get(uint32_t code, T* out) {
        usbaccess::CommandPacket p;
        p.code = code;
        int r = exchange(p);
        // The cast narrows to the caller's type without a range check: an answer of 300 read into
        // a uint8_t becomes 44.
        if (r == 0 && out) *out = static_cast<T>(p.params[0]);
        return r;
    }
    int getBit(uint32_t code, GpioBitRecord* r);
    int resetParameters();

    // Declared ahead of usb_, so it is constructed first and, as members are destroyed in reverse
    // order, goes last.
    std::unique_ptr<CIOMutex> events_;
    std::unique_ptr<KNcUsb> usb_;
    int rateMode_ = 0;
    uint16_t bitRate_ = 1600;
    uint8_t rateLast_ = 0;
    uint16_t resolution_ = 0;
    int outputType_ = 3;
    int firmwareState_ = 0;
    int inputType_ = 0;
    uint32_t firmwareVersion_ = 0;
    int digitizerPresent_ = 0;
    DWORD subDeviceId_ = 0;
    int boardType_ = 3, videoDecoder_ = 1, memory_ = 1, samplingCaps_ = 2, ccir656_ = 1;
    int audioInput_ = 0, audioChip_ = 255;
    uint8_t tvFormat_ = 0;
    int audioDataRate_ = 10, audioSamplingRate_ = 0;
    uint8_t audioOutputMode_ = 0, gopSize_ = 15;
    int audioDigitizer_ = 0;
    // Two separate values: captureStatus() returns the first, which starts at 1, and not
    // captureState_, which starts at 0.
    int captureStatus_ = 1, captureState_ = 0;
    int digitizerState_ = 0;
};

class CUSBStream final : public IUsbStream {
  public:
    CUSBStream(KNcUsb* usb, CApiObject* api) : usb_(usb), api_(api) {}
    int readStream(uint8_t* buffer, int length) override;
    bool startStream() override;
    bool stopStream() override;

  private:
    // Both pointers are borrowed and never deleted through this class's members. The KNcUsb
    // belongs to the CApiObject in the pair that _initDll() passes, so one lifetime governs both.
    KNcUsb* usb_;
    CApiObject* api_;
    bool streaming_ = false;
};

class I2CTool : public I2C_Interface {
  public:
    explicit I2CTool(CApiObject* api) : api_(api) {}
    void setGpioPin(int pin, int level) override;
    bool setGpioDirection(int pin, int output) override;
    bool readRegister(int address, int format, int reg, int* value) override;
    bool writeRegister(int address, int format, int reg, int value) override;
    bool writeByte(int address, int reg, int value) override;
    bool readByte(int address, int reg, int* value) override;
    bool writeTunerPll(const TunerCodeRecord* code, bool withIfBlock) override;
    // This and the next three answer without using api_: every option is accepted, a byte write
    // has no effect, and both reads give 1 whatever the pins carry.
    bool setOption(int) override { return true; }
    void setGpioByte(int) override {}
    int getGpioByte() override { return 1; }
    int getGpioInput() override { return 1; }
    // Not among the bridge's operations.
    bool writeBytes(int, int, const uchar*) override { return false; }
    bool writeRegisterBytes(int, int, int, const uchar*) override { return false; }

    // Formats 0, 2, …, 32, 40, 48, 56, and 57 (the tuner's PLL word).
    static bool acceptsFormat(int format);

  private:
    CApiObject* api_;
};

// The API object that the library makes: a CApiObject with its I2C bus.
class DoApiInterface : public CApiObject {
  public:
    // The base is complete before tool_ is built, so the tool receives a pointer to a constructed
    // CApiObject; on destruction the tool goes first.
    DoApiInterface() : CApiObject(0, 0), tool_(this) {}
    // Points into this object, so the caller must not delete it or keep it beyond the object's
    // life.
    I2CTool* tool() { return &tool_; }

  private:
    I2CTool tool_;
};

}  // namespace kivo::usbbridge

// The bridge library's box access, command API, stream and I2C bus.
#include "Bridge.h"

#include <cstring>

namespace kivo::usbbridge {

using usbaccess::CommandPacket;

namespace {
void trace(const std::string& text) {
    OutputDebugStringA(("usbbridge: " + text).c_str());
}
}  // namespace

// The box is looked for once, here; when no box answers the probe, pipe() gives
// INVALID_HANDLE_VALUE from then on.
KNcUsb::KNcUsb() : BoxLocks(table_, trace) {
    table_.probe();
}

KNcUsb::~KNcUsb() {
    table_.closeAll();
}

CIOMutex::CIOMutex() : firmware_(usbaccess::kFirmwareState, trace), digitizer_(usbaccess::kI2CState, trace) {}

CApiObject::CApiObject(int digitizerPresent, int audioDigitizer)
    : digitizerPresent_(digitizerPresent), audioDigitizer_(audioDigitizer) {
    DWORD id = 0;
    // Without the registry value the members keep their defaults, and subDeviceId_ stays as
    // initialised for resetParameters.
    if (usbaccess::readIvacDword("USBSubDeviceId", &id)) {
        subDeviceId_ = id;
        usbaccess::SubDevice d = usbaccess::decodeSubDevice(id);
        videoDecoder_ = d.videoDecoder;
        memory_ = d.memory;
        samplingCaps_ = d.samplingCaps;
        ccir656_ = d.ccir656;
        audioInput_ = d.audioInput;
        audioChip_ = d.audioChip;
        if (!memory_) resolution_ = 2;
    }
    events_ = std::make_unique<CIOMutex>();
    usb_ = std::make_unique<KNcUsb>();
    // The boot firmware answers the version too: read it without a download.
    int shared = events_->isFirmwareDownloaded();
    // exchange runs firmwareDownload before code 82, and state 2 makes that a no-op. The state
    // read above is put back afterwards, so a box without its firmware still gets the download on
    // a later command.
    events_->SetFirmwareDownloadState(2);
    CommandPacket p;
    p.code = 82;
    if (exchange(p) == 0) firmwareVersion_ = p.params[0];
    events_->SetFirmwareDownloadState(shared);
    firmwareState_ = shared;
}

CApiObject::~CApiObject() = default;

// Sends one packet under the control lock; on status 0 the box's results replace packet.params.
// The four codes tested first skip the download check. A download sends its own commands through
// here while the event is still clear, so a download command outside that list would start a
// second download inside the first.
int CApiObject::exchange(CommandPacket& packet) {
    uint32_t c = packet.code;
    if (c != 255 && c != 70 && c != 71 && c != 72 && firmwareDownload() != 0) return -1;
    if (usb_->lockControl() != usbaccess::kLockHeld) return -1;
    int r = usbaccess::exchangePacket(usb_->pipe(usbaccess::kPipeCommand), usb_->pipe(usbaccess::kPipeReply),
                                      packet, trace);
    usb_->unlockControl();
    return r;
}

int CApiObject::set(uint32_t code, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) {
    CommandPacket p;
    p.code = code;
    p.params[0] = p0;
    p.params[1] = p1;
    p.params[2] = p2;
    p.params[3] = p3;
    return exchange(p);
}

// The outputs are written only on status 0, and null ones are skipped; after a failure the
// caller's variables keep their old values.
int CApiObject::GetVideoBitRate(int* mode, uint16_t* rate, uint8_t* last) {
    CommandPacket p;
    p.code = 18;
    int r = exchange(p);
    if (r == 0) {
        if (mode) *mode = static_cast<int>(p.params[0]);
        if (rate) *rate = static_cast<uint16_t>(p.params[1]);
        if (last) *last = static_cast<uint8_t>(p.params[2]);
    }
    return r;
}

int CApiObject::ReadDigitizer(int device, RegisterDescriptor d, int* value) {
    CommandPacket p;
    p.code = 66;
    p.params[0] = static_cast<uint32_t>(device);
    p.params[1] = d.mode;
    p.params[2] = d.reg;
    int r = exchange(p);
    // The result comes back in word 0, over the device number that was sent there.
    if (r == 0 && value) *value = static_cast<int>(p.params[0]);
    return r;
}

// The bit number goes out in word 0 and its value returns in the same word. A null record asks for
// bit 0 and drops the answer.
int CApiObject::getBit(uint32_t code, GpioBitRecord* rec) {
    CommandPacket p;
    p.code = code;
    p.params[0] = rec ? rec->bit : 0;
    int r = exchange(p);
    if (r == 0 && rec) rec->value = p.params[0];
    return r;
}

int CApiObject::sendRecord(ApiRecord* record) {
    if (!record) return -1;
    CommandPacket p;
    // The 48-byte record is the 44-byte packet with one unused word in front, so the copy starts
    // at code. It is copied back whatever the status.
    std::memcpy(static_cast<void*>(&p), &record->code, sizeof p);
    int r = exchange(p);
    std::memcpy(&record->code, &p, sizeof p);
    return r;
}

int CApiObject::sendRecordCopy(ApiRecord* record) {
    if (!record) return -1;
    ApiRecord copy = *record;
    int r = sendRecord(&copy);
    record->code = copy.code;
    record->zero = copy.zero;
    record->marker = copy.marker;
    std::memcpy(record->params, copy.params, sizeof copy.params);
    return r;
}

// Sends no command for the type itself: a changed type selects another ROM image, so the firmware
// state is cleared to force a download. An unchanged type downloads only if the state is not 2,
// which also retries one that failed earlier.
int CApiObject::SetStreamOutputType(int type) {
    if (type != 3 && type != 4) return -1;
    if (type != outputType_) {
        outputType_ = type;
        firmwareState_ = 0;
        events_->SetFirmwareDownloadState(0);
    }
    return firmwareDownload();
}

// Brings the box to state 2, or returns at once if it is there. The state is read anew from the
// named event on each call, because other holders of that event can change it. The control lock
// nests, so the commands sent from here can take it again on this thread.
int CApiObject::firmwareDownload() {
    constexpr int kFailed = static_cast<int>(0x80004005u);
    usb_->lockControl();
    firmwareState_ = events_->isFirmwareDownloaded();
    int result = 0;
    if (firmwareState_ != 2) {
        firmwareState_ = 1;
        std::string name;
        bool named = usbaccess::readIvacString("USBRomFile", &name);
        // Type 4 uses the MPEG-1 image, for example "enc.bin" becomes "enc_m1.bin". A name that
        // would grow too long counts as no name and fails the download.
        if (named && outputType_ == 4) named = usbaccess::mpeg1RomName(name);
        usbaccess::RomDownload io;
        io.command = [this](uint32_t code, uint32_t param) { return set(code, param); };
        io.writeChunk = [this](const uint8_t* data, DWORD size) {
            DWORD n = 0;
            // The raw file bytes bypass exchange, which would frame them as a command and wait for
            // a reply; the lock taken above keeps other threads' packets out from between the
            // chunks.
            return usbaccess::writePipe(usb_->pipe(usbaccess::kPipeCommand), data, size, &n,
                                        {usbaccess::kPipeCommand, trace}) == usbaccess::kTransferDone &&
                   n == size;
        };
        // Bits 16 to 23 of the version must match the ROM header: 0x00120304 passes 0x12.
        int r =
            named ? usbaccess::downloadRomFile(name, static_cast<uint8_t>(firmwareVersion_ >> 16), io) : -1;
        if (r != 0) {
            firmwareState_ = 0;
            result = kFailed;
        } else {
            firmwareState_ = 2;
            // Must be signalled before resetParameters: its commands pass through exchange, and
            // with the event still clear each would start another download.
            events_->SetFirmwareDownloadState(2);
            if (resetParameters() != 0) result = kFailed;
        }
    }
    usb_->unlockControl();
    return result;
}

// Sends the stored settings to freshly loaded firmware. Only the digitizer and audio input
// commands can make it fail; the results of the later ones are not looked at.
int CApiObject::resetParameters() {
    constexpr int kFailed = static_cast<int>(0x80004005u);
    if (SetVideoDigitizer(static_cast<uint8_t>(digitizerPresent_ ? videoDecoder_ : 255)) != 0) return kFailed;
    // Bits 1 to 3 of the id: 0 and 1 select mode 0, 2 selects mode 1, and higher values send
    // nothing. An id of 0x04 gives 2, so mode 1.
    unsigned bits = (subDeviceId_ >> 1) & 7;
    if (bits <= 1 && SetAudioInputMode(0) != 0) return kFailed;
    if (bits == 2 && SetAudioInputMode(1) != 0) return kFailed;
    SetVideoMemoryMode(static_cast<uint8_t>(memory_));
    SetVideo656Or601(static_cast<uint8_t>(ccir656_));
    SetVideoBitRate(rateMode_, bitRate_, rateLast_);
    SetTVEncodingFormat(tvFormat_);
    SetVideoResolution(resolution_);
    SetMPEGAudioDataRate(audioDataRate_);
    SetMPEGAudioSamplingRate(audioSamplingRate_);
    SetMPEGAudioOutputMode(audioOutputMode_);
    SetVideoInputType(static_cast<uint8_t>(inputType_));
    if (inputType_ == 2) {
        SetGPIOBitValue({12, 0});
        if (audioChip_ != 255) audioDigitizer_ = 1;
    } else {
        SetGPIOBitValue({12, 1});
    }
    return 0;
}

// Called before each register access by I2CTool. Once the event reads 2 and the firmware is
// loaded, it sends nothing and returns 0.
int CApiObject::initVideoDigitizer() {
    if (!digitizerPresent_) {
        digitizerState_ = 2;
        events_->SetI2CDeviceState(2);
        return 0;
    }
    usb_->lockControl();
    digitizerState_ = events_->isI2CInitialized();
    int result = 0;
    if (firmwareDownload() != 0) {
        result = static_cast<int>(0x80004005u);
    } else if (digitizerState_ == 1) {
        for (int i = 0; i < 200 && digitizerState_ == 1; ++i) Sleep(10);
    } else if (digitizerState_ == 0) {
        digitizerState_ = 1;
        SetVideoResolution(resolution_);
        if (StartDigitizer() == 0) {
            digitizerState_ = 2;
            events_->SetI2CDeviceState(2);
        } else {
            digitizerState_ = 0;
            events_->SetI2CDeviceState(0);
            result = static_cast<int>(0x8000FFFFu);
        }
    }
    usb_->unlockControl();
    return result;
}

bool CApiObject::startCapture() {
    usb_->lockControl();
    if (firmwareDownload() == 0) {
        SetVideoResolution(resolution_);
        uint32_t v = 0;
        GetFWVersion(&v);
        captureStatus_ = 0;
    } else {
        captureStatus_ = static_cast<int>(0x88000000u);
    }
    // 0x88000000 is negative as an int, so a failed download skips StartCapture.
    if (captureStatus_ >= 0) {
        if (StartCapture() == 0) {
            captureStatus_ = 0;
            captureState_ = 2;
        } else {
            captureStatus_ = static_cast<int>(0x88000000u);
        }
    }
    // While this event is signalled, initVideoDigitizer does not run StartDigitizer.
    events_->SetI2CDeviceState(2);
    usb_->unlockControl();
    return captureStatus_ == 0;
}

void CApiObject::stopCapture() {
    StopCapture();
    // Cleared after StopCapture has gone out, since exchange would otherwise load the firmware
    // first. The next command that checks the state downloads it again and resends the settings.
    firmwareState_ = 0;
    events_->SetFirmwareDownloadState(0);
}

// A successful start keeps the data lock until stopStream, which holds pipe 0 open for readStream.
// The hold belongs to the calling thread, so stopStream must run on that same thread to give it
// up.
bool CUSBStream::startStream() {
    if (usb_->lockData() != usbaccess::kLockHeld) return false;
    usb_->lockControl();
    bool ok = api_->startCapture();
    streaming_ = ok;
    usb_->unlockControl();
    // A start that failed keeps no data hold: stopStream is not owed one.
    if (!ok) usb_->unlockData();
    return ok;
}

bool CUSBStream::stopStream() {
    usb_->lockControl();
    bool was = streaming_;
    if (was) {
        Sleep(1000);
        api_->stopCapture();
    }
    streaming_ = false;
    // Makes the next register access initialise the digitizer again.
    api_->events().SetI2CDeviceState(0);
    usb_->unlockControl();
    if (was) usb_->unlockData();
    return true;
}

// Takes no lock itself and relies on the hold from startStream. A length of 70000 is asked for as
// 32768, 32768 and 4464 bytes. A failed read adds nothing to the count, but bytes from earlier
// chunks are still returned.
int CUSBStream::readStream(uint8_t* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    int count = 0;
    while (count < length) {
        DWORD want = static_cast<DWORD>(std::min(length - count, 0x8000));
        DWORD got = 0;
        if (usbaccess::readPipe(usb_->pipe(usbaccess::kPipeData), buffer + count, want, &got,
                                {usbaccess::kPipeData, trace}) != usbaccess::kTransferDone)
            break;
        count += static_cast<int>(got);
        if (got < want) break;  // the box had no more: the end of its stream
    }
    return count;
}

// Takes even values from 0 to 32, plus 40, 48, 56 and 57; 7, for instance, is refused before
// anything is sent.
bool I2CTool::acceptsFormat(int format) {
    return (format >= 0 && format <= 32 && format % 2 == 0) || format == 40 || format == 48 || format == 56 ||
           format == 57;
}

void I2CTool::setGpioPin(int pin, int level) {
    api_->SetGPIOBitValue({static_cast<uint8_t>(pin), static_cast<uint32_t>(level)});
}

bool I2CTool::setGpioDirection(int pin, int output) {
    api_->SetGPIOBitDirection({static_cast<uint8_t>(pin), output ? 1u : 0u});
    return true;
}

bool I2CTool::readRegister(int address, int format, int reg, int* value) {
    // Cleared first, so a refused format or a failed exchange leaves 0 rather than an old value.
    if (value) *value = 0;
    if (!acceptsFormat(format) || api_->initVideoDigitizer() != 0) return false;
    return api_->ReadDigitizer(address, {static_cast<uint8_t>(format), static_cast<uint32_t>(reg)}, value) ==
           0;
}

bool I2CTool::writeRegister(int address, int format, int reg, int value) {
    if (!acceptsFormat(format) || api_->initVideoDigitizer() != 0) return false;
    return api_->WriteDigitizer(address, {static_cast<uint8_t>(format), static_cast<uint32_t>(reg)}, value) ==
           0;
}

bool I2CTool::writeByte(int address, int reg, int value) {
    if (api_->initVideoDigitizer() != 0) return false;
    // Mode 1 is not among the values acceptsFormat takes, so this calls WriteDigitizer directly
    // instead of going through writeRegister.
    return api_->WriteDigitizer(address, {1, static_cast<uint32_t>(reg)}, value) == 0;
}

bool I2CTool::readByte(int address, int reg, int* value) {
    if (value) *value = 0;
    if (api_->initVideoDigitizer() != 0) return false;
    return api_->ReadDigitizer(address, {0, static_cast<uint32_t>(reg)}, value) == 0;
}

bool I2CTool::writeTunerPll(const TunerCodeRecord* code, bool) {
    if (!code) return false;
    // Packs the four bytes with the first one highest: 0B F4 8E 30 becomes 0x0BF48E30. The casts
    // come before the shifts so that a first byte of 0x80 or more does not shift into the sign bit
    // of an int.
    uint32_t word = static_cast<uint32_t>(code->pll[0]) << 24 | static_cast<uint32_t>(code->pll[1]) << 16 |
                    static_cast<uint32_t>(code->pll[2]) << 8 | code->pll[3];
    return writeRegister(code->address, 57, 0, static_cast<int>(word));
}

}  // namespace kivo::usbbridge

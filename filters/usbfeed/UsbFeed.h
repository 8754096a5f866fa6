// usbfeed: the DirectShow source filter of the USB MPEG encoder box, its property set, its MPEG and
// VBI pins, the box access behind them and the event time log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <dshow.h>
#include <windows.h>

#include "BoxAccess.h"
#include "com/persist.h"
#include "dshow/analog.h"
#include "dshow/base/source.h"

// {CB8EB3ED-7F98-4B3D-8BB3-81BABA95C84D}
inline constexpr GUID CLSID_UsbFeedFilter = {
    0xCB8EB3ED, 0x7F98, 0x4B3D, {0x8B, 0xB3, 0x81, 0xBA, 0xBA, 0x95, 0xC8, 0x4D}};
// {D2185A40-0398-11D3-A53E-00A0C9EF506A}
inline constexpr GUID PROPSETID_IVAC_PROPERTIES = {
    0xD2185A40, 0x0398, 0x11D3, {0xA5, 0x3E, 0x00, 0xA0, 0xC9, 0xEF, 0x50, 0x6A}};

// The property ids callers pass in. QuerySupported, setProperty and getProperty switch on the bare
// numbers, so a value changed here must be changed in their case labels too.
enum IvacProperty : DWORD {
    IVAC_PROP_STREAM_OUTPUT_TYPE = 0,
    IVAC_PROP_VIDEO_BITRATE = 1,
    IVAC_PROP_VIDEO_INPUT_TYPE = 2,
    IVAC_PROP_VIDEO_RESOLUTION = 3,
    IVAC_PROP_TV_ENCODING_FORMAT = 4,
    IVAC_PROP_MPEG_AUDIO_RATE = 5,
    IVAC_PROP_GOP_SIZE = 6,
    IVAC_PROP_AUDIO_SAMPLING_RATE = 11,
    IVAC_PROP_AUDIO_OUTPUT_MODE = 12,
    IVAC_PROP_CAPTURE_STATUS = 16,
    IVAC_PROP_RUN_STATE = 17,
    IVAC_PROP_BOARD_DESCRIPTION = 18,
    IVAC_I2C_REGISTER_VALUE = 20,
    IVAC_PROP_TUNE_CHANNEL = 21,
    IVAC_PROP_GPIO_BIT_DIRECTION = 22,
    IVAC_PROP_GPIO_BYTE_DIRECTION = 23,
    IVAC_PROP_GPIO_BIT_VALUE = 24,
    IVAC_PROP_GPIO_BYTE_VALUE = 25,
    IVAC_PROP_VBI_LINE = 26,
    IVAC_PROP_VERSION_INFO = 27,
    IVAC_PROP_GPIO_STATUS = 28,
    IVAC_PROP_FIRMWARE_DIGITIZER = 34,
};

#pragma pack(push, 1)
// Copied byte for byte to the caller by property 18, so field order and packing are part of the
// interface: five 4-byte fields and two single bytes make 22.
struct BOARD_DESCRIPTION {
    int32_t boardType;
    int32_t videoDecoder;
    int32_t onBoardMemory;
    uint8_t samplingRateCaps;
    int32_t ccir656;
    uint8_t audioDigitizerInput;
    int32_t audioDigitizerChip;
};
static_assert(sizeof(BOARD_DESCRIPTION) == 22);
// Packed to 7 bytes without padding, which lets setProperty compare two of them with memcmp. The
// filter's default rate of 1600 means 1600 * 2500 = 4,000,000 bit/s.
struct VIDEO_BITRATE {
    int32_t mode;
    uint16_t rate;  // units of 2500 bit/s
    uint8_t last;
};
static_assert(sizeof(VIDEO_BITRATE) == 7);
// Addresses one digitizer register. The filter remembers the last one given, so a caller may name
// the register once and then read or write it repeatedly.
struct REGISTER_INSTANCE {
    uint32_t device;
    uint8_t mode;
    uint32_t reg;
};
static_assert(sizeof(REGISTER_INSTANCE) == 9);
// The data of property 21. A non-zero air selects the broadcast channel table, zero the cable
// table.
struct TUNE_REQUEST {
    int32_t planType;
    uint16_t channel;
    int32_t air;
};
static_assert(sizeof(TUNE_REQUEST) == 10);
// Five bytes when packed, the size that properties 22 and 24 demand.
struct GPIO_BIT_REQUEST {
    uint8_t bit;
    int32_t value;
};
struct VBI_LINE_REQUEST {
    uint16_t line;  // 0xFFFF: reset
    uint32_t fieldMask;
    uint16_t first;
    uint16_t last;
};
static_assert(sizeof(VBI_LINE_REQUEST) == 10);
struct CAPTURE_STATUS {
    // Computed from the captured bytes and the set bit rate, not measured by a clock.
    uint32_t seconds;
    uint32_t status;
};
#pragma pack(pop)

namespace usbfeed {

using kivo::usbaccess::CommandPacket;

class CUSBFilter;
class CUSBStream;
class CVbiStream;

// The process's event time log (one ring of 10000 marks).
namespace timelog {
// Must run before saveTimeLog, which otherwise returns -4. It also discards the marks recorded so
// far.
void resetTimeLog();
void nameTimeLogChannel(int n, const char* text);
void markEventBegin(int n);
void markEventEnd(int n);
// 0, or -4 (not reset), -5 (bad name), -8 (cannot create), -10 (cannot write).
int saveTimeLog(const char* fileName);
// The first "C:\TimeLog%02u.dat" (00 to 99) that does not exist, 99 when all do.
std::string nextTimeLogName();
}  // namespace timelog

// The two named mutexes and events every process that uses the box shares.
class CIOMutex : public kivo::usbaccess::BoxLocks {
  public:
    // existed may be null. Otherwise it receives 1 when the control mutex was already there, 0
    // when it was new, and 0x80000000 as a negative int when the locks are not valid.
    explicit CIOMutex(int* existed);
    int isFirmwareDownloaded() const { return firmware_.state(); }
    // The filter uses 2 for loaded and 0 for not loaded. Setting 2 makes sendCommand go ahead
    // without a download, which the constructor uses for its version query.
    void SetFirmwareDownloadState(int s) { firmware_.set(s); }
    int isI2CInitialized() const { return i2c_.state(); }
    // Takes 0 for not started and 2 for ready, as set by initVideoDigitizer.
    void SetI2CDeviceState(int s) { i2c_.set(s); }

  private:
    kivo::usbaccess::StateEvent firmware_;
    kivo::usbaccess::StateEvent i2c_;
};

// The process-wide device table of the box.
int FindUSBDevice();
// Closes the table that the whole process shares, not just the handles one filter used.
void CloseAllUSBDevices();
HANDLE GetPipeHandle(int pipe);

// The filter's command methods: each builds a zeroed packet, exchanges it and copies result word 0.
class CApiObject {
  public:
    explicit CApiObject(CUSBFilter* filter) : filter_(filter) {}
    // Loads the firmware first, except for codes 70, 71, 72 and 255. Returns -1 when the download
    // or the control lock fails, otherwise the result of the exchange, where 0 is success. The
    // caller's packet also carries the answer back.
    int sendCommand(CommandPacket& packet);
    // Refuses code 19 with -1 before anything is sent. result is written only when the exchange
    // returns 0, so callers should initialise their variable.
    int command(uint32_t code, uint32_t p0 = 0, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0,
                uint32_t* result = nullptr);
    int WriteDigitizer(uint32_t device, uint8_t mode, uint32_t reg, uint32_t value) {
        return command(65, device, mode, reg, value);
    }
    int ReadDigitizer(uint32_t device, uint8_t mode, uint32_t reg, uint32_t* value) {
        // The fourth parameter is sent as 0, because the register's value comes back in result
        // word 0.
        return command(66, device, mode, reg, 0, value);
    }

  private:
    // A plain back pointer: the filter owns this object through api_, so it must not be used after
    // the filter.
    CUSBFilter* filter_;
};

// The process-wide VBI ring and packet list that the MPEG pin fills and the VBI pin reads.
struct VbiBuffers;

class CVbiStream final : public kivo::dshow::SourceStream {
  public:
    explicit CVbiStream(CUSBFilter* filter);
    HRESULT PropSetVbi(const VBI_LINE_REQUEST& request);
    void InitializeVbiRegisters();
    static void CopyVbiPacket(uint64_t offset, const uint8_t* buffer, DWORD count, bool first);
    uint32_t packetSize() const { return packetSize_; }

    struct LineEntry {
        uint16_t fieldMask, captureStart, packetLength, copyOffset, copyLength;
    };
    const LineEntry& line(int n) const { return lines_[n - 1]; }

    HRESULT fillBuffer(IMediaSample* sample) override;
    HRESULT active() override;
    HRESULT inactive() override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT setMediaType(const CMediaType*) override { return S_OK; }
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT completeConnect(IPin* receivePin) override;

  private:
    bool ReadVbiData(uint8_t* buffer, DWORD size, DWORD* count);

    CUSBFilter* filter_;
    std::atomic<bool> capturing_{false};
    bool connected_ = false;
    uint32_t samples_ = 0;
    int decoder_ = 0;
    uint32_t lowest_ = 0, highest_ = 0;
    uint32_t packetSize_ = 8;
    LineEntry lines_[23] = {};
};

// The MPEG output pin. Both of its bases bring in IUnknown, so the three IUnknown methods are
// defined here and sent to BasePin, giving the object one identity and one reference count.
class CUSBStream final : public kivo::dshow::SourceStream, public ISpecifyPropertyPages {
  public:
    explicit CUSBStream(CUSBFilter* filter);
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return BasePin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }
    STDMETHODIMP GetPages(CAUUID* pages) override;
    // The application drains the box through these before it stops the graph.
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT active() override;
    HRESULT inactive() override;
    HRESULT fillBuffer(IMediaSample* sample) override;
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT checkMediaType(const CMediaType*) override { return S_OK; }
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

    HRESULT StartCapture();
    HRESULT StopCapture();
    // Puts a pack and system header at the start of the first buffer (see the .cpp).
    static void FirstBuffer(uint8_t* buffer, DWORD count, bool mpeg1);

    // Follows the digitizer's start: 0 not started, 1 starting, 2 ready. initVideoDigitizer writes
    // it from the filter side.
    int digitizerState = 0;

  private:
    bool waitForLastBuffer(const char* what);

    CUSBFilter* filter_;
    HANDLE dataPipe_ = INVALID_HANDLE_VALUE;
    std::mutex captureLock_;
    bool capturing_ = false;
    bool firstBuffer_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> lastBufferSeen_{false};
    HRESULT fillError_ = S_OK;
    bool dataHeld_ = false;
};

// Ties the parts together: the property set stores settings and sends them through api_, the locks
// in mutex_ guard the exchanges, and the two pins read the public state below. One object serves
// three COM interfaces, so IUnknown is forwarded to BaseFilter.
class CUSBFilter final : public kivo::dshow::BaseFilter, public IKsPropertySet, public ISpecifyPropertyPages {
  public:
    CUSBFilter();
    ~CUSBFilter() override;
    // The creation result: S_OK, E_OUTOFMEMORY, or E_UNEXPECTED when no box answered.
    HRESULT creationResult() const { return created_; }

    KIVO_DS_FORWARD_UNKNOWN(kivo::dshow::BaseFilter)

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                     DWORD dataSize) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                     DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;
    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    int pinCount() override { return 2; }
    kivo::dshow::BasePin* pin(int index) override;

    // Box access for the pins and the sequences.
    CIOMutex& io() { return *mutex_; }
    // These two dereference the owning pointers, so they are valid only once the constructor has
    // made the objects; a creation that ran out of memory stops before mutex_ exists.
    CApiObject& api() { return *api_; }
    HRESULT DownloadFirmware();
    HRESULT ResetFWParameters();
    HRESULT initVideoDigitizer();
    bool isVideoLocked();
    bool waitForVideoLock();
    bool setupChipsForCapture();
    HRESULT tuneChannel(int planType, int channel, int air);
    int readMicronasRegister(uint32_t reg, uint16_t* value);
    int writeMicronasRegister(uint32_t reg, uint16_t value);
    static uint32_t computePllWord(int planType, int channel, bool air);

    // State the pins read and write.
    std::atomic<uint32_t> runState{0};
    // Atomic, like the run state and byte count beside it, so that property reads can load it
    // while another thread stores it.
    std::atomic<uint32_t> captureStatus{1};
    std::atomic<uint64_t> capturedBytes{0};
    // This filter's copy of the shared firmware state, refreshed by DownloadFirmware: 0 not
    // loaded, 1 loading, 2 loaded.
    int downloadState = 0;
    // Property 0 accepts 3 and 4. Type 4 makes DownloadFirmware derive the MPEG-1 ROM name.
    int streamOutputType = 3;
    uint32_t videoResolution = 0;
    int videoInputType = 0;
    // When zero, the filter leaves the digitizer alone: its start, lock and chip set-up steps
    // report success at once, and tuning is refused.
    int firmwareDrivesDigitizer = 1;
    BOARD_DESCRIPTION board{};
    CVbiStream* vbi() { return vbi_.get(); }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;

  private:
    HRESULT setProperty(DWORD id, LPVOID instance, DWORD instanceSize, const uint8_t* data, DWORD dataSize);
    HRESULT getProperty(DWORD id, LPVOID instance, DWORD instanceSize, uint8_t* data, DWORD dataSize,
                        DWORD* returned);
    REGISTER_INSTANCE takeInstance(LPVOID instance, DWORD instanceSize);

    HRESULT created_ = S_OK;
    std::unique_ptr<CUSBStream> out_;
    std::unique_ptr<CVbiStream> vbi_;
    std::unique_ptr<CApiObject> api_;
    std::unique_ptr<CIOMutex> mutex_;
    // The settings from here on are cached so that an unchanged value is not sent again and
    // ResetFWParameters can replay them after a download.
    VIDEO_BITRATE bitRate_{0, 1600, 0};
    uint32_t tvFormat_ = 0;
    uint8_t audioDataRate_ = 10;
    uint8_t gopSize_ = 15;
    uint32_t audioSamplingRate_ = 0;
    uint32_t audioOutputMode_ = 0;
    // The register that property 20 uses when the caller gives no instance data.
    REGISTER_INSTANCE registerDescriptor_{0, 0, 0};
    uint16_t tuneChannel_ = 3;
    int32_t tuneAir_ = 0;
    // The answer to command 82 at creation. Its bits 16 to 23 are handed to the ROM download.
    uint32_t firmwareVersion_ = 0;
    // Stays 0 when the registry has no value; ResetFWParameters takes bits 1 to 3 from it.
    DWORD subDeviceId_ = 0;
};

}  // namespace usbfeed

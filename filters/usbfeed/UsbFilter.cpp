// CUSBFilter: the box's settings and description, its property set, the firmware download and
// parameter replay, the digitizer start, the capture set-up of the chips and the tuning.
#include <cstdio>
#include <cstring>

#include "UsbFeed.h"
#include "UsbFeedLog.h"

namespace usbfeed {

namespace {
// Returned for a foreign property set, and by getProperty for an id it does not handle.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070492);  // HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
constexpr HRESULT kNoSuchId = static_cast<HRESULT>(0x80070490);
constexpr HRESULT kShortBuffer = static_cast<HRESULT>(0x8007007A);  // ERROR_INSUFFICIENT_BUFFER
// {EE21E800-A753-11D3-8869-00E02947CAF6}
constexpr GUID kFilterPage = {0xEE21E800, 0xA753, 0x11D3, {0x88, 0x69, 0x00, 0xE0, 0x29, 0x47, 0xCA, 0xF6}};

// The last tuning request of the process (none at first).
struct LastTune {
    // Set once a PLL write succeeds and cleared when one fails, so a failed request is not
    // mistaken for a repeat.
    bool valid = false;
    int planType = 0, channel = 0, air = 0;
};
LastTune& lastTune() {
    static LastTune t;
    return t;
}

// Channel tables: picture carriers in 10 kHz units by channel number, 0 = none.
int32_t carrier(int table, int n) {
    // Turns MHz into 10 kHz units, so 55.25 becomes 5525. Adding 0.5 keeps a product that lands
    // just under a whole number from being cut one too low.
    auto mhz = [](double v) { return static_cast<int32_t>(v * 100 + 0.5); };
    switch (table) {
        case 0:  // US broadcast
            // The tests run in rising order and each relies on the earlier ones having returned.
            // Channel 4 gives 55.25 + 6 * 2 = 67.25, or 6725, while channel 5 starts a new run at
            // 77.25.
            if (n == 0) return mhz(52.25);
            if (n == 1) return mhz(55.25);
            if (n <= 4) return mhz(55.25 + 6 * (n - 2));
            if (n <= 6) return mhz(77.25 + 6 * (n - 5));
            if (n <= 13) return mhz(175.25 + 6 * (n - 7));
            if (n <= 69) return mhz(471.25 + 6 * (n - 14));
            return 0;
        case 1:  // US cable
            if (n == 0) return mhz(52.25);
            if (n == 1) return mhz(73.25);
            // Cable channels 2 to 13 use the broadcast carriers.
            if (n <= 13) return carrier(0, n);
            if (n <= 22) return mhz(121.25 + 6 * (n - 14));
            if (n <= 94) return mhz(217.25 + 6 * (n - 23));
            // These five lie below channel 14 although their numbers are higher: channel 96 is
            // 91.25 + 6 = 97.25, or 9725.
            if (n <= 99) return mhz(91.25 + 6 * (n - 95));
            if (n <= 125) return mhz(649.25 + 6 * (n - 100));
            return 0;
        case 2:  // Japan broadcast
            if (n == 0) return mhz(88.25);
            if (n <= 3) return mhz(91.25 + 6 * (n - 1));
            if (n <= 7) return mhz(171.25 + 6 * (n - 4));
            if (n <= 12) return mhz(193.25 + 6 * (n - 8));
            if (n <= 62) return mhz(471.25 + 6 * (n - 13));
            return 0;
        default:  // Japan cable
            if (n == 0) return mhz(106.25);
            if (n <= 13) return mhz(109.25);
            if (n <= 21) return mhz(115.25 + 6 * (n - 14));
            if (n == 22) return mhz(165.25);
            if (n == 23) return mhz(223.25);
            if (n <= 27) return mhz(231.25 + 6 * (n - 24));
            if (n <= 63) return mhz(253.25 + 6 * (n - 28));
            return 0;
    }
}
}  // namespace

// Builds the filter in steps that depend on each other: log set-up, board description, pins and
// command object, shared locks, box search, version query. A step that fails leaves its code in
// created_ and returns, so the creator must check creationResult before using the filter.
CUSBFilter::CUSBFilter() : BaseFilter(CLSID_UsbFeedFilter) {
    std::lock_guard g(filterLock());
    setFilterDebugLevels();
    readFilterTraceMask();
    timelog::resetTimeLog();
    const char* names[] = {"API commands", "Data Reads", "VBI Reads", "VBI Scans", "VBI Waits", "VBI Xfer"};
    for (int i = 0; i < 6; ++i) timelog::nameTimeLogChannel(i, names[i]);
    // Assumed when the registry has no sub-device id. In field order: board type 3, decoder 1,
    // memory 1, sampling caps 2, ccir656 1, audio input 0, audio chip 255.
    board = {3, 1, 1, 2, 1, 0, 255};
    DWORD id = 0;
    if (kivo::usbaccess::readIvacDword("USBSubDeviceId", &id)) {
        subDeviceId_ = id;
        kivo::usbaccess::SubDevice d = kivo::usbaccess::decodeSubDevice(id);
        board.videoDecoder = d.videoDecoder;
        board.onBoardMemory = d.memory;
        board.samplingRateCaps = static_cast<uint8_t>(d.samplingCaps);
        board.ccir656 = d.ccir656;
        if (d.audioInput) board.audioDigitizerInput = static_cast<uint8_t>(d.audioInput);
        board.audioDigitizerChip = d.audioChip;
        // Without on-board memory the resolutions 0 and 1 are refused by property 3, so the
        // default of 0 must be moved to 2.
        if (!d.memory) videoResolution = 2;
    }
    out_.reset(new (std::nothrow) CUSBStream(this));
    vbi_.reset(new (std::nothrow) CVbiStream(this));
    api_.reset(new (std::nothrow) CApiObject(this));
    if (!out_ || !vbi_ || !api_) {
        created_ = E_OUTOFMEMORY;
        return;
    }
    int existed = 0;
    // The locks must exist before the first command, because sendCommand reaches them through
    // io().
    mutex_ = std::make_unique<CIOMutex>(&existed);
    if (!FindUSBDevice()) {
        created_ = E_UNEXPECTED;
        return;
    }
    // The boot firmware answers the version too: ask without a download.
    int kept = mutex_->isFirmwareDownloaded();
    // Pretending the firmware is loaded keeps sendCommand from starting a download for this query.
    // The real state is put back right after, or later commands would skip a download that is
    // still needed.
    mutex_->SetFirmwareDownloadState(2);
    api_->command(82, 0, 0, 0, 0, &firmwareVersion_);
    mutex_->SetFirmwareDownloadState(kept);
    downloadState = kept;
}

// Releases the locks and the process's pipes first, then saves the time log if the registry value
// SaveTimeLog is a non-zero DWORD. After a failed creation some pointers are still null, which
// reset accepts.
CUSBFilter::~CUSBFilter() {
    mutex_.reset();
    CloseAllUSBDevices();
    api_.reset();
    DWORD save = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\iCompression\\UsbSrc", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        DWORD size = sizeof save, type = 0;
        if (RegQueryValueExA(key, "SaveTimeLog", nullptr, &type, reinterpret_cast<BYTE*>(&save), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            save = 0;
        RegCloseKey(key);
    }
    // Saving comes before the reset below, which would empty the log.
    if (save) timelog::saveTimeLog(timelog::nextTimeLogName().c_str());
    timelog::resetTimeLog();
}

kivo::dshow::BasePin* CUSBFilter::pin(int index) {
    if (index == 0) return out_.get();
    if (index == 1) return vbi_.get();
    return nullptr;
}

HRESULT CUSBFilter::queryOtherInterface(REFIID riid, void** ppv) {
    if (riid == IID_IKsPropertySet) {
        *ppv = static_cast<IKsPropertySet*>(this);
        // The caller receives a counted reference and must release it.
        AddRef();
        return S_OK;
    }
    if (riid == IID_ISpecifyPropertyPages) {
        *ppv = static_cast<ISpecifyPropertyPages*>(this);
        AddRef();
        return S_OK;
    }
    return BaseFilter::queryOtherInterface(riid, ppv);
}

STDMETHODIMP CUSBFilter::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    std::lock_guard g(filterLock());
    // COM's task allocator is required here, because the caller frees the array with
    // CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = kFilterPage;
    return S_OK;
}

// Reports access as bits: 1 can be read, 2 can be written, 3 both. An id outside the list gets its
// own error code, different from the one for a foreign set. support may be null when the caller
// only wants to know whether the id exists.
STDMETHODIMP CUSBFilter::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != PROPSETID_IVAC_PROPERTIES) return kNotFound;
    DWORD s = 0;
    switch (id) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 11:
        case 12:
        case 20:
            s = 3;
            break;
        case 16:
        case 17:
        case 18:
        case 27:
        case 28:
            s = 1;
            break;
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 34:
        case 255:
            s = 2;
            break;
        default:
            return kNoSuchId;
    }
    if (support) *support = s;
    return S_OK;
}

STDMETHODIMP CUSBFilter::Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                             DWORD dataSize) {
    if (set != PROPSETID_IVAC_PROPERTIES) return kNotFound;
    // Held across the whole property so that its commands are not mixed with another holder's. The
    // commands take the same lock again inside sendCommand, so the lock has to nest.
    if (mutex_->lockControl() != kivo::usbaccess::kLockHeld) return E_FAIL;
    HRESULT hr = setProperty(id, instance, instanceSize, static_cast<const uint8_t*>(data), dataSize);
    mutex_->unlockControl();
    return hr;
}

STDMETHODIMP CUSBFilter::Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                             DWORD dataSize, DWORD* returned) {
    if (set != PROPSETID_IVAC_PROPERTIES) return kNotFound;
    if (!data && !returned) return E_POINTER;
    // Set before anything can fail. With null data this is a size query, answered with 16 without
    // touching the box.
    if (returned) *returned = 16;
    if (!data) return S_OK;
    if (mutex_->lockControl() != kivo::usbaccess::kLockHeld) return E_FAIL;
    HRESULT hr = getProperty(id, instance, instanceSize, static_cast<uint8_t*>(data), dataSize, returned);
    mutex_->unlockControl();
    return hr;
}

// Returns the register to use for property 20. Instance data of at least 9 bytes replaces the
// remembered register; null or shorter data leaves it, so the previous one is used again.
REGISTER_INSTANCE CUSBFilter::takeInstance(LPVOID instance, DWORD instanceSize) {
    if (instance && instanceSize >= sizeof(REGISTER_INSTANCE))
        std::memcpy(&registerDescriptor_, instance, sizeof registerDescriptor_);
    return registerDescriptor_;
}

// Checks the data size, compares with the cached value where there is one, sends the command and
// stores the value afterwards in most cases, so that a refused command leaves the cache matching
// the box. Data longer than needed is accepted. Runs under the control lock taken by Set.
HRESULT CUSBFilter::setProperty(DWORD id, LPVOID instance, DWORD instanceSize, const uint8_t* data,
                                DWORD dataSize) {
    auto need = [&](DWORD n) { return data && dataSize >= n; };
    // Copies instead of casting, since the caller's data need not be aligned. Call need(4) first.
    auto u32 = [&]() {
        uint32_t v;
        std::memcpy(&v, data, 4);
        return v;
    };
    auto ok = [](int r) { return r == 0 ? S_OK : E_UNEXPECTED; };
    switch (id) {
        case 0: {
            if (!need(4)) return E_INVALIDARG;
            int type = static_cast<int>(u32());
            // Type 0 is a shorthand: it becomes type 4 with rate 600, which is 600 * 2500 =
            // 1,500,000 bit/s, and resolution 2.
            if (type == 0) {
                type = 4;
                bitRate_.rate = 600;
                videoResolution = 2;
            }
            if (type == streamOutputType) return S_OK;
            int old = streamOutputType;
            downloadState = 0;
            // Clearing the shared state is what forces a new load, as DownloadFirmware does
            // nothing while it reads 2.
            mutex_->SetFirmwareDownloadState(0);
            // The type must be stored before the download, which chooses the ROM name by it.
            streamOutputType = type;
            if ((type == 3 || type == 4) && SUCCEEDED(DownloadFirmware())) return S_OK;
            // For a type other than 3 or 4 nothing was loaded and the state is still 0, so the
            // next ordinary command loads the firmware for the restored type.
            streamOutputType = old;
            return E_UNEXPECTED;
        }
        case 1: {
            if (!need(7)) return E_INVALIDARG;
            VIDEO_BITRATE r;
            std::memcpy(&r, data, 7);
            if (std::memcmp(&r, &bitRate_, 7) == 0) return S_OK;
            if (api_->command(17, static_cast<uint32_t>(r.mode), r.rate, r.last) != 0) return E_UNEXPECTED;
            bitRate_ = r;
            return S_OK;
        }
        case 2: {
            if (!need(4)) return E_INVALIDARG;
            videoInputType = static_cast<int>(u32());
            int r = api_->command(45, static_cast<uint8_t>(videoInputType));
            int g = api_->command(77, 12, videoInputType == 2 ? 0 : 1);
            if (r != 0 || g != 0) return E_UNEXPECTED;
            if (videoInputType == 2 && board.audioDigitizerChip == 255 && firmwareDrivesDigitizer == 1)
                return E_UNEXPECTED;
            return S_OK;
        }
        case 3: {
            if (!need(4)) return E_INVALIDARG;
            uint32_t v = u32();
            // Resolutions 0 and 1 are refused on a board without on-board memory.
            if (!board.onBoardMemory && v <= 1) return E_UNEXPECTED;
            if (v == videoResolution) return S_OK;
            if (api_->command(15, v & 0xFFFF) != 0) return E_UNEXPECTED;
            videoResolution = v;
            return S_OK;
        }
        case 4: {
            if (!need(4)) return E_INVALIDARG;
            uint32_t v = u32();
            if (v == tvFormat_) return S_OK;
            if (api_->command(23, v & 0xFF) != 0) return E_UNEXPECTED;
            tvFormat_ = v;
            return S_OK;
        }
        case 5:
            if (!need(1)) return E_INVALIDARG;
            if (data[0] == audioDataRate_) return S_OK;
            if (api_->command(33, data[0]) != 0) return E_UNEXPECTED;
            audioDataRate_ = data[0];
            return S_OK;
        case 6:
            if (!need(1)) return E_INVALIDARG;
            // The GOP size is fixed: setting the current value succeeds and any other fails.
            // command() refuses the code for it as well.
            return data[0] == gopSize_ ? S_OK : E_UNEXPECTED;
        case 11: {
            if (!need(4)) return E_INVALIDARG;
            uint32_t v = u32();
            if (v == audioSamplingRate_) return S_OK;
            if (api_->command(31, v) != 0) return E_UNEXPECTED;
            audioSamplingRate_ = v;
            return S_OK;
        }
        case 12: {
            if (!need(4)) return E_INVALIDARG;
            uint32_t v = u32();
            if (v == audioOutputMode_) return S_OK;
            if (api_->command(35, v & 0xFF) != 0) return E_UNEXPECTED;
            audioOutputMode_ = v;
            return S_OK;
        }
        case 20: {
            if (!need(4)) return E_INVALIDARG;
            if (FAILED(initVideoDigitizer())) return S_OK;
            REGISTER_INSTANCE r = takeInstance(instance, instanceSize);
            // Writes go out with mode bit 0 set and reads with it cleared, so a caller can use one
            // instance for both directions.
            return ok(api_->WriteDigitizer(r.device, r.mode | 1, r.reg, u32()));
        }
        case 21: {
            if (!need(10)) return E_INVALIDARG;
            if (!firmwareDrivesDigitizer) return E_UNEXPECTED;
            TUNE_REQUEST t;
            std::memcpy(&t, data, sizeof t);
            tuneChannel_ = t.channel;
            tuneAir_ = t.air;
            // A tuning whose PLL write failed is reported (the filter this one follows hid it).
            return tuneChannel(t.planType, t.channel, t.air);
        }
        case 22:
        case 24: {
            if (!need(5)) return E_INVALIDARG;
            GPIO_BIT_REQUEST g;
            std::memcpy(&g, data, 5);
            // Both ids carry a bit number and a value; 22 sends command 73 for the direction and
            // 24 sends command 77 for the level.
            return ok(api_->command(id == 22 ? 73 : 77, g.bit, static_cast<uint32_t>(g.value)));
        }
        case 23:
            if (!need(4)) return E_INVALIDARG;
            return ok(api_->command(75, u32()));
        case 25:
            if (!need(1)) return E_INVALIDARG;
            return ok(api_->command(79, data[0]));
        case 26: {
            if (!need(10)) return E_INVALIDARG;
            if (!vbi_) return E_UNEXPECTED;
            VBI_LINE_REQUEST r;
            std::memcpy(&r, data, sizeof r);
            return vbi_->PropSetVbi(r);
        }
        case 34:
            if (!need(4)) return E_INVALIDARG;
            firmwareDrivesDigitizer = static_cast<int>(u32());
            // 255 takes the place of the decoder number, the same value ResetFWParameters sends
            // when the firmware does not drive the digitizer.
            if (firmwareDrivesDigitizer == 0) return ok(api_->command(55, 255));
            return S_OK;
        default:
            return E_UNEXPECTED;
    }
}

// Answers most ids from the cached settings and asks the box only for 20, 27 and 28. data is not
// null here, since Get has already returned for that case. A buffer that is too small fails before
// anything is written to it.
HRESULT CUSBFilter::getProperty(DWORD id, LPVOID instance, DWORD instanceSize, uint8_t* data, DWORD dataSize,
                                DWORD* returned) {
    auto fits = [&](DWORD n) { return dataSize >= n; };
    auto put32 = [&](uint32_t v) { std::memcpy(data, &v, 4); };
    // The size reported unless a case below sets another.
    DWORD size = 16;
    HRESULT hr = S_OK;
    switch (id) {
        case 0:
        case 2:
        case 3:
        case 4:
        case 11:
        case 12: {
            if (!fits(4)) return kShortBuffer;
            uint32_t v = id == 0    ? static_cast<uint32_t>(streamOutputType)
                         : id == 2  ? static_cast<uint32_t>(videoInputType)
                         : id == 3  ? videoResolution
                         : id == 4  ? tvFormat_
                         : id == 11 ? audioSamplingRate_
                                    : audioOutputMode_;
            put32(v);
            if (id == 12) size = 4;
            break;
        }
        case 1:
            if (!fits(7)) return kShortBuffer;
            std::memcpy(data, &bitRate_, 7);
            break;
        case 5:
        case 6:
            if (!fits(1)) return kShortBuffer;
            data[0] = id == 5 ? audioDataRate_ : gopSize_;
            break;
        case 16: {
            if (!fits(8)) return kShortBuffer;
            // Bytes times 8 divided by the bit rate. At rate 1600, which is 4,000,000 bit/s,
            // 5,000,000 captured bytes give 10 seconds. A rate of 0 yields 0 instead of a division
            // by zero.
            uint64_t rate = static_cast<uint64_t>(bitRate_.rate) * 2500;
            CAPTURE_STATUS s{rate ? static_cast<uint32_t>(capturedBytes.load() * 8 / rate) : 0u,
                             captureStatus.load()};
            std::memcpy(data, &s, sizeof s);
            size = 8;
            break;
        }
        case 17:
            if (!fits(4)) return kShortBuffer;
            put32(runState.load());
            size = 4;
            break;
        case 18:
            if (!fits(sizeof board)) return kShortBuffer;
            std::memcpy(data, &board, sizeof board);
            size = sizeof board;
            break;
        case 20: {
            if (!fits(4)) return kShortBuffer;
            size = 4;
            if (FAILED(initVideoDigitizer())) break;
            REGISTER_INSTANCE r = takeInstance(instance, instanceSize);
            uint32_t v = 0;
            if (api_->ReadDigitizer(r.device, r.mode & ~1, r.reg, &v) == 0) put32(v);
            break;
        }
        case 27: {
            // Two text fields of 10 bytes each, the filter's version and then the firmware's,
            // cleared first so that the second is empty when the box gives no answer.
            if (!fits(20)) return kShortBuffer;
            std::memset(data, 0, 20);
            std::snprintf(reinterpret_cast<char*>(data), 10, "1.11.007");
            uint32_t v = 0;
            unsigned major = 0, minor = 0, build = 0;
            if (api_->command(82, 0, 0, 0, 0, &v) == 0) {
                major = v >> 24;
                minor = (v >> 16) & 0xFF;
                build = v & 0xFFFF;
            }
            // The limits keep the text at 9 characters and its terminator, exactly the field's
            // size. For example 0x02040015 becomes 02.04.021. An answer of 0 counts as no version.
            if (v && major <= 99 && minor <= 99 && build <= 999)
                std::snprintf(reinterpret_cast<char*>(data) + 10, 10, "%02u.%02u.%03u", major, minor, build);
            else
                hr = E_FAIL;
            size = 20;
            break;
        }
        case 28: {
            if (!fits(4)) return kShortBuffer;
            std::memset(data, 0, 4);
            size = 4;
            uint32_t v = 0;
            bool go = true;
            for (int k = 0; k < 5 && go; ++k)
                if ((go = api_->command(74, 8 + k, 0, 0, 0, &v) == 0) && v) data[0] |= 1 << k;
            if (go && (go = api_->command(76, 0, 0, 0, 0, &v) == 0)) data[1] = static_cast<uint8_t>(v);
            for (int k = 0; k < 5 && go; ++k)
                if ((go = api_->command(78, 8 + k, 0, 0, 0, &v) == 0) && v) data[2] |= 1 << k;
            if (go && api_->command(80, 0, 0, 0, 0, &v) == 0) data[3] = static_cast<uint8_t>(v);
            break;
        }
        default:
            return kNotFound;
    }
    if (returned) *returned = size;
    return hr;
}

// Loads the firmware if the shared state says it is missing, then replays the settings.
// sendCommand calls this before nearly every command, so the usual path is just the lock, the
// state check and the unlock. The state is read again under the lock because another process may
// have finished a download meanwhile.
HRESULT CUSBFilter::DownloadFirmware() {
    mutex_->lockControl();
    downloadState = mutex_->isFirmwareDownloaded();
    HRESULT hr = S_OK;
    if (downloadState != 2) {
        downloadState = 1;
        std::string name;
        bool named = kivo::usbaccess::readIvacString("USBRomFile", &name);
        // An MPEG-1 name that would not fit its 260 bytes is not made.
        if (named && streamOutputType == 4) named = kivo::usbaccess::mpeg1RomName(name);
        kivo::usbaccess::RomDownload io;
        // These commands go through sendCommand too, and there the codes 70, 71, 72 and 255 are
        // exempt from the download check; another code sent while the state is not 2 would come
        // back into this method.
        io.command = [this](uint32_t code, uint32_t p0) { return api_->command(code, p0); };
        // A chunk counts as sent only when the transfer finished and all of its bytes went out.
        io.writeChunk = [](const uint8_t* data, DWORD size) {
            DWORD n = 0;
            return kivo::usbaccess::writePipe(GetPipeHandle(1), data, size, &n,
                                              {1, [](const std::string& t) { trace(t.c_str()); }}) ==
                       kivo::usbaccess::kTransferDone &&
                   n == size;
        };
        // Without a ROM name in the registry nothing is tried and -1 takes the failure path.
        int r = named
                    ? kivo::usbaccess::downloadRomFile(name, static_cast<uint8_t>(firmwareVersion_ >> 16), io)
                    : -1;
        if (r != 0) {
            tracef("Firmware download failed: 0x%X", static_cast<unsigned>(r));
            downloadState = 0;
            hr = E_FAIL;
        } else {
            downloadState = 2;
            // The state must be 2 before the replay, because each replayed command checks it and
            // would start the download again.
            mutex_->SetFirmwareDownloadState(2);
            if (FAILED(ResetFWParameters())) hr = E_FAIL;
        }
    }
    mutex_->unlockControl();
    return hr;
}

// Sends the cached settings to freshly loaded firmware, which knows none of them. The first
// commands describe the board and can make this fail; the results of the later ones do not change
// the return value. A new setting that must survive a download has to be added here.
HRESULT CUSBFilter::ResetFWParameters() {
    if (api_->command(55, firmwareDrivesDigitizer == 1 ? static_cast<uint32_t>(board.videoDecoder) : 255) !=
        0)
        return E_FAIL;
    // Bits 1 to 3 of the sub-device id. An id of 4 gives 2 and sends 1; values 0 and 1 send 0; 3
    // to 7 send nothing.
    unsigned bits = (subDeviceId_ >> 1) & 7;
    if (bits <= 2 && api_->command(97, bits == 2 ? 1 : 0) != 0) return E_FAIL;
    api_->command(57, static_cast<uint32_t>(board.onBoardMemory));
    api_->command(59, static_cast<uint32_t>(board.ccir656));
    api_->command(17, static_cast<uint32_t>(bitRate_.mode), bitRate_.rate, bitRate_.last);
    api_->command(23, tvFormat_ & 0xFF);
    api_->command(15, videoResolution & 0xFFFF);
    api_->command(33, audioDataRate_);
    api_->command(31, audioSamplingRate_);
    api_->command(35, audioOutputMode_ & 0xFF);
    api_->command(45, static_cast<uint8_t>(videoInputType));
    api_->command(77, 12, videoInputType == 2 ? 0 : 1);
    return S_OK;
}

// Starts the digitizer once for all users of the box. The shared I2C state tells whether it was
// already started, so later calls cost no start command. Digitizer access, lock checks and tuning
// call this first.
HRESULT CUSBFilter::initVideoDigitizer() {
    // With the firmware not driving the digitizer there is nothing to start, so both states are
    // marked ready without a command.
    if (!firmwareDrivesDigitizer) {
        out_->digitizerState = 2;
        mutex_->SetI2CDeviceState(2);
        return S_OK;
    }
    mutex_->lockControl();
    out_->digitizerState = mutex_->isI2CInitialized();
    HRESULT hr = S_OK;
    // The digitizer is started by a firmware command, so the firmware has to be there before the
    // state is acted on.
    if (FAILED(DownloadFirmware())) {
        mutex_->unlockControl();
        return E_FAIL;
    }
    if (out_->digitizerState == 0) {
        out_->digitizerState = 1;
        api_->command(15, videoResolution & 0xFFFF);
        if (api_->command(67) == 0) {
            out_->digitizerState = 2;
            mutex_->SetI2CDeviceState(2);
        } else {
            out_->digitizerState = 0;
            // Going back to 0 lets the next call try the start again.
            mutex_->SetI2CDeviceState(0);
            hr = E_UNEXPECTED;
        }
    } else {
        while (out_->digitizerState == 1) Sleep(10);
    }
    mutex_->unlockControl();
    return hr;
}

// Reads the lock once, without waiting. Decoder 2 is locked when bit 0 of its register 0x13 is
// set, decoder 1 when bit 0x40 of register 0x1F is clear. Other decoders, and a digitizer the
// firmware does not drive, count as locked. A failed read counts as not locked.
bool CUSBFilter::isVideoLocked() {
    if (FAILED(initVideoDigitizer())) return false;
    if (!firmwareDrivesDigitizer) return true;
    if (board.videoDecoder == 2) {
        uint16_t v = 0;
        return readMicronasRegister(0x13, &v) == 0 && (v & 1);
    }
    if (board.videoDecoder == 1) {
        uint32_t v = 0;
        return api_->ReadDigitizer(33, 0x00, 0x1F, &v) == 0 && !(v & 0x40);
    }
    return true;
}

bool CUSBFilter::waitForVideoLock() {
    if (FAILED(initVideoDigitizer())) return false;
    if (!firmwareDrivesDigitizer) return true;
    // The sleeps alone add up to 100 ms for decoder 2 and 2.5 seconds for the others. Each try
    // sleeps before it looks.
    int tries = board.videoDecoder == 2 ? 2 : 50;
    for (int i = 1; i <= tries; ++i) {
        Sleep(50);
        if (isVideoLocked()) {
            tracef("VSYNCS LOCKED AFTER %d LOOPS", i);
            return true;
        }
    }
    return false;
}

// Prepares the audio and video chips of decoder 2; for other decoders a started digitizer is
// enough. Returns false when the start fails or the identifying read below does not succeed. The
// results of the later register writes are not used.
bool CUSBFilter::setupChipsForCapture() {
    if (FAILED(initVideoDigitizer())) return false;
    if (!firmwareDrivesDigitizer || board.videoDecoder != 2) return true;
    uint32_t v = 0;
    api_->ReadDigitizer(67, 0, 0, &v);
    if (api_->ReadDigitizer(67, 0, 2, &v) != 0) return false;
    // Chips that report anything but 0x72 get bit 0x80 of register 0x150 cleared. The read, change
    // and write keep the other bits, and a failed read skips the write.
    if ((v & 0xFF) != 0x72) {
        uint16_t w = 0;
        if (readMicronasRegister(0x150, &w) == 0) writeMicronasRegister(0x150, w & ~0x80);
    }
    // The remembered register follows the writes made here, so property 20 without instance data
    // continues from the last one.
    registerDescriptor_ = {64, 0x0D, 0x120013};
    static const uint32_t kInput[] = {0, 0x0000, 0x0200, 0x0300, 0x0020};
    // Entry 0 of the table is only a filler; inputs 1 to 4 choose their own entry, and input 1
    // writes 0.
    if (board.audioDigitizerInput >= 1 && board.audioDigitizerInput <= 4)
        api_->WriteDigitizer(64, 0x0D, 0x120013, kInput[board.audioDigitizerInput]);
    if (videoInputType == 2) {
        const uint32_t regs[4][2] = {
            {0x120000, 0x7F00}, {0x120008, 0x0120}, {0x12000B, 0x0120}, {0x12000E, 0x2402}};
        for (auto& r : regs) api_->WriteDigitizer(64, 0x0D, r[0], r[1]);
        registerDescriptor_.reg = 0x12000E;
    }
    return true;
}

// Reads in two steps: the register number goes to 0x36, then the value is fetched from 0x38. The
// chip must be idle before each step. Returns 0, the code of the failed command, or 255 when the
// chip stays busy. value may be null and is set only on success.
int CUSBFilter::readMicronasRegister(uint32_t reg, uint16_t* value) {
    auto waitIdle = [&]() -> int {
        for (int i = 0; i < 1000; ++i) {
            uint32_t s = 0;
            int r = api_->ReadDigitizer(67, 0x00, 0x35, &s);
            if (r != 0) return r;
            // Bit 4 of the status register means busy. It is polled at most 1000 times with no
            // sleep between, each poll being a full exchange with the box.
            if (!(s & 4)) return 0;
        }
        trace(" BUSY !!! CAN'T READ MICRONAS REGISTER");
        return 255;
    };
    int r = waitIdle();
    if (r) return r;
    if ((r = api_->WriteDigitizer(67, 0x09, 0x36, reg))) return r;
    if ((r = waitIdle())) return r;
    uint32_t v = 0;
    r = api_->ReadDigitizer(67, 0x08, 0x38, &v);
    if (r == 0 && value) *value = static_cast<uint16_t>(v);
    return r;
}

// The first pass sends the register number to 0x37 and the second the value to 0x38, each after
// waiting for the busy bit to clear. An error in the first pass returns before a value is sent.
int CUSBFilter::writeMicronasRegister(uint32_t reg, uint16_t value) {
    for (int pass = 0; pass < 2; ++pass) {
        int i = 0;
        for (; i < 1000; ++i) {
            uint32_t s = 0;
            int r = api_->ReadDigitizer(67, 0x00, 0x35, &s);
            if (r != 0) return r;
            if (!(s & 4)) break;
        }
        if (i == 1000) {
            trace(" BUSY !!! CAN'T WRITE MICRONAS REGISTER");
            return 255;
        }
        int r = pass == 0 ? api_->WriteDigitizer(67, 0x09, 0x37, reg)
                          : api_->WriteDigitizer(67, 0x09, 0x38, value);
        if (r) return r;
    }
    return 0;
}

// Packs the tuner's divider into the high 16 bits, the control byte 0x8E into the next 8 and the
// band byte into the low 8. US channel 2 over the air has its carrier at 55.25 MHz, so f is
// 552500, the divider is (552500 + 457500) * 16 / 10000 = 1616, or 0x650, and the word is
// 0x06508EA0.
uint32_t CUSBFilter::computePllWord(int planType, int channel, bool air) {
    if (channel < 0 || channel >= 130) return 0;
    bool japan = planType == 3 || planType == 4;
    // Tables 0 and 1 are US broadcast and cable, 2 and 3 the Japanese pair for plan types 3 and 4.
    int table = japan ? (air ? 2 : 3) : (air ? 0 : 1);
    const uint32_t ifHz100 = 457500;
    const uint32_t limits[4] = {japan ? 1610000u : 1600000u, 4540000u, japan ? 7700000u : 8100000u,
                                japan ? 7700000u : 8100000u};
    // From 10 kHz units to 100 Hz units, which the intermediate frequency and the band limits also
    // use.
    uint32_t f = static_cast<uint32_t>(carrier(table, channel)) * 100;
    // One divider step is 1 MHz / 16 = 62.5 kHz. Multiplying before dividing keeps the fraction,
    // and the highest table carriers stay far below the 32-bit limit.
    uint32_t divider = ((f + ifHz100) * 16) / 10000;
    uint8_t band;
    if (f > 0 && f < limits[0])
        band = 0xA0;
    else if (f < limits[1])
        band = 0x90;
    else
        band = 0x30;
    return divider << 16 | 0x8E << 8 | band;
}

// Writes the PLL word and then polls for lock. Success means the word was written: a tuner that
// never reports lock still returns S_OK, with a trace text. Callers that need a picture must check
// waitForVideoLock.
HRESULT CUSBFilter::tuneChannel(int planType, int channel, int air) {
    if (!firmwareDrivesDigitizer || FAILED(initVideoDigitizer())) return E_FAIL;
    LastTune& last = lastTune();
    // A repeat of the last successful request is answered without touching the tuner. The record
    // is shared by the whole process, and all three values must match.
    if (last.valid && last.planType == planType && last.channel == channel && last.air == air) return S_OK;
    uint32_t word = computePllWord(planType, channel, air != 0);
    uint32_t device = planType == 0 || planType == 1 ? 0x61 : 0x60;
    if (api_->WriteDigitizer(device, 0x39, 0, word) != 0) {
        last.valid = false;  // a retry writes again
        return E_FAIL;
    }
    // Stored before the polling, so a request whose lock was not seen is also treated as done when
    // repeated.
    last = {true, planType, channel, air};
    for (int i = 0; i < 250; ++i) {
        uint32_t s = 0;
        // A failed status read ends the polling early, and the method still returns S_OK because
        // the write went through.
        if (api_->ReadDigitizer(device, 0x20, 0, &s) != 0) break;
        if (s & 0x40) return S_OK;
    }
    trace("Tuner did not report lock");
    return S_OK;
}

}  // namespace usbfeed

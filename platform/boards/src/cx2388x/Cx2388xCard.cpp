// The CX2388x analog TV card (kind 881): its device instances (capture with TV audio, crossbar, tuner,
// board audio), the filters with their analog interfaces and raw pins, the driver's private property
// set that carries I2C transfers and bridge register reads, and the card's I2C bus.
#include "boards/cx2388x/Cx2388xCard.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "Devices.h"
#include "boards/Encoding.h"
#include "boards/i2c/Bus.h"
#include "boards/i2c/ChipMap.h"
#include "boards/i2c/Eeprom.h"
#include "boards/i2c/IrReceiver.h"
#include "boards/i2c/Surroundings.h"
#include "boards/i2c/TransferFormat.h"
#include "boards/i2c/Tuners.h"
#include "drivers/Drivers.h"
#include "ks/Analog.h"
#include "ks/AnalogFront.h"
#include "ks/CaptureStreamer.h"

namespace kivo::boards {

namespace cx2388x {

namespace {

std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::vector<I2cRequest>>& logs() {
    static std::map<std::string, std::vector<I2cRequest>> l;
    return l;
}
constexpr size_t kLogLimit = 4096;

void logRequest(const Board& board, I2cRequest r) {
    std::lock_guard<std::mutex> lock(logMutex());
    auto& l = logs()[board.name()];
    if (l.size() >= kLogLimit) l.erase(l.begin());
    l.push_back(std::move(r));
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr char kIfKey[] = "cx2388x.tuner.if";

// The card's tuner: the module model, which also takes the IF-demodulator bytes of the IF-demodulator
// modules as a raw 3-byte write to its own address (the card has no demodulator address of its own).
class CardTuner final : public i2c::Chip {
  public:
    CardTuner(std::shared_ptr<i2c::Chip> module, int address)
        : Chip(address, module->kind()), module_(std::move(module)) {}
    void begin(i2c::Bus& bus) override {
        Chip::begin(bus);
        module_->begin(bus);
        pending_.clear();
    }
    bool start(bool read) override {
        flush();
        return module_->start(read);
    }
    bool write(uint8_t byte) override {
        pending_.push_back(byte);
        return true;
    }
    uint8_t read() override { return module_->read(); }
    void stop() override {
        flush();
        module_->stop();
    }

  private:
    void flush() {
        if (pending_.size() == 3) {
            bus().state().set(kIfKey, pending_);
        } else {
            for (uint8_t b : pending_) module_->write(b);
        }
        pending_.clear();
    }
    std::shared_ptr<i2c::Chip> module_;
    std::vector<uint8_t> pending_;
};

std::shared_ptr<i2c::Bus> makeCardBus(Board& b) {
    auto world = i2c::boardSurroundings(b.config());
    auto bus = std::make_shared<i2c::Bus>(b.state(), world);
    i2c::ChipSpec eeprom;
    eeprom.kind = i2c::ChipKind::Eeprom;
    eeprom.address = kEepromAddress;
    eeprom.image = b.config().eeprom.empty() ? factoryEeprom() : std::vector<uint8_t>{};
    if (!b.config().eeprom.empty()) {
        if (std::FILE* f = std::fopen(b.config().eeprom.c_str(), "rb")) {
            uint8_t buf[256];
            size_t n = std::fread(buf, 1, sizeof buf, f);
            eeprom.image.assign(buf, buf + n);
            std::fclose(f);
        }
    }
    bus->attach(kEepromAddress, i2c::makeChip(eeprom, *world));
    i2c::ChipSpec ir;
    ir.kind = i2c::ChipKind::IrReceiver;
    ir.address = kIrAddress;
    bus->attach(kIrAddress, i2c::makeChip(ir, *world));
    i2c::ChipSpec tuner;
    tuner.kind = i2c::ChipKind::Tuner;
    tuner.address = kTunerAddress;
    tuner.module = i2c::findTunerModule(b.tuner()) ? b.tuner() : 1236;
    bus->attach(kTunerAddress, std::make_shared<CardTuner>(i2c::makeChip(tuner, *world), kTunerAddress));
    return bus;
}

// The tuner's picture carrier reaches the decoder after each write to it.
void passTunerOn(Board& board, i2c::Bus& bus) {
    i2c::TunerOutput out = i2c::tunerOutput(bus);
    const long long hz = out.powered && out.hz ? static_cast<long long>(out.hz) : 0;
    board.state().setInt(keys::kTunedHz, hz);
    board.state().setInt(keys::kTunerMode, out.fm ? AMTUNER_MODE_FM_RADIO : AMTUNER_MODE_TV);
}

// A picture on the selected input: a line, or a TV channel at the tuned frequency (FM has none).
bool videoPresent(const Board& board) {
    const BoardState& s = board.state();
    if (s.getInt(keys::kInput, 0) == 0 &&
        s.getInt(keys::kTunerMode, AMTUNER_MODE_TV) == AMTUNER_MODE_FM_RADIO)
        return false;
    const Reception r = boardReception(board);
    return r.programme && r.programme->standard;
}

// The driver's private set: property 4 runs one I2C transfer, property 6 reads a bridge register.
class PrivateSet final : public ks::PropertySet {
  public:
    explicit PrivateSet(ks::KsFilter& f) : filter_(f) {}
    const GUID& id() const override { return kPrivateSet; }
    DWORD support(ULONG p) override {
        if (p == kI2cProperty) return KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        if (p == kRegisterProperty) return KSPROPERTY_SUPPORT_GET;
        return 0;
    }
    HRESULT get(ULONG p, const void* instance, ULONG instanceSize, void* data, ULONG dataSize,
                ULONG* returned) override {
        *returned = 0;
        if (FAILED(filter_.deviceCheck())) return ks::kDeviceGone;
        if (p == kRegisterProperty) {
            if (!instance || instanceSize < kRegisterInstanceSize || !data || dataSize < kRegisterBufferSize)
                return E_INVALIDARG;
            const auto* in = static_cast<const uint8_t*>(instance);
            if (le32(in) != kRegisterReadCommand) return E_INVALIDARG;
            const uint32_t reg = le32(in + 4);
            uint32_t value = 0;
            if (reg == kVideoStatusRegister && videoPresent(*filter_.board())) value |= kVideoLockBit;
            putLe32(static_cast<uint8_t*>(data) + 32, value);
            *returned = kRegisterBufferSize;
            return S_OK;
        }
        HRESULT hr = transfer(false, instance, instanceSize, data, dataSize);
        if (SUCCEEDED(hr)) *returned = kI2cBufferSize;
        return hr;
    }
    HRESULT set(ULONG p, const void* instance, ULONG instanceSize, const void* data,
                ULONG dataSize) override {
        if (FAILED(filter_.deviceCheck())) return ks::kDeviceGone;
        if (p != kI2cProperty) return E_PROP_ID_UNSUPPORTED;
        return transfer(true, instance, instanceSize, const_cast<void*>(data), dataSize);
    }

  private:
    // The instance holds the request from its command word (buffer offset 24) on.
    HRESULT transfer(bool write, const void* instance, ULONG instanceSize, void* data, ULONG dataSize) {
        if (!instance || instanceSize != kI2cInstanceSize || !data || dataSize != kI2cBufferSize)
            return E_INVALIDARG;
        const auto* in = static_cast<const uint8_t*>(instance);
        I2cRequest r;
        r.write = write;
        r.command = le32(in);
        r.address8 = in[24];
        r.subAddress = in[25];
        r.count = le32(in + 92);
        if (r.command != (write ? kI2cWriteCommand : kI2cReadCommand) || r.count > kMaxI2cBytes) {
            logRequest(*filter_.board(), r);
            return E_INVALIDARG;
        }
        Board& board = *filter_.board();
        auto bus = cardBus(board);
        i2c::Transaction t;
        t.address = r.address8 >> 1;
        if (write) {
            r.bytes.assign(in + 28, in + 28 + r.count);
            t.segments = {i2c::Segment::write(r.bytes)};
        } else {
            t.segments = {i2c::Segment::write({static_cast<uint8_t>(r.subAddress)}),
                          i2c::Segment::readBytes(r.count)};
        }
        const i2c::TransferResult res = i2c::transferPolling(*bus, t);
        r.ok = res.ok();
        if (!write) {
            r.bytes = t.segments[1].bytes;
            r.bytes.resize(r.count, 0);
            std::memcpy(static_cast<uint8_t*>(data) + 52, r.bytes.data(), r.count);
        } else if (t.address == kTunerAddress && r.ok) {
            passTunerOn(board, *bus);
        }
        logRequest(board, r);
        return r.ok ? S_OK : E_FAIL;
    }
    ks::KsFilter& filter_;
};

}  // namespace

std::vector<I2cRequest> i2cLog(const Board& board) {
    std::lock_guard<std::mutex> lock(logMutex());
    auto it = logs().find(board.name());
    return it == logs().end() ? std::vector<I2cRequest>{} : it->second;
}

void clearI2cLog(const Board& board) {
    std::lock_guard<std::mutex> lock(logMutex());
    logs().erase(board.name());
}

std::shared_ptr<i2c::Bus> cardBus(Board& board) {
    return board.busOr(makeCardBus);
}

std::vector<uint8_t> tunerIfBytes(Board& board) {
    return board.state().get(kIfKey);
}

std::vector<uint8_t> factoryEeprom() {
    std::vector<uint8_t> image(256, 0xFF);
    image[0] = 0x02;  // flag 1
    image[4] = 0xAB, image[5] = 0x12;
    image[6] = 0x81, image[7] = 0x58;
    putLe32(&image[16], 45658u * 1440u);  // 2025-01-01, in minutes
    return image;
}

}  // namespace cx2388x

namespace {

inline constexpr const wchar_t* kCaptureName = L"KEL986 Video Capture";
inline constexpr const wchar_t* kTvAudioName = L"KEL986 TV Audio";
inline constexpr const wchar_t* kCrossbarName = L"KEL986 Crossbar";
inline constexpr const wchar_t* kTunerName = L"KEL986 Tuner";
inline constexpr const wchar_t* kAudioName = L"KEL986 Audio Capture";

// A raw video pin that offers the sizes of the decoder's current standard first.
class StandardPin final : public ks::ConfigPin {
  public:
    using ConfigPin::ConfigPin;
    HRESULT getMediaType(int position, CMediaType* pmt) override {
        if (position < 0) return E_INVALIDARG;
        std::vector<const CMediaType*> order;
        const bool lines625 = is625(filter_);
        for (int pass = 0; pass < 2; ++pass)
            for (const CMediaType& t : types_) {
                int w = 0, h = 0;
                ks::rawVideoSize(t, &w, &h);
                if ((h % 288 == 0) == (lines625 == (pass == 0))) order.push_back(&t);
            }
        // A format that was set is all the pin offers.
        CMediaType second;
        if (ConfigPin::getMediaType(1, &second) != S_OK) return ConfigPin::getMediaType(position, pmt);
        if (position >= static_cast<int>(order.size())) return VFW_S_NO_MORE_ITEMS;
        *pmt = *order[static_cast<size_t>(position)];
        return S_OK;
    }

  private:
    static bool is625(dshow::BaseFilter* f) {
        auto* ksf = static_cast<ks::KsFilter*>(f);
        const long format =
            static_cast<long>(ksf->board()->state().getInt("decoder.format", AnalogVideo_NTSC_M));
        return (format & (AnalogVideo_NTSC_Mask | AnalogVideo_PAL_M)) == 0;
    }
};

class CardCapture final : public ks::CaptureFilter {
  public:
    explicit CardCapture(std::shared_ptr<Board> b)
        : CaptureFilter(CLSID_Proxy, b, kCaptureName), set_(*this) {
        addPin(ks::analogWirePin(this, L"Analog Video In", PINDIR_INPUT, MEDIATYPE_AnalogVideo, *b,
                                 ks::kWireDecoderVideo, PIN_CATEGORY_ANALOGVIDEOIN));
        std::vector<CMediaType> video;
        for (auto [w, h] : {std::pair{720, 480}, std::pair{720, 576}, std::pair{640, 480},
                            std::pair{352, 240}, std::pair{352, 288}, std::pair{320, 240}})
            video.push_back(h % 288 == 0 ? ks::rawVideoType(MEDIASUBTYPE_YUY2, w, h, 25, 1)
                                         : ks::rawVideoType(MEDIASUBTYPE_YUY2, w, h, 30000, 1001));
        capture_ = new StandardPin(this, L"Capture", video, {PIN_CATEGORY_CAPTURE, {}}, 0, 4);
        preview_ = new StandardPin(this, L"Preview", video, {PIN_CATEGORY_PREVIEW, {}}, 0, 4);
        addPin(std::unique_ptr<dshow::BasePin>(capture_));
        addPin(std::unique_ptr<dshow::BasePin>(preview_));
        addComponent(ks::makeVideoProcAmp(this));
        addComponent(ks::makeAnalogVideoDecoder(this));
        propertySets().add(&set_);
        ks::CapturePins pins;
        pins.frames = {capture_, preview_};
        streamer_.setPins(pins);
    }

  protected:
    // Pictures at the rate of the connected capture format.
    EncoderSettings streamSettings() override {
        EncoderSettings s = boardEncoderSettings(*board());
        CMediaType mt = capture_->isConnected() ? capture_->currentFormat() : preview_->currentFormat();
        if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat) {
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
            s.width = vih->bmiHeader.biWidth;
            s.height = vih->bmiHeader.biHeight;
            const bool pal = vih->AvgTimePerFrame == 400000;
            s.fpsNum = pal ? 25 : 30000;
            s.fpsDen = pal ? 1 : 1001;
        }
        return s;
    }

  private:
    cx2388x::PrivateSet set_;
    ks::ConfigPin* capture_;
    ks::ConfigPin* preview_;
};

// The card's audio function: PCM of what the crossbar's audio output carries.
class CardAudio final : public ks::CaptureFilter {
  public:
    explicit CardAudio(std::shared_ptr<Board> b) : CaptureFilter(CLSID_Proxy, b, kAudioName) {
        addPin(ks::analogWirePin(this, L"Analog Audio In", PINDIR_INPUT, MEDIATYPE_AnalogAudio, *b,
                                 ks::kWireDecoderAudio));
        std::vector<CMediaType> audio;
        for (int rate : {48000, 44100, 32000}) audio.push_back(ks::pcmType(rate, 2));
        audio_ = new ks::ConfigPin(this, L"Audio Capture", audio, {PIN_CATEGORY_CAPTURE, {}}, 19200, 8);
        addPin(std::unique_ptr<dshow::BasePin>(audio_));
        ks::CapturePins pins;
        pins.audio = audio_;
        streamer_.setPins(pins);
    }

  protected:
    EncoderSettings streamSettings() override {
        EncoderSettings s = boardEncoderSettings(*board());
        ks::takeAudioFormat(audio_->currentFormat(), s);
        return s;
    }

  private:
    ks::ConfigPin* audio_;
};

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// A PCI function of the card at its slot.
DeviceSpec pciFunction(const BoardConfig& c, const std::string& device, int function,
                       const char* description) {
    DeviceSpec d;
    const std::string ids = "PCI\\VEN_14F1&DEV_" + device + "&SUBSYS_" + hex4(0x5881) + hex4(0x12AB);
    d.node.instanceId =
        ids + "&REV_05\\4&3A1B2C3&0&" + hex4(static_cast<unsigned>(c.bus * 8 + function)).substr(2);
    d.node.classGuid = GUID_DEVCLASS_MEDIA;
    d.node.hardwareIds = {ids + "&REV_05", ids, "PCI\\VEN_14F1&DEV_" + device};
    d.node.description = description;
    d.node.manufacturer = "Conexant";
    d.node.service = "kivocx88";
    d.node.hasUiNumber = true;
    d.node.uiNumber = static_cast<DWORD>(c.bus);
    d.node.busNumber = 1;
    d.node.address = static_cast<DWORD>(c.bus) << 16 | static_cast<DWORD>(function);
    d.node.location = "PCI bus 1, device " + std::to_string(c.bus) + ", function " + std::to_string(function);
    return d;
}

// A software device of the card's driver (crossbar, tuner), numbered by the card's slot.
DeviceSpec streamDevice(const BoardConfig& c, const std::string& id, const char* description) {
    DeviceSpec d;
    d.node.instanceId = "STREAM\\" + id + "\\5&2F1E0D4&0&" + hex4(static_cast<unsigned>(c.bus)).substr(2);
    d.node.classGuid = GUID_DEVCLASS_MEDIA;
    d.node.hardwareIds = {"STREAM\\" + id};
    d.node.description = description;
    d.node.manufacturer = "Conexant";
    d.node.service = "kivocx88";
    return d;
}

}  // namespace

HRESULT makeCx2388xCapture(const std::shared_ptr<Board>& board, REFIID riid, void** ppv) {
    return makeFilter<CardCapture>(board, riid, ppv);
}

std::vector<DeviceSpec> devicesCx2388x(const std::shared_ptr<Board>& board) {
    const BoardConfig& c = board->config();
    DeviceSpec video = pciFunction(c, "8800", 0, "KEL986 Video");
    video.filters.push_back({{CLSID_VideoInputDeviceCategory, KSCATEGORY_CAPTURE},
                             kCaptureName,
                             "video",
                             makeFilter<CardCapture>});
    video.filters.push_back({{KSCATEGORY_TVAUDIO},
                             kTvAudioName,
                             "tvaudio",
                             ks::frontFilterCreator<ks::AnalogTvAudioFilter>(std::wstring(kTvAudioName))});
    DeviceSpec crossbar = streamDevice(c, "OMTVXBAR.VEN_12AB.KEL986", "KEL986 Crossbar");
    crossbar.filters.push_back(
        {{KSCATEGORY_CROSSBAR},
         kCrossbarName,
         "global",
         ks::frontFilterCreator<ks::AnalogCrossbarFilter>(std::wstring(kCrossbarName))});
    DeviceSpec tuner = streamDevice(c, "OMTVTUNE.VEN_12AB.KEL986", "KEL986 Tuner");
    tuner.filters.push_back({{KSCATEGORY_TVTUNER},
                             kTunerName,
                             "global",
                             ks::frontFilterCreator<ks::AnalogTunerFilter>(std::wstring(kTunerName), true)});
    std::vector<DeviceSpec> all = {video, crossbar, tuner};
    // audio=none: a card without its audio function; audio=8811: the later bridge's.
    const std::string audio = c.value("audio", "8801");
    if (audio != "none") {
        DeviceSpec a = pciFunction(c, audio == "8811" ? "8811" : "8801", 1, "KEL986 Audio");
        a.filters.push_back({{KSCATEGORY_CAPTURE}, kAudioName, "audio", makeFilter<CardAudio>});
        all.push_back(a);
    }
    if (c.value("tunerdevice", "1") == "0") all.erase(all.begin() + 2);
    return all;
}

}  // namespace kivo::boards

// The filter wrapper of the USB 28xx boxes.
#include "EmpiaFilter.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "BoardFilterSearch.h"
#include "BusDevs.h"
#include "DsTvAudio.h"
#include "Emi2c.h"
#include "IChannelProp.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ITunerDataBase.h"
#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "RegData.h"
#include "TunerCom.h"
#include "VideoProcAmp.h"
#include "win/clock.h"
#include "win/msgbox.h"

namespace {

// Opens the box's capture, crossbar, tuner and audio filters, reaches its chips through an Emi2c
// bus and keeps the settings in step with its EEPROM. The constructor finds the filters first,
// because the bus needs the name, sound source and driver kind learned there, and then identifies
// the bridge and probes for an IR chip. initI2cDevices creates the decoder object that the
// picture, sync and lock methods use. EEPROM commands compare or program the image and then report
// what the board holds. Factory test mode relaxes several of the checks.
constexpr int kDecoderAddress = 92;
// The ids are tried in this order, and the first one that yields a complete filter set ends the
// search.
constexpr const char* kUsbIds[] = {
    "USB\\VID_EB1A&PID_2821&MI_00", "USB\\VID_04bb&PID_0515&MI_00", "USB\\VID_04bb&PID_0512&MI_00",
    "USB\\VID_0411&PID_0064&MI_00", "USB\\VID_EB1A&PID_2861&MI_00",
};
constexpr UINT kSettingsMismatchStyle = MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND;
constexpr UINT kBoardMessageStyle = MB_ICONWARNING | MB_SYSTEMMODAL | MB_TOPMOST | MB_SETFOREGROUND;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// In this mode openDevices succeeds without audio, findDevices without a tuner, and
// detectBoardChips warns instead of changing settings.
bool factoryTest() {
    return tunerCom_getGlobalParameter(GLOBAL_PARAM_HOST_APP) == 7;
}

IHardwareProp* hardware(IKivoProp* p) {
    return p ? p->getHardwareProp() : nullptr;
}

// A missing store, setting or value all give an empty text, so callers need no null checks.
std::string hardwareString(IKivoProp* p, int id) {
    IHardwareProp* hw = hardware(p);
    IStringSetting* s = hw ? hw->getStringSetting(id) : nullptr;
    const char* v = s ? s->getValue() : nullptr;
    return v ? v : "";
}

void setHardwareParam(IKivoProp* p, int id, int value) {
    if (IHardwareProp* hw = hardware(p)) hw->setParam(id, value);
}

int hardwareParam(IKivoProp* p, int id) {
    IHardwareProp* hw = hardware(p);
    return hw ? hw->getParam(id) : 0;
}

struct TunerModal {
    int manufacturer = 0, tunerId = 0, cable = 0, air = 0;
};

TunerModal tunerModal() {
    TunerModal m;
    if (ITunerSysManager* t = tunerCom_getTunerSysManager())
        t->getTunerModal(&m.manufacturer, &m.tunerId, &m.cable, &m.air);
    return m;
}

int tunerSource() {
    ITunerSysManager* t = tunerCom_getTunerSysManager();
    return t ? t->getTunerSource() : 0;
}

IVideoInterface* decoder() {
    return busDevs_getVideoDevice();
}

struct ModelData {
    int vendorId, productId;
    const char* manufacturer;
    const char* product;
};

ModelData modelData(int modelCode, int chipModel) {
    switch (modelCode) {
        case 0xAA59:
            return {0x04BB, 0x0515, "Penrith", "RX-QTL/WN"};
        case 0xAA56:
            return {0x04BB, 0x0512, "Penrith", "RX-HPLK4/USB2"};
        case 0xAA58:
            return {0x0411, 0x0064, "Marlow", "USB-2821 Video"};
        case 0xAA57:
            // Only this model code depends on the detected bridge: 2860 selects product 0x2861,
            // any other bridge 0x2821.
            return chipModel == 2860 ? ModelData{0xEB1A, 0x2861, "", "USB 2861 Video"}
                                     : ModelData{0xEB1A, 0x2821, "", "USB 2821 Video"};
        default:
            return {0, 0, "", ""};
    }
}

}  // namespace

// The registry name is read before openDevices, which may use it to pick the sound device. The bus
// is made only when a capture filter was found. The chip query dereferences emi2c(), so it relies
// on checkDeviceStatus returning false when there is no bus.
EmpiaFilter::EmpiaFilter(IKivoProp* property) : SrcFilter_Base(property) {
    readAudioNameOverride();
    filtersFound_ = openDevices();
    if (capture_)
        bus_ = std::make_unique<Emi2c>(deviceName_, capture_.get(), soundFromBox_, bdaDriver_);
    else
        hardwareError_ = 1;
    int code = 0;
    if (!checkDeviceStatus(&code)) return;
    // Without the helper the model stays the default one.
    switch (emi2c()->hasHelper() ? emi2c()->getCustomProp(EMPIA_PROP_CHIP_ID) : -1) {
        // getCustomProp also returns 0 when the helper is missing; replacing that case with -1
        // keeps such a box from being taken for a 2800.
        case 0:
            chipModel_ = 2800;
            break;
        case 19:
            chipModel_ = 2830;
            break;
        case 20:
            chipModel_ = 2840;
            break;
        case 34:
            chipModel_ = 2860;
            break;
        default:
            chipModel_ = 2820;
            break;
    }
    if (property_) {
        if (ISetting* speed = property_->getUsbSpeedSetting()) speed->setValue(20);
        property_->setVersionInfo(1, getDriverVersion(), getFirmwareVersion());
    }
    irPresent_ = probeIrChip() ? 1 : 0;
}

EmpiaFilter::~EmpiaFilter() = default;

Emi2c* EmpiaFilter::emi2c() const {
    // The cast is valid because the constructor stores an Emi2c in bus_; a null bus stays null.
    return static_cast<Emi2c*>(bus_.get());
}

void EmpiaFilter::readAudioNameOverride() {
    HKLM_RegDataRW key("SOFTWARE\\USB2800Audio", 1);
    if (!key.isOpened()) return;
    char name[128] = {};
    key.readString("DeviceName", name, sizeof name);
    // An empty or unreadable value leaves the default name in place.
    if (name[0]) defaultAudioName_ = name;
}

unsigned char EmpiaFilter::openDevices() {
    bool found = false;
    for (const char* id : kUsbIds)
        if ((found = findDevices(id))) break;
    if (!found) return 0;
    std::string name;
    audioCapture_.reset();
    bool audio = false;
    if (resolveAudioDeviceName(&name) == 1) {
        // This flag later reaches Emi2c, where it selects the audio property, so it must be
        // settled before the bus is built.
        soundFromBox_ = 1;
        // The configured name is tried first, then two generic names, then the board's own name;
        // the first that opens wins.
        for (const std::string& n :
             {name, std::string("USB Audio Device"), std::string("USB EMP Audio Device"), boardName_})
            if (!n.empty() && (audio = findAudioFilter(n))) break;
    } else {
        soundFromBox_ = 0;
        audio = findAudioFilter(name);
    }
    if (factoryTest()) return 1;
    return audio ? 1 : 0;
}

bool EmpiaFilter::findDevices(const std::string& hardwareId) {
    // Filters from an earlier id are released first, so a set never mixes devices of two attempts.
    crossbar_.reset();
    tuner_.reset();
    tvAudio_.reset();
    capture_.reset();
    BoardDeviceList boxes;
    if (upper(hardwareId).find("USB") != std::string::npos) boxes.append(hardwareId);
    // The second lookup runs only when the first added nothing to the list.
    if (boxes.count() == 0) boxes.appendImageDevices(hardwareId);
    if (boxes.count() == 0) return false;
    // Without a store no device is chosen, and the empty text takes the first of each kind.
    const std::string path = property_ ? boxes.select(property_) : std::string();
    std::string friendly, devicePath;
    if (createFilterByDevicePathGetName(KSCATEGORY_CAPTURE, path, capture_, &friendly, &devicePath)) {
        deviceName_ = friendly;
        // The path is converted to upper case before the search, so the GUID constant has to be
        // upper case as well.
        if (upper(devicePath).find(EMPIA_BDA_INTERFACE_GUID) != std::string::npos) bdaDriver_ = 1;
    }
    createCrossbarFilterPtr(crossbar_, path);
    createTvTunerFilterPtr(tuner_, path);
    createTvAudioFilterPtr(tvAudio_, path);
    // Capture, crossbar and TV audio are required in every mode; the tuner may be absent only in
    // the factory test.
    return capture_ && crossbar_ && tvAudio_ && (tuner_ || factoryTest());
}

bool EmpiaFilter::findAudioFilter(const std::string& name) {
    return createFilterByFriendlyName(CLSID_AudioInputDeviceCategory, name, audioCapture_);
}

// Decides whether the sound comes from the box itself and which device name to open. A setting
// equal to the OEM product name is replaced by the default audio name, in the store as well, and
// counts as the box. The default name counts as the box unchanged. Any other name counts only if
// it is one of three known texts. The verdict is also published to the settings.
unsigned char EmpiaFilter::resolveAudioDeviceName(std::string* name) {
    *name = hardwareString(property_, HWPARAM_SOUND_CAPTURE_DEVICE);
    const std::string product = hardwareString(property_, HWPARAM_OEM_PRODUCT_NAME);
    unsigned char result = 0;
    if (sameNoCase(product, *name)) {
        IHardwareProp* hw = hardware(property_);
        if (IStringSetting* s = hw ? hw->getStringSetting(HWPARAM_SOUND_CAPTURE_DEVICE) : nullptr)
            s->setValue(defaultAudioName_.c_str());
        *name = defaultAudioName_;
        result = 1;
    } else if (sameNoCase(defaultAudioName_, *name)) {
        result = 1;
    } else {
        const std::string u = upper(*name);
        // The name was converted to upper case above, so texts added here must be upper case to
        // match.
        result = (u == "USB 2861 VIDEO" || u == "RX-QTL/WN" || u == "USB OR PCI") ? 1 : 0;
    }
    setHardwareParam(property_, HWPARAM_PCI_USB_AUDIO, result);
    return result;
}

bool EmpiaFilter::probeIrChip() {
    if (!bus_) return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt) Sleep(30);
        int v = 0;
        // A successful read alone proves the chip is there; its value is ignored. Four attempts
        // with 30 ms between them take about 90 ms when nothing answers.
        if (bus_->readRegister(KIVO_IR_IC_ADDRESS, 32, 0, &v)) return true;
    }
    return false;
}

const char* EmpiaFilter::getDriverVersion() {
    switch (chipModel_) {
        case 2800:
            return "2800";
        case 2820:
            return "2820";
        case 2830:
            return "2830";
        case 2860:
            return "2860";
        default:
            return "Error";
    }
}

int EmpiaFilter::getIrCode() {
    if (!irPresent_ || !bus_) return 0;
    int v = 0;
    if (!bus_->readRegister(KIVO_IR_IC_ADDRESS, 32, 0, &v)) return 0;
    // Only the low byte is the code: a value of 0x1234 gives 0x34. A result of 0 also covers a
    // missing receiver and a failed read.
    return v & 0xFF;
}

bool EmpiaFilter::setTvAudioMode(int mtsFlags, int) {
    DsTvAudio(tvAudio_.get()).setTvAudioMode(static_cast<short>(mtsFlags));
    return true;
}

// Reads the EEPROM and reconciles it with the settings. In the factory test the settings are the
// reference, so a difference only raises a message. Otherwise the board is the reference, and its
// sound chip and tuner overwrite the settings.
int EmpiaFilter::detectBoardChips() {
    if (!bus_) return 0;
    const EmpiaEeprom::Parsed p = EmpiaEeprom::parseImage(bus_.get());
    mtsChipCode_ = p.mtsChipCode;
    eepromTunerId_ = p.tunerId;
    TunerModal m = tunerModal();
    if (factoryTest()) {
        int type = 0;
        if (ITunerDataBase* db = rfdial_getTunerDataBase())
            if (ITunerDevice* dev = db->getTunerDevice(m.tunerId)) type = dev->getTunerType();
        const int mtsParam = hardwareParam(property_, HWPARAM_RDX263_MTS);
        const bool mtsOnBoard = mtsChipCode_ == 136 || mtsChipCode_ == 182;
        // Three things count as a mismatch: a configured tuner type other than the two accepted
        // ones, a sound chip on the board but none in the settings, or code 0 on the board with
        // one in the settings.
        const bool mismatch = (type != 0x10 && type != 0x4000000) || (mtsOnBoard && mtsParam == 0) ||
                              (mtsChipCode_ == 0 && mtsParam != 0);
        if (mismatch)
            MessageBoxA(nullptr, "Your Eprom data not match AP Setting. (Tuner or mts)", "Error Eprom Data",
                        kSettingsMismatchStyle);
        return 1;
    }
    setHardwareParam(property_, HWPARAM_RDX263_MTS,
                     (mtsChipCode_ == 136 || mtsChipCode_ == 182) ? mtsChipCode_ : 0);
    // An unprogrammed code reads as 0, which names no tuner: the settings keep theirs.
    if (eepromTunerId_ != m.tunerId && eepromTunerId_ != -1 && eepromTunerId_ != 0) {
        // Only the tuner id is replaced; the cable and air systems are passed back as they were
        // read.
        if (ITunerSysManager* t = tunerCom_getTunerSysManager())
            t->setTunerModal(eepromTunerId_, m.cable, m.air);
        // The address is derived from the tuner id in the settings, so it is recomputed after that
        // id has changed.
        detectTunerAddress();
    }
    return 1;
}

void EmpiaFilter::applyVideoSyncMode(int source) {
    int type = 150;
    // Only sources from AV1 to 5449 have a type of their own; the others, and a missing video
    // store, use 150.
    if (source >= VIDEO_SOURCE_AV1 && source <= 5449)
        if (IVideoProp* v = tunerCom_getVideoProp())
            if (ISettingData* s = v->getSourceTypeSetting(source)) type = s->getSelectedKey();
    if (IVideoInterface* d = decoder()) d->setSyncMode(type);
}

void EmpiaFilter::selectVideoSource(int) {
    if (!bus_) return;
    // The decoder's revision register decides the sense of the chroma bit.
    int v = 0;
    // The value is kept because the register is overwritten with 0 on the next line, before the
    // value is tested.
    bus_->readByte(kDecoderAddress, 0x28, &v);
    bus_->writeByte(kDecoderAddress, 0x28, 0);
    Sleep(200);
    if (v <= 12) {
        int reg = 0;
        bus_->readByte(kDecoderAddress, 0x0D, &reg);
        // An odd value sets bit 7 and an even one clears it, leaving the other bits alone: with 3,
        // a register of 0x07 becomes 0x87. Values above 12 leave the register untouched.
        reg = (v & 1) ? (reg | 0x80) : (reg & ~0x80);
        bus_->writeByte(kDecoderAddress, 0x0D, reg);
    }
}

void EmpiaFilter::refreshVideoDecoder() {
    if (IVideoInterface* d = decoder()) d->refreshLumaMode();
}

void EmpiaFilter::fillRequest(EepromRequest* request) {
    const EmpiaEeprom::Parsed p = EmpiaEeprom::parseImage(bus_.get());
    request->vendorId = p.vendorId;
    request->productId = p.productId;
    request->tunerType = p.tunerId;
    // The field holds two names, at offsets 0 and 128. Clearing it and copying at most 127 bytes
    // each keeps both zero-terminated.
    std::memset(request->deviceName, 0, sizeof request->deviceName);
    std::memcpy(request->deviceName, p.firstName.data(), std::min<size_t>(p.firstName.size(), 127));
    std::memcpy(request->deviceName + 128, p.secondName.data(), std::min<size_t>(p.secondName.size(), 127));
    request->mtsChipCode = p.mtsChipCode;
    // openDevices uses this name as its last candidate for the sound device.
    boardName_ = p.firstName;
}

// Runs a write or a check and then, for any operation code, refills the request from the board.
// The answer therefore shows what is stored there, not what was asked for. The return value is 1
// for every non-null request; the outcome of the operation is in the request's own fields.
int EmpiaFilter::eepromCommand(EepromRequest* request) {
    if (!request) return 0;
    const ModelData model = modelData(request->modelCode, chipModel_);
    const TunerModal m = tunerModal();
    // The image holds a single TV system, so the active tuner source decides whether it is the air
    // or the cable one.
    const int tvSystem = tunerSource() == 1 ? m.air : m.cable;
    const int mtsParam = hardwareParam(property_, HWPARAM_RDX263_MTS);
    // The setting is reduced to the codes buildImage distinguishes: 182 stays, any other nonzero
    // value becomes 136, and 0 means no sound chip.
    const int mts = mtsParam == 182 ? 182 : mtsParam != 0 ? 136 : 0;
    switch (request->operation) {
        case EEPROM_OP_WRITE: {
            const bool verified =
                EmpiaEeprom::program(bus_.get(), chipModel_, model.vendorId, model.productId,
                                     model.manufacturer, model.product, m.tunerId, tvSystem, mts);
            // A write whose read-back differs is a failed write.
            request->result = verified ? 0x5678 : 0x1234;
            // Rereading at once brings the sound-chip and tuner settings in line with what the
            // board now holds.
            detectBoardChips();
            break;
        }
        case EEPROM_OP_CHECK: {
            // Product 0x0515 is compared with one fixed configuration whatever the settings say:
            // code 28 resolves to tuner 12363, the TV system is 0xC122 and there is no sound chip.
            EmpiaEeprom::Image expected =
                model.productId == 0x0515
                    ? EmpiaEeprom::buildImage(chipModel_, 0x04BB, 0x0515, model.manufacturer, model.product,
                                              EmpiaEeprom::codeToTunerType(28), 0xC122, 0)
                    : EmpiaEeprom::buildImage(chipModel_, model.vendorId, model.productId, model.manufacturer,
                                              model.product, m.tunerId, tvSystem, mts);
            EmpiaEeprom::Image board{};
            const bool read = EmpiaEeprom::readImage(bus_.get(), board.data(), EmpiaEeprom::kSize);
            // All 256 bytes must agree, and a partly failed read never counts as a match.
            const bool match = read && board == expected;
            request->firmwareMismatch = match ? 0 : 1;
            if (request->showMessage == 1) {
                if (match)
                    MessageBoxA(nullptr, "Eprom Firmware OK", "Firmware OK", kBoardMessageStyle);
                else
                    MessageBoxA(nullptr, "Eprom Firmware Error", "DownLoad again", kBoardMessageStyle);
            }
            break;
        }
        default:
            break;
    }
    fillRequest(request);
    return 1;
}

void EmpiaFilter::setVideoSignalType(int signalType) {
    if (IVideoInterface* d = decoder()) d->setSyncMode(signalType);
}

void EmpiaFilter::setDecoderBrightness(int percent) {
    if (IVideoInterface* d = decoder()) d->setBrightness(percent);
}

void EmpiaFilter::setAdjustColor(int on) {
    if (IVideoInterface* d = decoder()) d->setWhitePeakControl(on);
}

void EmpiaFilter::setupVideoDecoder() {
    // The decoder is created in the device bag, so the bag has to exist first; initI2cDevices
    // takes care of that order.
    if (IDeviceI2cBag* bag = busDevs_getI2cDeviceBag()) bag->createVideoDecoder(DECODER_TVP5150, 5, 0, 0);
    if (IHardwareProp* hw = hardware(property_))
        if (ISettingData* s = hw->getVideoDecoderChipSetting()) s->selectKey(DECODER_TVP5150);
}

void EmpiaFilter::close() {
    busDevs_closeI2cDeviceBag();
}

void EmpiaFilter::setGamma(int level) {
    if (IVideoInterface* d = decoder()) d->setGamma(level);
}

int EmpiaFilter::detectVideoSignal(int source, int* is625Lines, int* locked, int* videoStandard) {
    IVideoInterface* d = decoder();
    // External inputs are measured by the decoder itself; TV, or a box without a decoder object,
    // takes this path.
    if (source == VIDEO_SOURCE_TV || !d) {
        // The country's format, with the lock the decoder (or the capture filter) sees.
        countryFormat(is625Lines, videoStandard);
        if (locked) *locked = checkVideoLock() ? 1 : 0;
        return 1;
    }
    return d->detectVideoSignal(is625Lines, locked, videoStandard) ? 1 : 0;
}

bool EmpiaFilter::checkVideoLock() {
    // The decoder's answer is final when there is one; the capture filter is asked only in its
    // absence.
    if (IVideoInterface* d = decoder()) return d->waitHorizontalLock();
    return isVideoLocked(capture_);
}

void EmpiaFilter::refreshDecoderSync() {
    if (IVideoInterface* d = decoder())
        d->refreshSyncMode(property_ ? property_->getHardwareId() : 0,
                           property_ ? property_->getDriverVersion() : 0);
}

void EmpiaFilter::initI2cDevices() {
    if (!bus_) return;
    busDevs_createI2cDeviceBag(bus_.get());
    setupVideoDecoder();
    writeDecoderRegisterRetry(7, 0x20);
    writeDecoderRegisterRetry(8, 0x08);
}

// Repeats a write until the decoder accepts it, up to 101 times with 5 ms pauses, then gives up
// after about half a second without reporting it. The caller must have checked bus_.
void EmpiaFilter::writeDecoderRegisterRetry(int reg, int value) {
    for (int n = 0; n < 101; ++n) {
        if (bus_->writeByte(kDecoderAddress, reg, value)) return;
        Sleep(5);
    }
}

int EmpiaFilter::detectTunerAddress() {
    bool fm = false;
    if (tuner_) {
        kivo::com::ComPtr<IAMTVTuner> t;
        if (SUCCEEDED(tuner_->QueryInterface(IID_IAMTVTuner, reinterpret_cast<void**>(t.getAddressOf())))) {
            LONG modes = 0;
            // If the interface or the query fails, fm stays false and the tuner is treated as
            // having no radio.
            if (SUCCEEDED(t->GetAvailableModes(&modes))) fm = (modes & AMTUNER_MODE_FM_RADIO) != 0;
        }
    }
    const int id = tunerModal().tunerId;
    int address = 99;
    // Tuners 48 and 49 use 96 regardless of FM. The three other ids use 97 only with FM, so 12363
    // without it ends at 99, like any unlisted tuner.
    if (id == 48 || id == 49)
        address = 96;
    else if ((id == 12363 || id == 12365 || id == 2136) && fm)
        address = 97;
    tunerAddress_ = address;
    setHardwareParam(property_, HWPARAM_TUNER_TYPE, address);
    return address;
}

void EmpiaFilter::setTvChannel(int channel) {
    IChannelProp* c = tunerCom_getChannelProp(-1);
    if (c) tuneTunerFrequency(c->getTunedFreq(channel), 1);
}

void EmpiaFilter::setFineTune(int steps) {
    IChannelProp* c = tunerCom_getChannelProp(-1);
    if (!c) return;
    const int channel = c->getCurrentChannel();
    // The offset is stored before the frequency is requested, because the tuning call receives
    // only that frequency.
    c->setFreqOffset(channel, steps);
    tuneTunerFrequency(c->getTunedFreq(channel), 0);
}

int EmpiaFilter::pollHardwareButton(int) {
    Emi2c* e = emi2c();
    if (!e || !e->hasHelper()) return 0;
    const int v = e->getReg(EMPIA_REG_BUTTON);
    if (!(v & EMPIA_BUTTON_LATCH)) return 0;
    // Clearing the latch keeps one press from being reported again at the next poll. The other
    // bits are written back unchanged: 0x2F becomes 0x0F.
    e->setReg(EMPIA_REG_BUTTON, v & ~EMPIA_BUTTON_LATCH);
    return 1;
}

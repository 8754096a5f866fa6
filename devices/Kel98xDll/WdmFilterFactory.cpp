// The CX2388x card's filter search.
#include "WdmFilterFactory.h"

#include <strings.h>

#include <vector>

#include "Gendevice.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "TunerCom.h"
#include "dshow/uuids.h"

namespace {

constexpr const char* kCaptureId = "PCI\\VEN_14F1&DEV_8800";
constexpr const char* kCrossbarId = "OMTVXBAR.VEN_12AB.KEL986";
constexpr const char* kTunerId = "OMTVTUNE.VEN_12AB.KEL986";
constexpr const char* kAudioId = "PCI\\VEN_14F1&DEV_8801";
constexpr const char* kAudioIdLater = "PCI\\VEN_14F1&DEV_8811";

// The device listing of one hardware id.
struct DeviceList {
    std::vector<char> entries = std::vector<char>(DEVICE_ENTRY_COUNT * DEVICE_ENTRY_SIZE, 0);
    int count = 0;

    explicit DeviceList(const char* hardwareId) {
        count = listMediaDevices(hardwareId, entries.data(), DEVICE_ENTRY_COUNT);
    }
    // The instance half of an entry; empty for -1 or an index past the list.
    std::string pathAt(int index) const {
        if (index < 0 || index >= count) return {};
        return std::string(entries.data() + static_cast<size_t>(index) * DEVICE_ENTRY_SIZE);
    }
};

bool factoryTestHost() {
    return tunerCom_getGlobalParameter(GLOBAL_PARAM_HOST_APP) == HOST_APP_FACTORY_TEST;
}

}  // namespace

bool WdmFilterFactory::getSoundCaptureName(std::string* name) {
    IHardwareProp* hw = property_ ? property_->getHardwareProp() : nullptr;
    if (!hw) return true;
    IStringSetting* device = hw->getStringSetting(HWPARAM_SOUND_CAPTURE_DEVICE);
    IStringSetting* oem = hw->getStringSetting(HWPARAM_OEM_PRODUCT_NAME);
    std::string text = device && device->getValue() ? device->getValue() : "";
    if (oem && oem->getValue() && strcasecmp(oem->getValue(), text.c_str()) == 0) text = oem->getValue();
    if (name) *name = text;
    return hw->getParam(HWPARAM_PCI_USB_AUDIO) != 0;
}

bool WdmFilterFactory::createFilters(IBaseFilter** crossbar, IBaseFilter** tuner, IBaseFilter** tvAudio,
                                     IBaseFilter** capture, IBaseFilter**, IBaseFilter** boardAudio,
                                     IBaseFilter** soundAudio, int) {
    if (!property_) return false;
    const bool factoryTest = factoryTestHost();
    const DeviceList cards(kCaptureId);
    if (cards.count <= 0) return false;
    property_->setDeviceList(cards.entries.data(), cards.count);
    const int index = property_->getDeviceList(nullptr, nullptr);
    const std::string path = cards.pathAt(index);
    createFilterByDevicePath(CLSID_VideoInputDeviceCategory, path, capture);
    createTvAudioFilter(tvAudio, path);

    // Every further list is taken at the index chosen among the capture devices.
    const DeviceList crossbars(kCrossbarId);
    if (crossbars.count <= 0 && !factoryTest) return false;
    if (crossbars.count > 0) createCrossbarFilter(crossbar, crossbars.pathAt(index));
    const DeviceList tuners(kTunerId);
    if (tuners.count <= 0 && !factoryTest) return false;
    if (tuners.count > 0) createTvTunerFilter(tuner, tuners.pathAt(index));

    DeviceList audio(kAudioId);
    if (audio.count <= 0) audio = DeviceList(kAudioIdLater);
    if (audio.count <= 0 && !factoryTest) return false;
    if (index != -1 && audio.count > 0)
        createFilterByDevicePath(KSCATEGORY_CAPTURE, audio.pathAt(index), boardAudio);

    std::string soundName;
    const bool cardAudio = getSoundCaptureName(&soundName);
    if (!cardAudio) createFilterByFriendlyNameRaw(CLSID_AudioInputDeviceCategory, soundName, soundAudio);

    const bool found = capture && *capture;
    if (factoryTest) return found;
    auto has = [](IBaseFilter** f) { return f && *f; };
    return found && has(crossbar) && has(tuner) && has(tvAudio) &&
           (cardAudio ? has(boardAudio) : has(soundAudio));
}

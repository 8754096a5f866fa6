// The generic analog card (kind "analog"): tuner, crossbar, TV audio and capture filters of the
// standard kinds, tied by the board's mediums, with raw capture and preview pictures and PCM.
#include "Devices.h"
#include "boards/Encoding.h"
#include "drivers/Drivers.h"
#include "ks/Analog.h"
#include "ks/AnalogFront.h"
#include "ks/CaptureStreamer.h"

namespace kivo::boards {

namespace {

// Raw pins only: the encoder renders pictures and tones at the board's settings, and encodes nothing.
class AnalogCapture final : public ks::RawCaptureFilter {
  public:
    explicit AnalogCapture(std::shared_ptr<Board> b) : RawCaptureFilter(b, kAnalogCaptureName, false) {
        ks::addAnalogCaptureInputs(this, *b,
                                   [this](std::unique_ptr<dshow::BasePin> p) { addPin(std::move(p)); });
        std::vector<CMediaType> video;
        for (const GUID* sub : {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY})
            for (auto [w, h] :
                 {std::pair{720, 480}, std::pair{640, 480}, std::pair{352, 240}, std::pair{320, 240}})
                video.push_back(ks::rawVideoType(*sub, w, h, 30000, 1001));
        addVideoPins(video, true);
        addAudioPin();
    }
};

}  // namespace

std::vector<DeviceSpec> devicesAnalog(const std::shared_ptr<Board>& board) {
    DeviceSpec d;
    const BoardConfig& c = board->config();
    std::string ids = "PCI\\VEN_4B56&DEV_0A01&SUBSYS_" + hexDigits4(static_cast<unsigned>(c.sub)) + "4B56";
    setPciSlotNode(d.node, c, ids, "4&2B8E0A1&0", {"PCI\\VEN_4B56&DEV_0A01"});
    d.node.classGuid = GUID_DEVCLASS_MEDIA;
    d.node.description = "Kivo Analog TV Card";
    d.node.manufacturer = "Kivo";
    d.node.service = "kivoanalog";
    d.filters.push_back(
        {{KSCATEGORY_TVTUNER},
         kAnalogTunerName,
         "tuner",
         ks::frontFilterCreator<ks::AnalogTunerFilter>(std::wstring(kAnalogTunerName), true)});
    d.filters.push_back(
        {{KSCATEGORY_CROSSBAR},
         kAnalogCrossbarName,
         "crossbar",
         ks::frontFilterCreator<ks::AnalogCrossbarFilter>(std::wstring(kAnalogCrossbarName))});
    d.filters.push_back({{KSCATEGORY_TVAUDIO},
                         kAnalogTvAudioName,
                         "tvaudio",
                         ks::frontFilterCreator<ks::AnalogTvAudioFilter>(std::wstring(kAnalogTvAudioName))});
    d.filters.push_back({{CLSID_VideoInputDeviceCategory, KSCATEGORY_CAPTURE},
                         kAnalogCaptureName,
                         "capture",
                         makeFilter<AnalogCapture>});
    return {d};
}

}  // namespace kivo::boards

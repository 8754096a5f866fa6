// The USB MPEG encoder box (kind 800): its capture filter with the encoded, video, preview and audio
// outputs, and its multiplexer device.
#include "Devices.h"
#include "boards/Encoding.h"
#include "conexant/IvacPropertySets.h"
#include "drivers/Drivers.h"
#include "ks/CaptureStreamer.h"
#include "win/strings.h"

namespace kivo::boards {

namespace {

using ks::StreamPin;

class Capture800 final : public ks::CaptureFilter {
  public:
    explicit Capture800(std::shared_ptr<Board> board)
        : CaptureFilter(CLSID_Proxy, board, kCapture800Name), driver_(*this) {
        const EncoderSettings s = boardEncoderSettings(*board);
        CMediaType ps;
        ps.InitMediaType();
        ps.SetType(&MEDIATYPE_Stream);
        ps.SetSubtype(s.container == EncoderContainer::Transport ? &MEDIASUBTYPE_MPEG2_TRANSPORT
                                                                 : &MEDIASUBTYPE_MPEG2_PROGRAM);
        CMediaType es;
        es.InitMediaType();
        es.SetType(&MEDIATYPE_Video);
        es.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
        ks::KsPinInfo capture{PIN_CATEGORY_CAPTURE, {}};
        ks::KsPinInfo preview{PIN_CATEGORY_PREVIEW, {}};
        ks::CapturePins pins;
        pins.stream = new StreamPin(this, L"Mpeg Out", {ps}, capture, 65536, 16);
        pins.video = new StreamPin(this, L"Mpeg2 Video", {es}, capture, 262144, 8);
        pins.frames = {new StreamPin(
            this, L"Preview Video",
            {ks::rawVideoType(MEDIASUBTYPE_YUY2, s.width, s.height, s.fpsNum, s.fpsDen)}, preview, 0, 4)};
        pins.audio = new StreamPin(this, L"Audio Out", {ks::pcmType(s.audioRate, s.audioChannels)}, capture,
                                   s.audioRate * s.audioChannels * 2 / 10, 8);
        for (StreamPin* p : {pins.stream, pins.video, pins.frames[0], pins.audio})
            addPin(std::unique_ptr<dshow::BasePin>(p));
        streamer_.setPins(pins);
    }

  protected:
    // The driver reads its settings when streaming starts.
    EncoderSettings streamSettings() override { return boardEncoderSettings(*board()); }

  private:
    // The encoder driver's property sets; its settings become the board's encoder settings.
    conexant::IvacDriver driver_;
};

// The box's multiplexer device: found by the multiplexer category, streams nothing itself.
class Multiplexer800 final : public ks::KsFilter {
  public:
    explicit Multiplexer800(std::shared_ptr<Board> board)
        : KsFilter(CLSID_Proxy, board, kMultiplexer800Name) {}
};

}  // namespace

std::vector<DeviceSpec> devices800(const std::shared_ptr<Board>& board) {
    DeviceSpec d;
    d.node.instanceId = "USB\\VID_1164&PID_0800\\" + board->config().serial;
    d.node.classGuid = GUID_DEVCLASS_MEDIA;
    d.node.hardwareIds = {"USB\\VID_1164&PID_0800&REV_0100", "USB\\VID_1164&PID_0800"};
    d.node.description = win::toUtf8(kCapture800Name);
    d.node.manufacturer = "Encodex";
    d.node.service = "kivo800";
    d.node.location = "Port_#000" + std::to_string(board->position() + 1) + ".Hub_#0001";
    d.node.address = static_cast<DWORD>(board->position() + 1);
    d.filters.push_back({{CLSID_VideoInputDeviceCategory, KSCATEGORY_CAPTURE},
                         kCapture800Name,
                         "global",
                         makeFilter<Capture800>});
    d.filters.push_back(
        {{KSCATEGORY_MULTIPLEXER}, kMultiplexer800Name, "multiplexer", makeFilter<Multiplexer800>});
    return {d};
}

}  // namespace kivo::boards

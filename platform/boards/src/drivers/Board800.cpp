// The USB MPEG encoder box (kind 800): its capture filter with the encoded, video, preview and audio
// outputs, and its multiplexer device.
#include <mutex>

#include "Devices.h"
#include "boards/Encoding.h"
#include "drivers/Drivers.h"
#include "ks/StreamPin.h"
#include "win/strings.h"

namespace kivo::boards {

namespace {

using ks::StreamPin;

class Capture800 final : public ks::KsFilter {
  public:
    explicit Capture800(std::shared_ptr<Board> board)
        : KsFilter(CLSID_Proxy, board, kCapture800Name), settings_(boardEncoderSettings(*board)) {
        const EncoderSettings& s = settings_;
        CMediaType ps, ts;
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
        stream_ = new StreamPin(this, L"Mpeg Out", {ps}, capture, 65536, 16);
        video_ = new StreamPin(this, L"Mpeg2 Video", {es}, capture, 262144, 8);
        preview_ = new StreamPin(this, L"Preview Video",
                                 {ks::rawVideoType(MEDIASUBTYPE_YUY2, s.width, s.height, s.fpsNum, s.fpsDen)},
                                 preview, 0, 4);
        audio_ = new StreamPin(this, L"Audio Out", {ks::pcmType(s.audioRate, s.audioChannels)}, capture,
                               s.audioRate * s.audioChannels * 2 / 10, 8);
        addPin(std::unique_ptr<dshow::BasePin>(stream_));
        addPin(std::unique_ptr<dshow::BasePin>(video_));
        addPin(std::unique_ptr<dshow::BasePin>(preview_));
        addPin(std::unique_ptr<dshow::BasePin>(audio_));
    }

  protected:
    ~Capture800() override { encoder_.stop(); }

    HRESULT onRun(REFERENCE_TIME) override {
        // The driver reads its settings when streaming starts.
        settings_ = boardEncoderSettings(*board());
        for (StreamPin* p : {stream_, video_, preview_, audio_}) p->beginStreaming();
        EncoderOutputs out;
        if (stream_->isConnected())
            out.stream = [this](const uint8_t* d, size_t n) {
                if (!lost()) stream_->deliverData(d, n, -1, -1, false);
            };
        if (video_->isConnected())
            out.video = [this](const uint8_t* d, size_t n, int64_t pts, bool key) {
                if (!lost()) video_->deliverData(d, n, pts, pts + 1, key);
            };
        if (preview_->isConnected())
            out.frame = [this](const Picture& p, int64_t start) { deliverFrame(p, start); };
        if (audio_->isConnected())
            out.audio = [this](const int16_t* pcm, int frames, int64_t start) {
                if (lost()) return;
                int ch = settings_.audioChannels;
                REFERENCE_TIME stop = start + 10000000LL * frames / settings_.audioRate;
                audio_->deliverData(reinterpret_cast<const uint8_t*>(pcm),
                                    static_cast<size_t>(frames) * ch * 2, start, stop, true);
            };
        std::weak_ptr<Board> weak = board();
        if (!encoder_.start(
                settings_,
                [weak] {
                    auto b = weak.lock();
                    return b ? boardReception(*b) : Reception{};
                },
                std::move(out)))
            return E_FAIL;
        return S_OK;
    }
    HRESULT onPause() override {
        encoder_.stop();
        return S_OK;
    }
    HRESULT onStop() override {
        encoder_.stop();
        return S_OK;
    }

  private:
    void deliverFrame(const Picture& p, int64_t start) {
        if (lost()) return;
        int w = 0, h = 0;
        if (!ks::rawVideoSize(preview_->mediaType(), &w, &h)) return;
        int rows = h < 0 ? -h : h;
        frameBuffer_.resize(static_cast<size_t>(w) * rows * 2);
        if (!convertPictureToRaw(p, *preview_->mediaType().Subtype(), w, rows, frameBuffer_.data(),
                                 static_cast<long>(frameBuffer_.size())))
            return;
        REFERENCE_TIME stop = start + 10000000LL * settings_.fpsDen / settings_.fpsNum;
        preview_->deliverData(frameBuffer_.data(), frameBuffer_.size(), start, stop, true);
    }

    EncoderSettings settings_;
    HardwareEncoder encoder_;
    StreamPin* stream_;
    StreamPin* video_;
    StreamPin* preview_;
    StreamPin* audio_;
    std::vector<uint8_t> frameBuffer_;
};

// The box's multiplexer device: found by the multiplexer category, streams nothing itself.
class Multiplexer800 final : public ks::KsFilter {
  public:
    explicit Multiplexer800(std::shared_ptr<Board> board)
        : KsFilter(CLSID_Proxy, board, kMultiplexer800Name) {}
};

template <class F>
HRESULT make(const std::shared_ptr<Board>& board, REFIID riid, void** ppv) {
    com::ComPtr<F> f = com::makeObject<F>(board);
    if (!f) return E_OUTOFMEMORY;
    return f->QueryInterface(riid, ppv);
}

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
    d.filters.push_back(
        {{CLSID_VideoInputDeviceCategory, KSCATEGORY_CAPTURE}, kCapture800Name, "global", make<Capture800>});
    d.filters.push_back({{KSCATEGORY_MULTIPLEXER}, kMultiplexer800Name, "multiplexer", make<Multiplexer800>});
    return {d};
}

}  // namespace kivo::boards

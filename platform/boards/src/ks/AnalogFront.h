// The analog front of a board as standard WDM filters: TV tuner, TV audio and crossbar tied to the
// capture filter's analog inputs by the board's mediums, for every family whose driver offers them.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ks/Analog.h"
#include "ks/CaptureStreamer.h"

namespace kivo::boards::ks {

// The wires between a board's analog filters (medium ids).
enum AnalogWire : ULONG {
    kWireTunerVideo,
    kWireTunerAudio,
    kWireTvAudioOut,
    kWireDecoderVideo,
    kWireDecoderAudio
};

// A pin that carries no samples, on a wire of the board (or on none).
std::unique_ptr<dshow::BasePin> analogWirePin(dshow::BaseFilter* filter, const wchar_t* name,
                                              PIN_DIRECTION dir, const GUID& major, const Board& board,
                                              int wire, const GUID& category = GUID_NULL);

// IAMTVTuner with PROPSETID_TUNER (FM mode when `fm`).
class AnalogTunerFilter final : public KsFilter {
  public:
    AnalogTunerFilter(std::shared_ptr<Board> board, std::wstring name, bool fm);
};

// IAMTVAudio between the tuner's sound and the crossbar.
class AnalogTvAudioFilter final : public KsFilter {
  public:
    AnalogTvAudioFilter(std::shared_ptr<Board> board, std::wstring name);
};

// IAMCrossbar: tuner, composite and S-Video video in, tuner and line audio in, decoder outputs.
class AnalogCrossbarFilter final : public KsFilter {
  public:
    AnalogCrossbarFilter(std::shared_ptr<Board> board, std::wstring name);
};

// Raw YUY2 types of the sizes, each at the rate of its line count (288 or 576 lines 25 Hz, else
// 30000/1001).
std::vector<CMediaType> lineRateVideoTypes(std::initializer_list<std::pair<int, int>> sizes);

// A capture filter with raw pins: pictures on "Capture" (and "Preview") with the proc amp and video
// decoder, and PCM on a sound pin; each pin streams what the board receives.
class RawCaptureFilter : public CaptureFilter {
  public:
    // With `takeVideo`, streaming runs at the size and rate of the picture pin's format.
    RawCaptureFilter(std::shared_ptr<Board> board, std::wstring name, bool takeVideo);

  protected:
    // "Capture" and (with `preview`) "Preview" pins of `video`, then the proc amp and video decoder.
    template <class Pin = ConfigPin>
    void addVideoPins(const std::vector<CMediaType>& video, bool preview) {
        capture_ = new Pin(this, L"Capture", video, {PIN_CATEGORY_CAPTURE, {}}, 0, 4);
        addPin(std::unique_ptr<dshow::BasePin>(capture_));
        pins_.frames = {capture_};
        if (preview) {
            preview_ = new Pin(this, L"Preview", video, {PIN_CATEGORY_PREVIEW, {}}, 0, 4);
            addPin(std::unique_ptr<dshow::BasePin>(preview_));
            pins_.frames.push_back(preview_);
        }
        addComponent(makeVideoProcAmp(this));
        addComponent(makeAnalogVideoDecoder(this));
        streamer_.setPins(pins_);
    }
    // One more raw picture pin (an encoder link, a video port) streaming what the board receives.
    void addFramePin(ConfigPin* pin) {
        addPin(std::unique_ptr<dshow::BasePin>(pin));
        pins_.frames.push_back(pin);
        streamer_.setPins(pins_);
    }
    // The sound pin given, or "Audio Capture" of 48, 44.1 and 32 kHz stereo.
    void addAudioPin(ConfigPin* pin = nullptr);
    // The board's settings with the PCM format of the sound pin (and the picture pin's, see above).
    EncoderSettings streamSettings() override;

    ConfigPin* capture_ = nullptr;
    ConfigPin* preview_ = nullptr;
    ConfigPin* audio_ = nullptr;

  private:
    bool takeVideo_;
    CapturePins pins_;
};

// A board's sound device: PCM (48, 44.1 and 32 kHz stereo) of what the crossbar's audio output carries.
class BoardAudioCapture final : public RawCaptureFilter {
  public:
    BoardAudioCapture(std::shared_ptr<Board> board, std::wstring name);
};

// The capture filter's two analog inputs from the crossbar.
void addAnalogCaptureInputs(KsFilter* capture, const Board& board,
                            const std::function<void(std::unique_ptr<dshow::BasePin>)>& add);

// A FilterSpec creator for a front filter with its name (and FM flag for the tuner).
template <class F, class... Args>
auto frontFilterCreator(Args... args) {
    return [=](const std::shared_ptr<Board>& board, REFIID riid, void** ppv) -> HRESULT {
        com::ComPtr<F> f = com::makeObject<F>(board, args...);
        if (!f) return E_OUTOFMEMORY;
        return f->QueryInterface(riid, ppv);
    };
}

}  // namespace kivo::boards::ks

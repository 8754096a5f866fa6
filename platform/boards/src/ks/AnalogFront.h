// The analog front of a board as standard WDM filters: TV tuner, TV audio and crossbar tied to the
// capture filter's analog inputs by the board's mediums, for every family whose driver offers them.
#pragma once

#include <functional>
#include <memory>
#include <string>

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

// A board's sound device: PCM (48, 44.1 and 32 kHz stereo) of what the crossbar's audio output carries.
class BoardAudioCapture final : public CaptureFilter {
  public:
    BoardAudioCapture(std::shared_ptr<Board> board, std::wstring name);

  protected:
    EncoderSettings streamSettings() override;

  private:
    ConfigPin* audio_;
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

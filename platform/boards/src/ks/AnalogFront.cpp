// The standard analog front filters of the boards.
#include "ks/AnalogFront.h"

#include "drivers/Drivers.h"

namespace kivo::boards::ks {

// Pins with the same wire number on one board get the same medium, which marks them as joined: the
// tuner's video output and the crossbar's first input both use kWireTunerVideo. A negative wire,
// used for the composite, S-Video and line inputs, gives a pin without a medium.
std::unique_ptr<dshow::BasePin> analogWirePin(dshow::BaseFilter* f, const wchar_t* name, PIN_DIRECTION dir,
                                              const GUID& major, const Board& b, int wire,
                                              const GUID& category) {
    KsPinInfo info{category, {}};
    if (wire >= 0) info.mediums.push_back(boardMedium(b, static_cast<ULONG>(wire)));
    return std::make_unique<AnalogPin>(f, name, dir, major, std::move(info));
}

// The board pointer is copied to the base and not moved, because the body still reads *b for the
// wires.
AnalogTunerFilter::AnalogTunerFilter(std::shared_ptr<Board> b, std::wstring name, bool fm)
    : KsFilter(CLSID_Proxy, b, std::move(name)) {
    addPin(analogWirePin(this, L"Analog Video", PINDIR_OUTPUT, MEDIATYPE_AnalogVideo, *b, kWireTunerVideo));
    addPin(analogWirePin(this, L"Analog Audio", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio, *b, kWireTunerAudio));
    addComponent(makeTvTuner(this, fm));
}

// Sits between tuner and crossbar: sound comes in on kWireTunerAudio and leaves on
// kWireTvAudioOut, the wire of the crossbar's Audio Tuner In.
AnalogTvAudioFilter::AnalogTvAudioFilter(std::shared_ptr<Board> b, std::wstring name)
    : KsFilter(CLSID_Proxy, b, std::move(name)) {
    addPin(analogWirePin(this, L"Audio", PINDIR_INPUT, MEDIATYPE_AnalogAudio, *b, kWireTunerAudio));
    addPin(analogWirePin(this, L"Audio", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio, *b, kWireTvAudioOut));
    addComponent(makeTvAudio(this));
}

// The order must match kXbarIn and kXbarOut, since IAMCrossbar names pins by index: input 3 is
// Audio Tuner In.
AnalogCrossbarFilter::AnalogCrossbarFilter(std::shared_ptr<Board> b, std::wstring name)
    : KsFilter(CLSID_Proxy, b, std::move(name)) {
    // In the crossbar's own index order: inputs, then outputs.
    addPin(analogWirePin(this, L"Video Tuner In", PINDIR_INPUT, MEDIATYPE_AnalogVideo, *b, kWireTunerVideo));
    addPin(analogWirePin(this, L"Video Composite In", PINDIR_INPUT, MEDIATYPE_AnalogVideo, *b, -1));
    addPin(analogWirePin(this, L"Video SVideo In", PINDIR_INPUT, MEDIATYPE_AnalogVideo, *b, -1));
    addPin(analogWirePin(this, L"Audio Tuner In", PINDIR_INPUT, MEDIATYPE_AnalogAudio, *b, kWireTvAudioOut));
    addPin(analogWirePin(this, L"Audio Line In", PINDIR_INPUT, MEDIATYPE_AnalogAudio, *b, -1));
    addPin(analogWirePin(this, L"Video Decoder Out", PINDIR_OUTPUT, MEDIATYPE_AnalogVideo, *b,
                         kWireDecoderVideo));
    addPin(analogWirePin(this, L"Audio Decoder Out", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio, *b,
                         kWireDecoderAudio));
    addComponent(makeCrossbar(this));
}

// Makes the other ends of the crossbar's two outputs, by the same two wire numbers.
void addAnalogCaptureInputs(KsFilter* capture, const Board& b,
                            const std::function<void(std::unique_ptr<dshow::BasePin>)>& add) {
    add(analogWirePin(capture, L"Analog Video In", PINDIR_INPUT, MEDIATYPE_AnalogVideo, b, kWireDecoderVideo,
                      PIN_CATEGORY_ANALOGVIDEOIN));
    add(analogWirePin(capture, L"Analog Audio In", PINDIR_INPUT, MEDIATYPE_AnalogAudio, b,
                      kWireDecoderAudio));
}

// Heights that are multiples of 288, such as 288 and 576, get 25 frames a second; others, such as
// 480, get 30000/1001, about 29.97.
std::vector<CMediaType> lineRateVideoTypes(std::initializer_list<std::pair<int, int>> sizes) {
    std::vector<CMediaType> video;
    for (auto [w, h] : sizes)
        video.push_back(h % 288 == 0 ? rawVideoType(MEDIASUBTYPE_YUY2, w, h, 25, 1)
                                     : rawVideoType(MEDIASUBTYPE_YUY2, w, h, 30000, 1001));
    return video;
}

RawCaptureFilter::RawCaptureFilter(std::shared_ptr<Board> board, std::wstring name, bool takeVideo)
    : CaptureFilter(CLSID_Proxy, std::move(board), std::move(name)), takeVideo_(takeVideo) {}

// The filter takes ownership of `pin` through addPin; audio_ and pins_.audio are plain pointers to
// it. The streamer is told last, once pins_ holds the new pin. With no pin given, one is made
// whose first rate, 48000, applies until another format is set or connected.
void RawCaptureFilter::addAudioPin(ConfigPin* pin) {
    if (!pin) {
        std::vector<CMediaType> audio;
        for (int rate : {48000, 44100, 32000}) audio.push_back(pcmType(rate, 2));
        pin = new ConfigPin(this, L"Audio Capture", audio, {PIN_CATEGORY_CAPTURE, {}}, 19200, 8);
    }
    audio_ = pin;
    addPin(std::unique_ptr<dshow::BasePin>(audio_));
    pins_.audio = audio_;
    streamer_.setPins(pins_);
}

// Pin formats override the board's encoder settings, so they are applied after them. The preview's
// format is used only when there is a preview and the capture pin is not connected.
EncoderSettings RawCaptureFilter::streamSettings() {
    EncoderSettings s = boardEncoderSettings(*board());
    if (takeVideo_ && capture_)
        takeVideoFormat(
            capture_->isConnected() || !preview_ ? capture_->currentFormat() : preview_->currentFormat(), s);
    if (audio_) takeAudioFormat(audio_->currentFormat(), s);
    return s;
}

// Passing false keeps streamSettings from taking a video format from a pin.
BoardAudioCapture::BoardAudioCapture(std::shared_ptr<Board> board, std::wstring name)
    : RawCaptureFilter(board, std::move(name), false) {
    addPin(analogWirePin(this, L"Analog Audio In", PINDIR_INPUT, MEDIATYPE_AnalogAudio, *board,
                         kWireDecoderAudio));
    addAudioPin();
}

}  // namespace kivo::boards::ks

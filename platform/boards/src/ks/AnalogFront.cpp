// The standard analog front filters of the boards.
#include "ks/AnalogFront.h"

#include "drivers/Drivers.h"

namespace kivo::boards::ks {

std::unique_ptr<dshow::BasePin> analogWirePin(dshow::BaseFilter* f, const wchar_t* name, PIN_DIRECTION dir,
                                              const GUID& major, const Board& b, int wire,
                                              const GUID& category) {
    KsPinInfo info{category, {}};
    if (wire >= 0) info.mediums.push_back(boardMedium(b, static_cast<ULONG>(wire)));
    return std::make_unique<AnalogPin>(f, name, dir, major, std::move(info));
}

AnalogTunerFilter::AnalogTunerFilter(std::shared_ptr<Board> b, std::wstring name, bool fm)
    : KsFilter(CLSID_Proxy, b, std::move(name)) {
    addPin(analogWirePin(this, L"Analog Video", PINDIR_OUTPUT, MEDIATYPE_AnalogVideo, *b, kWireTunerVideo));
    addPin(analogWirePin(this, L"Analog Audio", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio, *b, kWireTunerAudio));
    addComponent(makeTvTuner(this, fm));
}

AnalogTvAudioFilter::AnalogTvAudioFilter(std::shared_ptr<Board> b, std::wstring name)
    : KsFilter(CLSID_Proxy, b, std::move(name)) {
    addPin(analogWirePin(this, L"Audio", PINDIR_INPUT, MEDIATYPE_AnalogAudio, *b, kWireTunerAudio));
    addPin(analogWirePin(this, L"Audio", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio, *b, kWireTvAudioOut));
    addComponent(makeTvAudio(this));
}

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

void addAnalogCaptureInputs(KsFilter* capture, const Board& b,
                            const std::function<void(std::unique_ptr<dshow::BasePin>)>& add) {
    add(analogWirePin(capture, L"Analog Video In", PINDIR_INPUT, MEDIATYPE_AnalogVideo, b, kWireDecoderVideo,
                      PIN_CATEGORY_ANALOGVIDEOIN));
    add(analogWirePin(capture, L"Analog Audio In", PINDIR_INPUT, MEDIATYPE_AnalogAudio, b,
                      kWireDecoderAudio));
}

BoardAudioCapture::BoardAudioCapture(std::shared_ptr<Board> board, std::wstring name)
    : CaptureFilter(CLSID_Proxy, board, std::move(name)) {
    addPin(analogWirePin(this, L"Analog Audio In", PINDIR_INPUT, MEDIATYPE_AnalogAudio, *board,
                         kWireDecoderAudio));
    std::vector<CMediaType> audio;
    for (int rate : {48000, 44100, 32000}) audio.push_back(pcmType(rate, 2));
    audio_ = new ConfigPin(this, L"Audio Capture", audio, {PIN_CATEGORY_CAPTURE, {}}, 19200, 8);
    addPin(std::unique_ptr<dshow::BasePin>(audio_));
    CapturePins pins;
    pins.audio = audio_;
    streamer_.setPins(pins);
}

EncoderSettings BoardAudioCapture::streamSettings() {
    EncoderSettings s = boardEncoderSettings(*board());
    takeAudioFormat(audio_->currentFormat(), s);
    return s;
}

}  // namespace kivo::boards::ks

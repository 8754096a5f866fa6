// The analog interfaces a board's filters add: proc amp, video decoder, TV tuner (with PROPSETID_TUNER),
// crossbar, TV audio; and the stream-config pins of capture filters.
#pragma once

#include "dshow/kstuner.h"
#include "ks/KsFilter.h"
#include "ks/StreamPin.h"

namespace kivo::boards::ks {

// The standard channel-to-frequency tables of analog tuners: the picture carrier of `channel` for a
// country's dialling code and input (cable or antenna); 0 when the table has no such channel.
long tunerTableFrequency(long countryCode, bool cable, long channel);
void tunerTableRange(long countryCode, bool cable, long* minChannel, long* maxChannel);

// Whether a programme is on the board's selected input now (the decoder's horizontal lock).
bool boardHasSignal(const Board& board);

// Makes the components of the standard analog filters (each adds its interfaces to `filter`).
std::unique_ptr<Component> makeVideoProcAmp(KsFilter* filter);
std::unique_ptr<Component> makeAnalogVideoDecoder(KsFilter* filter);
// Also registers PROPSETID_TUNER with the filter.
std::unique_ptr<Component> makeTvTuner(KsFilter* filter, bool fm);
std::unique_ptr<Component> makeCrossbar(KsFilter* filter);
std::unique_ptr<Component> makeTvAudio(KsFilter* filter);
// Whether a TV audio mode is one the hardware can take: one sound mode (mono or stereo) with at
// most one language, nothing outside `hardware`.
bool tvAudioModeValid(LONG mode, LONG hardware);

// A capture pin whose formats IAMStreamConfig lists and sets (raw video or PCM).
class ConfigPin : public StreamPin, public IAMStreamConfig {
  public:
    // Video: one capability per size in `sizes` at the standard's rate; audio: the PCM rates given.
    ConfigPin(dshow::BaseFilter* filter, std::wstring name, std::vector<CMediaType> types, KsPinInfo info,
              long bufferSize, long bufferCount);
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return StreamPin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return StreamPin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return StreamPin::Release(); }
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;

    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
    STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
    STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** ppmt, BYTE* caps) override;

    // The format streaming uses: the connection's, else the one set, else the first.
    CMediaType currentFormat();

  private:
    bool video() const { return types_[0].majortype == MEDIATYPE_Video; }
    bool haveSet_ = false;
    CMediaType set_;
};

// A raw video pin (of a KsFilter) that offers first the sizes with the line count of the board's
// decoder standard ("decoder.format"), until a format is set.
class LineCountPin : public ConfigPin {
  public:
    using ConfigPin::ConfigPin;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
};

}  // namespace kivo::boards::ks

// The analog TV tuner of a board through its WDM tuner filter: channel and country through IAMTVTuner,
// direct frequencies through the kernel-streaming tuner property set, the input type and country kept
// in step with the configuration store; free helpers on a filter the caller passes, and the graph of a
// board's analog filters.
#pragma once

#include <dshow.h>

// The kernel-streaming tuner property set and the two requests used of it.
KIVO_DEFINE_GUID_TEXT(PROPSETID_TUNER, "{6A2E0605-28E4-11D0-A18C-00A0C9118956}");
inline constexpr DWORD KSPROPERTY_TUNER_MODE_CAPS = 1;
inline constexpr DWORD KSPROPERTY_TUNER_FREQUENCY = 4;
// A request: the 24-byte property header (left zero), then 32 bytes of data.
inline constexpr int TUNER_PROPERTY_BUFFER_SIZE = 56;
// Offsets in the mode-capabilities request.
inline constexpr int TUNER_CAPS_MODE = 24;
inline constexpr int TUNER_CAPS_MIN_FREQUENCY = 32;
inline constexpr int TUNER_CAPS_MAX_FREQUENCY = 36;
inline constexpr int TUNER_CAPS_STRATEGY = 52;
// Offsets in the frequency request.
inline constexpr int TUNER_FREQ_FREQUENCY = 24;
inline constexpr int TUNER_FREQ_TUNING_FLAGS = 32;
// Strategy: the driver tunes (fine tuning is asked for); tuning flags exact and fine.
inline constexpr ULONG TUNER_STRATEGY_DRIVER_TUNES = 4;
inline constexpr ULONG TUNER_TUNING_EXACT = 1;
inline constexpr ULONG TUNER_TUNING_FINE = 2;

// The device modules build the tuner unit in one of three forms.
enum class DsTunerForm {
    Heron,    // station detect by signal after a put_Channel, FM support query; no direct frequency
    WdmGrab,  // station detect by the driver's AutoTune; direct frequency checked and unchecked
    Ls774,    // object operations and the checked direct frequency only
};

class DsTuner {
  public:
    // Puts the tuner into TV mode with the configured input type and country when the filter offers
    // IAMTVTuner. The filter is not owned and no reference is taken.
    explicit DsTuner(IBaseFilter* tuner, DsTunerForm form = DsTunerForm::Heron);

    DsTunerForm form() const { return form_; }
    IBaseFilter* filter() const { return tuner_; }

    // Sends the input type again when the configured tuner source changed since it was last sent.
    void setChannel(int channel);
    // country < 0: the dialling code of the configured country.
    void setCountryCode(int country);
    // Direct tuning inside the tuner's reported TV range; E_FAIL outside it, on a failed set, without
    // the property set, and in the form that has no direct tuning.
    HRESULT setFrequency(unsigned hz);
    // Whether a station is on the channel, by the form's own test; false in the form that has none.
    bool detectStation(int channel);

  private:
    void sendInputType(int source);

    IBaseFilter* tuner_;
    DsTunerForm form_;
    int lastTunerSource_ = -1;
};

// The dialling code of the configured country (what a WDM tuner takes as its country code), -1 when
// the country is not in the table.
int configuredCountryDialCode();

// Helpers on a filter that the caller passes (none keeps it).
void setChannelOnFilter(IBaseFilter* tuner, int channel);
void setChannelOn(const kivo::com::ComPtr<IBaseFilter>& tuner, int channel);
// Tunes the channel (in FM mode a frequency in Hz), waits 100 ms and reads the signal; *found is
// written only when the filter offers IAMTVTuner.
void tuneAndCheckSignal(IBaseFilter* tuner, int channel, int* found);
void tuneAndCheckSignal(const kivo::com::ComPtr<IBaseFilter>& tuner, int channel, int* found);
// tv 1: TV mode; anything else: FM radio.
void setMode(const kivo::com::ComPtr<IBaseFilter>& tuner, int tv);
void setModeOnFilter(IBaseFilter* tuner, int tv);
void setCountryCodeOnFilter(IBaseFilter* tuner, int country);
bool isFmRadioSupported(IBaseFilter* tuner);
// The driver's own station detection on the channel (no wait).
void autoTune(const kivo::com::ComPtr<IBaseFilter>& tuner, int channel, int* found);
// One exact frequency set, without the range check.
bool setTunerFrequency(const kivo::com::ComPtr<IBaseFilter>& tuner, int hz);

// Adds the board's capture, tuner, TV audio and crossbar filters (the last three may be null) and
// connects their analog pins; false only when a filter could not be added.
bool buildTunerGraph(IGraphBuilder* graph, IBaseFilter* tuner, IBaseFilter* capture, IBaseFilter* crossbar,
                     IBaseFilter* tvAudio);

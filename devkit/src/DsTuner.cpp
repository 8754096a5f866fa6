// The WDM tuner unit: every operation asks the filter afresh for the interface it needs.
#include "DsTuner.h"

#include <cstring>

#include "FilterTools.h"
#include "ITunerSysManager.h"
#include "TunerCom.h"
#include "TunerDb.h"
#include "win/clock.h"

using kivo::com::ComPtr;

namespace {

// Tunes analog TV and radio through IAMTVTuner, or by raw frequency through the tuner property
// set, and wires a tuner into a capture graph. The DsTuner constructor selects TV mode, then sends
// the configured input and country; later channel changes resend the input when the configured
// source differs from the last one sent. The form decides how a station is detected and whether
// raw frequencies are accepted at all. The free helpers work on a filter passed in, and DsTuner
// builds on several of them. A null filter or missing interface leaves an operation without effect
// or makes it report failure.
template <class I>
ComPtr<I> query(IBaseFilter* filter) {
    ComPtr<I> out;
    // The result of the query is not returned; callers test the pointer, which stays empty for a
    // null filter.
    if (filter) filter->QueryInterface(kivo::com::uuidOf<I>(), reinterpret_cast<void**>(out.getAddressOf()));
    return out;
}

// Cable is the answer while no tuner manager exists.
int configuredTunerSource() {
    ITunerSysManager* tuners = tunerCom_getTunerSysManager();
    return tuners ? tuners->getTunerSource() : TUNER_SOURCE_CABLE;
}

// Copied byte by byte because an offset into a BYTE buffer need not be aligned for a ULONG. The
// caller keeps offset plus the size of a ULONG inside the buffer.
ULONG fieldAt(const BYTE* buffer, int offset) {
    ULONG v;
    std::memcpy(&v, buffer + offset, sizeof v);
    return v;
}

void putField(BYTE* buffer, int offset, ULONG v) {
    std::memcpy(buffer + offset, &v, sizeof v);
}

// One frequency set of the property set; the HRESULT of the set.
HRESULT setFrequencyProperty(IKsPropertySet* props, ULONG hz, ULONG flags) {
    // One buffer serves as both instance data and property data, at full size each time. Fields
    // not filled in below go to the driver as 0.
    BYTE request[TUNER_PROPERTY_BUFFER_SIZE] = {};
    putField(request, TUNER_FREQ_FREQUENCY, hz);
    putField(request, TUNER_FREQ_TUNING_FLAGS, flags);
    return props->Set(PROPSETID_TUNER, KSPROPERTY_TUNER_FREQUENCY, request, sizeof request, request,
                      sizeof request);
}

// A null filter gives an empty pin, which connectPins takes as nothing to connect, so the graph
// code can ask for pins of an absent filter.
ComPtr<IPin> pinByName(IBaseFilter* filter, const char* name, PIN_DIRECTION direction) {
    ComPtr<IPin> pin;
    if (filter) findPinByName(ComPtr<IBaseFilter>(filter), name, direction, pin);
    return pin;
}

// A direct connection of two pins when both exist; whether it was made.
bool connectPins(IGraphBuilder* graph, const ComPtr<IPin>& out, const ComPtr<IPin>& in) {
    // ConnectDirect puts no converter filter in between; the null media type leaves the two pins
    // to agree on one.
    return out && in && SUCCEEDED(graph->ConnectDirect(out.get(), in.get(), nullptr));
}

}  // namespace

int configuredCountryDialCode() {
    ITunerSysManager* tuners = tunerCom_getTunerSysManager();
    ICountryTvDataBase* countries = tunerDb_getCountryTvDataBase();
    // -1 stands for "not known", and setCountryCodeOnFilter treats any negative code as a request
    // to look here again.
    if (!tuners || !countries) return -1;
    return countries->getDialCode(tuners->getHwCountryId());
}

// ---- object operations ----

DsTuner::DsTuner(IBaseFilter* tuner, DsTunerForm form) : tuner_(tuner), form_(form) {
    ComPtr<IAMTVTuner> tv = query<IAMTVTuner>(tuner_);
    if (!tv) return;
    tv->put_Mode(AMTUNER_MODE_TV);
    tv->put_InputType(0, configuredTunerSource() == TUNER_SOURCE_CABLE ? TunerInputCable : TunerInputAntenna);
    // If the lookup gives -1, setCountryCodeOnFilter repeats it once before sending the value.
    setCountryCode(configuredCountryDialCode());
}

// Sends the input without recording it in lastTunerSource_; setChannel keeps that record itself.
void DsTuner::sendInputType(int source) {
    if (ComPtr<IAMTVTuner> tv = query<IAMTVTuner>(tuner_))
        tv->put_InputType(0, source == TUNER_SOURCE_CABLE ? TunerInputCable : TunerInputAntenna);
}

void DsTuner::setChannel(int channel) {
    ComPtr<IAMTVTuner> tv = query<IAMTVTuner>(tuner_);
    if (!tv) return;
    int source = configuredTunerSource();
    // The source is read on each channel change, so a changed setting takes effect at the next
    // one. It must go out before the channel, because the same channel number lies on different
    // frequencies for cable and antenna.
    if (source != lastTunerSource_) {
        sendInputType(source);
        lastTunerSource_ = source;
    }
    tv->put_Channel(channel, AMTUNER_SUBCHAN_NO_TUNE, AMTUNER_SUBCHAN_NO_TUNE);
}

void DsTuner::setCountryCode(int country) {
    setCountryCodeOnFilter(tuner_, country);
}

// Checks the frequency against the range the driver reports for TV before setting it. Every
// failure, whatever its cause, comes back as plain E_FAIL.
HRESULT DsTuner::setFrequency(unsigned hz) {
    if (form_ == DsTunerForm::Heron) return E_FAIL;
    ComPtr<IKsPropertySet> props = query<IKsPropertySet>(tuner_);
    if (!props) return E_FAIL;
    DWORD support = 0;
    // The capabilities must be readable, since the range test below depends on them.
    if (FAILED(props->QuerySupported(PROPSETID_TUNER, KSPROPERTY_TUNER_MODE_CAPS, &support)) ||
        !(support & KSPROPERTY_SUPPORT_GET))
        return E_FAIL;
    BYTE caps[TUNER_PROPERTY_BUFFER_SIZE] = {};
    // The mode is an input to the read: it tells the driver which mode's range and strategy to
    // fill in.
    putField(caps, TUNER_CAPS_MODE, AMTUNER_MODE_TV);
    DWORD returned = 0;
    // Not tested: a failed read leaves the range 0 to 0, which refuses every frequency but 0.
    props->Get(PROPSETID_TUNER, KSPROPERTY_TUNER_MODE_CAPS, caps, sizeof caps, caps, sizeof caps, &returned);
    ULONG flags = fieldAt(caps, TUNER_CAPS_STRATEGY) == TUNER_STRATEGY_DRIVER_TUNES ? TUNER_TUNING_FINE
                                                                                    : TUNER_TUNING_EXACT;
    // Both ends belong to the range: with 48000000 to 860000000, 48000000 is accepted and 47999999
    // refused.
    if (hz < fieldAt(caps, TUNER_CAPS_MIN_FREQUENCY) || hz > fieldAt(caps, TUNER_CAPS_MAX_FREQUENCY))
        return E_FAIL;
    return SUCCEEDED(setFrequencyProperty(props.get(), hz, flags)) ? S_OK : E_FAIL;
}

// Heron tunes, waits and reads the signal, WdmGrab leaves the search to the driver's AutoTune, and
// Ls774 always reports no station. The helpers leave found alone when the filter has no tuner
// interface, so it has to start at 0.
bool DsTuner::detectStation(int channel) {
    int found = 0;
    switch (form_) {
        case DsTunerForm::Heron:
            tuneAndCheckSignal(tuner_, channel, &found);
            break;
        case DsTunerForm::WdmGrab:
            autoTune(ComPtr<IBaseFilter>(tuner_), channel, &found);
            break;
        case DsTunerForm::Ls774:
            break;
    }
    return found != 0;
}

// ---- helpers on a given filter ----

void setChannelOnFilter(IBaseFilter* tuner, int channel) {
    if (ComPtr<IAMTVTuner> tv = query<IAMTVTuner>(tuner))
        tv->put_Channel(channel, AMTUNER_SUBCHAN_NO_TUNE, AMTUNER_SUBCHAN_NO_TUNE);
}

void setChannelOn(const ComPtr<IBaseFilter>& tuner, int channel) {
    setChannelOnFilter(tuner.get(), channel);
}

// Without a tuner interface *found keeps its old value, so the caller sets it beforehand. The call
// blocks for at least the wait below.
void tuneAndCheckSignal(IBaseFilter* tuner, int channel, int* found) {
    ComPtr<IAMTVTuner> tv = query<IAMTVTuner>(tuner);
    if (!tv) return;
    tv->put_Channel(channel, AMTUNER_SUBCHAN_NO_TUNE, AMTUNER_SUBCHAN_NO_TUNE);
    // The tuner needs time to settle on the new channel before its signal reading means anything.
    Sleep(100);
    // Starting from no signal makes a failed read count as not found. A tuner that cannot measure
    // strength reports a value below AMTUNER_SIGNALPRESENT and counts as not found too.
    LONG strength = AMTUNER_NOSIGNAL;
    tv->SignalPresent(&strength);
    if (found) *found = strength >= AMTUNER_SIGNALPRESENT ? 1 : 0;
}

void tuneAndCheckSignal(const ComPtr<IBaseFilter>& tuner, int channel, int* found) {
    tuneAndCheckSignal(tuner.get(), channel, found);
}

// Only 1 selects TV; 0 and every other value select FM radio.
void setModeOnFilter(IBaseFilter* tuner, int tv) {
    if (ComPtr<IAMTVTuner> t = query<IAMTVTuner>(tuner))
        t->put_Mode(tv == 1 ? AMTUNER_MODE_TV : AMTUNER_MODE_FM_RADIO);
}

void setMode(const ComPtr<IBaseFilter>& tuner, int tv) {
    setModeOnFilter(tuner.get(), tv);
}

void setCountryCodeOnFilter(IBaseFilter* tuner, int country) {
    ComPtr<IAMTVTuner> tv = query<IAMTVTuner>(tuner);
    if (!tv) return;
    // A negative code means the configured country, not an error.
    if (country < 0) country = configuredCountryDialCode();
    // A country missing from the table goes to the tuner as -1, as it stands.
    tv->put_CountryCode(country);
    // The tuning space gets the country's number too, which keeps fine tuning stored for one
    // country apart from another's.
    tv->put_TuningSpace(country);
}

bool isFmRadioSupported(IBaseFilter* tuner) {
    ComPtr<IAMTVTuner> tv = query<IAMTVTuner>(tuner);
    LONG modes = 0;
    // The modes are a bit mask, so FM is tested as one bit among several; a failed read counts as
    // unsupported.
    return tv && SUCCEEDED(tv->GetAvailableModes(&modes)) && (modes & AMTUNER_MODE_FM_RADIO);
}

void autoTune(const ComPtr<IBaseFilter>& tuner, int channel, int* found) {
    ComPtr<IAMTVTuner> tv = query<IAMTVTuner>(tuner.get());
    if (!tv) return;
    // Stays 0 if AutoTune fails without writing it, so a failure reads as no station. As in
    // tuneAndCheckSignal, a missing interface leaves *found alone.
    LONG signal = 0;
    tv->AutoTune(channel, &signal);
    if (found) *found = signal != 0 ? 1 : 0;
}

// Reads no capabilities, unlike DsTuner::setFrequency: the driver alone judges the range, and the
// tuning flag is always exact.
bool setTunerFrequency(const ComPtr<IBaseFilter>& tuner, int hz) {
    ComPtr<IKsPropertySet> props = query<IKsPropertySet>(tuner.get());
    return props && SUCCEEDED(setFrequencyProperty(props.get(), static_cast<ULONG>(hz), TUNER_TUNING_EXACT));
}

// ---- the board's analog graph ----

bool buildTunerGraph(IGraphBuilder* graph, IBaseFilter* tuner, IBaseFilter* capture, IBaseFilter* crossbar,
                     IBaseFilter* tvAudio) {
    // The graph and the capture filter are required; tuner, crossbar and TV audio may be null and
    // are then left out.
    if (!graph || !capture) return false;
    // Filters must be in the graph before their pins can be connected. A failed add ends the build
    // at once, with the filters added earlier still in the graph.
    if (FAILED(graph->AddFilter(capture, L"CapFilter"))) return false;
    if (tuner && FAILED(graph->AddFilter(tuner, L"TunerFilter"))) return false;
    if (tvAudio && FAILED(graph->AddFilter(tvAudio, L"TunerAudioFilter"))) return false;
    if (crossbar && FAILED(graph->AddFilter(crossbar, L"XBarFilter"))) return false;

    if (tuner) {
        connectPins(graph, pinByName(tuner, "Analog Video", PINDIR_OUTPUT),
                    pinByName(crossbar, "Video Tuner In", PINDIR_INPUT));
        // The sound runs from the tuner through the TV audio filter to the crossbar; the second
        // link is tried only once the first one holds.
        if (tvAudio && connectPins(graph, pinByName(tuner, "Analog Audio", PINDIR_OUTPUT),
                                   pinByName(tvAudio, "Audio", PINDIR_INPUT)))
            connectPins(graph, pinByName(tvAudio, "Audio", PINDIR_OUTPUT),
                        pinByName(crossbar, "Audio Tuner In", PINDIR_INPUT));
    }
    if (crossbar) {
        connectPins(graph, pinByName(crossbar, "Audio Decoder Out", PINDIR_OUTPUT),
                    pinByName(capture, "Analog Audio In", PINDIR_INPUT));
        ComPtr<IPin> videoIn;
        // The video input is found by pin category, so it does not depend on what the capture
        // driver calls the pin.
        findPinByCategory(ComPtr<IBaseFilter>(capture), PIN_CATEGORY_ANALOGVIDEOIN, PINDIR_INPUT, videoIn);
        connectPins(graph, pinByName(crossbar, "Video Decoder Out", PINDIR_OUTPUT), videoIn);
    }
    // True means that the filters were added. Pin connections that could not be made do not change
    // the result.
    return true;
}

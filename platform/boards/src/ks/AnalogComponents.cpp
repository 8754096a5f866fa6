// The analog interfaces of board filters, their values kept in the board's state.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boards/Encoding.h"
#include "boards/air/Air.h"
#include "ks/Analog.h"
#include "win/clock.h"

namespace kivo::boards::ks {

// Asks boardReception anew on each call and keeps nothing; an empty programme means no signal.
bool boardHasSignal(const Board& board) {
    return boardReception(board).programme.has_value();
}

namespace {

// The values belong to the board, not to the filter or its component, so filters made on one board
// read and write the same keys. A frequency set on the tuner or a route set on the crossbar is
// shared this way, and the prefixes in the literal keys, such as procamp and tuner, keep the
// components apart.
BoardState& stateOf(KsFilter* f) {
    return f->board()->state();
}

// ---- proc amp ----

struct ProcAmpRange {
    LONG min, max, step, def;
};
// The one table behind GetRange, Set and Get: a property missing here is unsupported in all three,
// and `r` is then left unwritten.
bool procAmpRange(LONG prop, ProcAmpRange* r) {
    switch (prop) {
        case VideoProcAmp_Brightness:
            *r = {0, 255, 1, 128};
            return true;
        case VideoProcAmp_Contrast:
            *r = {0, 255, 1, 128};
            return true;
        case VideoProcAmp_Hue:
            *r = {-128, 127, 1, 0};
            return true;
        case VideoProcAmp_Saturation:
            *r = {0, 255, 1, 128};
            return true;
        case VideoProcAmp_Sharpness:
            *r = {0, 15, 1, 8};
            return true;
        default:
            return false;
    }
}

// Holds no values itself: a property that was never set reads as the default in procAmpRange.
class VideoProcAmp final : public Component, public IAMVideoProcAmp {
  public:
    using Component::Component;
    KIVO_KS_COMPONENT_UNKNOWN
    void* interfaceFor(REFIID riid) override {
        // The cast matters: the class has several bases, so the pointer handed out as void must
        // already be that of the asked interface. Null means the interface is not this
        // component's.
        return riid == IID_IAMVideoProcAmp ? static_cast<IAMVideoProcAmp*>(this) : nullptr;
    }
    STDMETHODIMP GetRange(LONG prop, LONG* min, LONG* max, LONG* step, LONG* def, LONG* flags) override {
        if (!min || !max || !step || !def || !flags) return E_POINTER;
        ProcAmpRange r;
        if (!procAmpRange(prop, &r)) return E_PROP_ID_UNSUPPORTED;
        *min = r.min, *max = r.max, *step = r.step, *def = r.def, *flags = VideoProcAmp_Flags_Manual;
        return filter_->deviceCheck();
    }
    STDMETHODIMP Set(LONG prop, LONG value, LONG flags) override {
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        ProcAmpRange r;
        if (!procAmpRange(prop, &r)) return E_PROP_ID_UNSUPPORTED;
        // Both ends of the range are allowed: Hue takes -128 and 127 but not 128. Flags may be 0
        // or Manual; Auto is refused, as GetRange offers Manual alone. No step check is needed
        // while every step is 1.
        if (value < r.min || value > r.max || (flags & ~VideoProcAmp_Flags_Manual) != 0) return E_INVALIDARG;
        stateOf(filter_).setInt(key(prop), value);
        return S_OK;
    }
    STDMETHODIMP Get(LONG prop, LONG* value, LONG* flags) override {
        if (!value || !flags) return E_POINTER;
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        ProcAmpRange r;
        if (!procAmpRange(prop, &r)) return E_PROP_ID_UNSUPPORTED;
        *value = static_cast<LONG>(stateOf(filter_).getInt(key(prop), r.def));
        *flags = VideoProcAmp_Flags_Manual;
        return S_OK;
    }

  private:
    // The property's number is part of the key, procamp.2 for Hue, so Set and Get must both build
    // it here to meet on the same value.
    static std::string key(LONG prop) { return "procamp." + std::to_string(prop); }
};
KIVO_KS_COMPONENT_UNKNOWN_IMPL(VideoProcAmp)

// ---- analog video decoder ----

constexpr LONG kDecoderFormats =
    AnalogVideo_NTSC_M | AnalogVideo_NTSC_M_J | AnalogVideo_PAL_B | AnalogVideo_PAL_D | AnalogVideo_PAL_G |
    AnalogVideo_PAL_H | AnalogVideo_PAL_I | AnalogVideo_PAL_M | AnalogVideo_PAL_N | AnalogVideo_SECAM_B |
    AnalogVideo_SECAM_D | AnalogVideo_SECAM_G | AnalogVideo_SECAM_K | AnalogVideo_SECAM_L;

// The standard chosen here also matters outside this class, as LineCountPin orders its sizes by
// decoder.format, so put_TVFormat lets in only a single known bit.
class AnalogVideoDecoder final : public Component, public IAMAnalogVideoDecoder {
  public:
    using Component::Component;
    KIVO_KS_COMPONENT_UNKNOWN
    void* interfaceFor(REFIID riid) override {
        return riid == IID_IAMAnalogVideoDecoder ? static_cast<IAMAnalogVideoDecoder*>(this) : nullptr;
    }
    STDMETHODIMP get_AvailableTVFormats(LONG* formats) override {
        if (!formats) return E_POINTER;
        *formats = kDecoderFormats;
        return filter_->deviceCheck();
    }
    // Clearing the lowest bit with format & (format - 1) leaves 0 for a single bit: 0x10 gives 0,
    // while 0x30 gives 0x20 and is refused. Zero would pass that test and the mask test, hence its
    // own check.
    STDMETHODIMP put_TVFormat(LONG format) override {
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        // One standard at a time, among those the decoder has.
        if (format == 0 || (format & (format - 1)) != 0 || (format & ~kDecoderFormats) != 0)
            return E_INVALIDARG;
        stateOf(filter_).setInt("decoder.format", format);
        return S_OK;
    }
    STDMETHODIMP get_TVFormat(LONG* format) override {
        if (!format) return E_POINTER;
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        *format = static_cast<LONG>(stateOf(filter_).getInt("decoder.format", AnalogVideo_NTSC_M));
        return S_OK;
    }
    STDMETHODIMP get_HorizontalLocked(LONG* locked) override {
        if (!locked) return E_POINTER;
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        *locked = boardHasSignal(*filter_->board()) ? 1 : 0;
        return S_OK;
    }
    // Any non-zero value is stored as 1, so the getter returns 0 or 1 and not the caller's own
    // number. put_OutputEnable does the same.
    STDMETHODIMP put_VCRHorizontalLocking(LONG v) override {
        stateOf(filter_).setInt("decoder.vcr", v != 0);
        return filter_->deviceCheck();
    }
    STDMETHODIMP get_VCRHorizontalLocking(LONG* v) override {
        if (!v) return E_POINTER;
        *v = static_cast<LONG>(stateOf(filter_).getInt("decoder.vcr", 0));
        return filter_->deviceCheck();
    }
    // Derived from the standard, not stored. PAL-M has 525 lines like NTSC but its bit is outside
    // the NTSC mask, so it is named apart. `f` starts at 0 because get_TVFormat leaves it alone
    // when the device is gone; that failure is then the result.
    STDMETHODIMP get_NumberOfLines(LONG* lines) override {
        if (!lines) return E_POINTER;
        LONG f = 0;
        HRESULT hr = get_TVFormat(&f);
        *lines = (f & (AnalogVideo_NTSC_Mask | AnalogVideo_PAL_M)) ? 525 : 625;
        return hr;
    }
    STDMETHODIMP put_OutputEnable(LONG v) override {
        stateOf(filter_).setInt("decoder.output", v != 0);
        return filter_->deviceCheck();
    }
    STDMETHODIMP get_OutputEnable(LONG* v) override {
        if (!v) return E_POINTER;
        *v = static_cast<LONG>(stateOf(filter_).getInt("decoder.output", 1));
        return filter_->deviceCheck();
    }
};
KIVO_KS_COMPONENT_UNKNOWN_IMPL(AnalogVideoDecoder)

// ---- TV tuner ----

constexpr ULONG kTvMinHz = 44000000, kTvMaxHz = 958000000;
// In Hz, both ends included. tuneTo enforces these limits, while ChannelMinMax and the mode caps
// report them.
constexpr ULONG kFmMinHz = 87500000, kFmMaxHz = 108000000;
// Reported to callers in the mode caps and used by settling() for the busy flag, so the two agree.
constexpr ULONG kSettlingMs = 100;
constexpr long long kSignalReachHz = 150000;

// Two ways into one tuner: the COM methods of IAMTVTuner and the PROPSETID_TUNER property set.
// Both tune through tuneTo and read the same board state, so a frequency set by one is seen by the
// other. The mode decides what a channel number means and which limits apply, so it must be set
// before tuning.
class TvTuner final : public Component, public IAMTVTuner, public PropertySet {
  public:
    // Registers a bare pointer to itself, so the component must live as long as the filter uses
    // its property sets.
    TvTuner(KsFilter* f, bool fm) : Component(f), fm_(fm) { f->propertySets().add(this); }
    KIVO_KS_COMPONENT_UNKNOWN
    void* interfaceFor(REFIID riid) override {
        // IAMTVTuner derives from IAMTuner, so one pointer serves both.
        if (riid == IID_IAMTVTuner || riid == IID_IAMTuner) return static_cast<IAMTVTuner*>(this);
        return nullptr;
    }

    // IAMTuner
    STDMETHODIMP put_Channel(LONG channel, LONG, LONG) override {
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        // In FM mode the channel is itself the frequency in Hz, such as 101100000. In TV mode the
        // table turns it into a carrier, and its 0 for an unknown channel is refused by tuneTo.
        long hz =
            mode() == AMTUNER_MODE_FM_RADIO ? channel : tunerTableFrequency(country(), cable(), channel);
        if (!tuneTo(hz)) return E_INVALIDARG;
        // Written only after tuneTo accepted the frequency, so a refused channel leaves the old
        // one in place.
        state().setInt("tuner.channel", channel);
        return S_OK;
    }
    STDMETHODIMP get_Channel(LONG* channel, LONG* video, LONG* audio) override {
        if (!channel || !video || !audio) return E_POINTER;
        *channel = static_cast<LONG>(state().getInt("tuner.channel", 0));
        *video = *audio = AMTUNER_SUBCHAN_DEFAULT;
        return filter_->deviceCheck();
    }
    STDMETHODIMP ChannelMinMax(LONG* min, LONG* max) override {
        if (!min || !max) return E_POINTER;
        // Uses put_Channel's units: Hz in FM mode, channel numbers for the current country and
        // input in TV mode.
        if (mode() == AMTUNER_MODE_FM_RADIO) {
            *min = static_cast<LONG>(kFmMinHz), *max = static_cast<LONG>(kFmMaxHz);
        } else {
            long a = 0, b = 0;
            tunerTableRange(country(), cable(), &a, &b);
            *min = a, *max = b;
        }
        return filter_->deviceCheck();
    }
    // Does not retune. The new country counts from the next table lookup, in put_Channel or
    // ChannelMinMax; the type set by put_InputType works the same way.
    STDMETHODIMP put_CountryCode(LONG code) override {
        if (code <= 0) return E_INVALIDARG;
        state().setInt("tuner.country", code);
        return filter_->deviceCheck();
    }
    STDMETHODIMP get_CountryCode(LONG* code) override {
        if (!code) return E_POINTER;
        *code = static_cast<LONG>(country());
        return filter_->deviceCheck();
    }
    STDMETHODIMP put_TuningSpace(LONG space) override {
        state().setInt("tuner.space", space);
        return filter_->deviceCheck();
    }
    STDMETHODIMP get_TuningSpace(LONG* space) override {
        if (!space) return E_POINTER;
        *space = static_cast<LONG>(state().getInt("tuner.space", 0));
        return filter_->deviceCheck();
    }
    STDMETHODIMP Logon(HANDLE) override { return S_OK; }
    STDMETHODIMP Logout() override { return S_OK; }
    STDMETHODIMP SignalPresent(LONG* strength) override {
        if (!strength) return E_POINTER;
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        *strength = signalAtTuner() ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
        return S_OK;
    }
    STDMETHODIMP put_Mode(AMTunerModeType m) override {
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        // One mode at a time, and FM only when the component was made with `fm`. The frequency is
        // left as it was, so the caller tunes again after a change.
        if (m != AMTUNER_MODE_TV && !(m == AMTUNER_MODE_FM_RADIO && fm_)) return E_INVALIDARG;
        state().setInt(keys::kTunerMode, m);
        return S_OK;
    }
    STDMETHODIMP get_Mode(AMTunerModeType* m) override {
        if (!m) return E_POINTER;
        *m = mode();
        return filter_->deviceCheck();
    }
    STDMETHODIMP GetAvailableModes(LONG* modes) override {
        if (!modes) return E_POINTER;
        *modes = AMTUNER_MODE_TV | (fm_ ? AMTUNER_MODE_FM_RADIO : 0);
        return filter_->deviceCheck();
    }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

    // IAMTVTuner
    STDMETHODIMP get_AvailableTVFormats(LONG* formats) override {
        if (!formats) return E_POINTER;
        *formats = kDecoderFormats;
        return filter_->deviceCheck();
    }
    STDMETHODIMP get_TVFormat(LONG* format) override {
        if (!format) return E_POINTER;
        *format = AnalogVideo_None;
        // The standard comes from what is on the air at the tuned frequency, not from a setting;
        // with no air, no carrier there or no known standard it stays AnalogVideo_None. A standard
        // may carry several bits and the caller gets one: x & -x keeps the lowest, so 0x30 gives
        // 0x10.
        if (auto air = Air::current())
            if (auto a = air->analogAt(static_cast<uint32_t>(tunedHz())))
                if (a->channel->programme.standard)
                    *format = a->channel->programme.standard->bits & -a->channel->programme.standard->bits;
        return filter_->deviceCheck();
    }
    STDMETHODIMP AutoTune(LONG channel, LONG* found) override {
        if (!found) return E_POINTER;
        // A valid channel with nothing on it returns S_OK with `found` 0; a channel that cannot be
        // tuned returns the error, also with 0.
        HRESULT hr = put_Channel(channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
        *found = SUCCEEDED(hr) && signalAtTuner() ? 1 : 0;
        return hr;
    }
    STDMETHODIMP StoreAutoTune() override { return filter_->deviceCheck(); }
    STDMETHODIMP get_NumInputConnections(LONG* n) override {
        if (!n) return E_POINTER;
        *n = 1;
        return filter_->deviceCheck();
    }
    STDMETHODIMP put_InputType(LONG index, TunerInputType type) override {
        if (index != 0 || (type != TunerInputCable && type != TunerInputAntenna)) return E_INVALIDARG;
        state().setInt("tuner.input", type);
        return filter_->deviceCheck();
    }
    STDMETHODIMP get_InputType(LONG index, TunerInputType* type) override {
        if (!type) return E_POINTER;
        if (index != 0) return E_INVALIDARG;
        *type = cable() ? TunerInputCable : TunerInputAntenna;
        return filter_->deviceCheck();
    }
    STDMETHODIMP put_ConnectInput(LONG index) override {
        return index == 0 ? filter_->deviceCheck() : E_INVALIDARG;
    }
    STDMETHODIMP get_ConnectInput(LONG* index) override {
        if (!index) return E_POINTER;
        *index = 0;
        return filter_->deviceCheck();
    }
    STDMETHODIMP get_VideoFrequency(LONG* hz) override {
        if (!hz) return E_POINTER;
        *hz = mode() == AMTUNER_MODE_TV ? static_cast<LONG>(tunedHz()) : 0;
        return filter_->deviceCheck();
    }
    // An untuned tuner gives 0 and not the bare offset. With the picture at 55250000 the sound is
    // at 59750000; even the top TV limit plus the offset fits in a LONG.
    STDMETHODIMP get_AudioFrequency(LONG* hz) override {
        if (!hz) return E_POINTER;
        // FM: the station; TV: the sound carrier 4.5 MHz above the picture (M systems).
        *hz = mode() == AMTUNER_MODE_FM_RADIO ? static_cast<LONG>(tunedHz())
                                              : static_cast<LONG>(tunedHz() ? tunedHz() + 4500000 : 0);
        return filter_->deviceCheck();
    }

    // PROPSETID_TUNER: the request's buffer holds the zeroed KS header, then the fields.
    const GUID& id() const override { return PROPSETID_TUNER; }
    // Must match the cases in get and set: caps and status are read-only, so set refuses them.
    DWORD support(ULONG p) override {
        switch (p) {
            case KSPROPERTY_TUNER_MODE_CAPS:
            case KSPROPERTY_TUNER_STATUS:
                return KSPROPERTY_SUPPORT_GET;
            case KSPROPERTY_TUNER_MODE:
            case KSPROPERTY_TUNER_FREQUENCY:
                return KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
            default:
                return 0;
        }
    }
    HRESULT get(ULONG p, const void* instance, ULONG instanceSize, void* data, ULONG size,
                ULONG* returned) override {
        auto* u = static_cast<ULONG*>(data);
        // The header is 24 bytes, six ULONGs, so a request with n fields needs 24 + 4n bytes: 28
        // for the mode, 40 for the status, 52 for the frequency, 56 for the caps. The lambda
        // touches `data` only when called, which lets each case test it for null first.
        auto field = [&](int i) -> ULONG& { return u[6 + i]; };
        switch (p) {
            case KSPROPERTY_TUNER_MODE_CAPS: {
                if (!data || size < 56) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
                // The mode asked about comes from the instance data when that is long enough to
                // hold it after the header, else from the buffer. It is read before the fields are
                // written, since the first write goes over it. Any value other than FM gets the TV
                // caps.
                ULONG asked = field(0);
                if (instance && instanceSize >= 28)
                    std::memcpy(&asked, static_cast<const char*>(instance) + 24, 4);
                bool fmCaps = asked == AMTUNER_MODE_FM_RADIO;
                if (fmCaps && !fm_) return E_INVALIDARG;
                field(0) = fmCaps ? AMTUNER_MODE_FM_RADIO : AMTUNER_MODE_TV;
                field(1) = fmCaps ? 0 : static_cast<ULONG>(kDecoderFormats);
                field(2) = fmCaps ? kFmMinHz : kTvMinHz;
                field(3) = fmCaps ? kFmMaxHz : kTvMaxHz;
                field(4) = fmCaps ? 50000 : 62500;
                field(5) = 1;
                field(6) = kSettlingMs;
                field(7) = KS_TUNER_STRATEGY_DRIVER_TUNES;
                *returned = 56;
                return S_OK;
            }
            case KSPROPERTY_TUNER_MODE:
                if (!data || size < 28) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
                field(0) = static_cast<ULONG>(mode());
                *returned = 28;
                return S_OK;
            case KSPROPERTY_TUNER_FREQUENCY:
                if (!data || size < 52) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
                field(0) = static_cast<ULONG>(tunedHz());
                field(1) = static_cast<ULONG>(state().getInt("tuner.lastHz", 0));
                field(2) = KS_TUNER_TUNING_EXACT;
                field(3) = field(4) = static_cast<ULONG>(-1);
                field(5) = static_cast<ULONG>(state().getInt("tuner.channel", 0));
                field(6) = static_cast<ULONG>(country());
                *returned = 52;
                return S_OK;
            case KSPROPERTY_TUNER_STATUS:
                if (!data || size < 40) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
                field(0) = static_cast<ULONG>(tunedHz());
                field(1) = 0;
                field(2) = signalStrength();
                field(3) = settling() ? 1 : 0;
                *returned = 40;
                return S_OK;
            default:
                return E_PROP_ID_UNSUPPORTED;
        }
    }
    HRESULT set(ULONG p, const void*, ULONG, const void* data, ULONG size) override {
        const auto* u = static_cast<const ULONG*>(data);
        switch (p) {
            case KSPROPERTY_TUNER_MODE:
                if (!data || size < 28) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
                return put_Mode(static_cast<AMTunerModeType>(u[6]));
            case KSPROPERTY_TUNER_FREQUENCY:
                if (!data || size < 52) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
                // The frequency is used as given, with no channel table. A value too large for
                // Windows' 32-bit long turns negative in the cast and is refused by tuneTo.
                if (!tuneTo(static_cast<long>(u[6]))) return E_INVALIDARG;
                state().setInt("tuner.channel", static_cast<LONG>(u[11]));
                // Kept for tests: how the caller asked the driver to tune.
                state().setInt("tuner.tuningFlags", static_cast<LONG>(u[8]));
                return S_OK;
            default:
                return E_PROP_ID_UNSUPPORTED;
        }
    }

  private:
    BoardState& state() { return stateOf(filter_); }
    AMTunerModeType mode() {
        return static_cast<AMTunerModeType>(state().getInt(keys::kTunerMode, AMTUNER_MODE_TV));
    }
    long country() { return static_cast<long>(state().getInt("tuner.country", 1)); }
    bool cable() { return state().getInt("tuner.input", TunerInputCable) == TunerInputCable; }
    long long tunedHz() { return state().getInt(keys::kTunedHz, 0); }
    // The one place that changes the frequency. Outside the current mode's limits it returns false
    // and changes nothing: 60000000 is accepted in TV mode and refused in FM mode.
    bool tuneTo(long hz) {
        bool fmMode = mode() == AMTUNER_MODE_FM_RADIO;
        ULONG lo = fmMode ? kFmMinHz : kTvMinHz, hi = fmMode ? kFmMaxHz : kTvMaxHz;
        if (hz <= 0 || static_cast<ULONG>(hz) < lo || static_cast<ULONG>(hz) > hi) return false;
        BoardState::Lock l(state());
        // The old frequency must be saved before kTunedHz is overwritten. The lock spans the three
        // writes, so they are one change to whoever takes the same lock.
        state().setInt("tuner.lastHz", tunedHz());
        state().setInt(keys::kTunedHz, hz);
        state().setInt("tuner.tunedAt", static_cast<long long>(GetTickCount64()));
        return true;
    }
    // Busy until the settling time the mode caps name has passed since the last tuning.
    bool settling() {
        // The tick is 0 when nothing was tuned yet, which counts as settled. Tuned at tick 5000,
        // the tuner is busy at 5099 and settled at 5100.
        const long long at = state().getInt("tuner.tunedAt", 0);
        return at > 0 && static_cast<long long>(GetTickCount64()) - at < kSettlingMs;
    }
    // 100 on a carrier, falling linearly to 0 at kSignalReachHz from it.
    ULONG signalStrength() {
        auto air = Air::current();
        const long long hz = tunedHz();
        if (!air || hz <= 0) return 0;
        if (mode() != AMTUNER_MODE_FM_RADIO) return signalAtTuner() ? 100 : 0;
        // Starting at the reach caps the distance, so the result stays between 0 and 100. A
        // station 30000 Hz away gives 100 - 3000000 / 150000 = 80; with no station within reach it
        // gives 0.
        long long nearest = kSignalReachHz;
        for (const FmStation& s : air->fm())
            nearest = std::min(nearest, std::llabs(hz - static_cast<long long>(s.freqHz)));
        return static_cast<ULONG>(100 - nearest * 100 / kSignalReachHz);
    }
    // The mode picks which stations are searched, so one frequency can have a signal in one mode
    // and none in the other. Frequency 0, nothing tuned yet, is no signal.
    bool signalAtTuner() {
        auto air = Air::current();
        long long hz = tunedHz();
        if (!air || hz <= 0) return false;
        if (mode() == AMTUNER_MODE_FM_RADIO) return air->fmAt(static_cast<uint32_t>(hz)) != nullptr;
        return air->analogAt(static_cast<uint32_t>(hz)).has_value();
    }
    bool fm_;
};
KIVO_KS_COMPONENT_UNKNOWN_IMPL(TvTuner)

// ---- crossbar ----

struct XbarPin {
    bool input;
    LONG type;
    // Index, on the same side, of the pin that goes with this one: input 0 names input 3 and input
    // 3 names 0. Composite and S-Video both name 4, the line input, which can name back just one
    // of them.
    LONG related;
    LONG selects;  // video input: the decoder's input (0 tuner, 1 composite, 2 S-Video); -1 otherwise
};
// Inputs 0-4, outputs 0-1, as the pin list of the crossbar filter names them.
const XbarPin kXbarIn[] = {{true, PhysConn_Video_Tuner, 3, 0},
                           {true, PhysConn_Video_Composite, 4, 1},
                           {true, PhysConn_Video_SVideo, 4, 2},
                           {true, PhysConn_Audio_Tuner, 0, -1},
                           {true, PhysConn_Audio_Line, 1, -1}};
// The position in the array is the pin index callers use. The counts 5 and 2 are written out in
// the Crossbar methods, so a new pin needs both changed.
const XbarPin kXbarOut[] = {{false, PhysConn_Video_VideoDecoder, 1, -1},
                            {false, PhysConn_Audio_AudioDecoder, 0, -1}};

// The connector constants put the video types below PhysConn_Audio_Tuner, the first audio type.
bool isVideo(LONG type) {
    return type < PhysConn_Audio_Tuner;
}

class Crossbar final : public Component, public IAMCrossbar {
  public:
    using Component::Component;
    KIVO_KS_COMPONENT_UNKNOWN
    void* interfaceFor(REFIID riid) override {
        return riid == IID_IAMCrossbar ? static_cast<IAMCrossbar*>(this) : nullptr;
    }
    STDMETHODIMP get_PinCounts(LONG* outputs, LONG* inputs) override {
        if (!outputs || !inputs) return E_POINTER;
        *outputs = 2, *inputs = 5;
        return filter_->deviceCheck();
    }
    STDMETHODIMP CanRoute(LONG out, LONG in) override {
        // An index out of range is an error, while a valid pair of different kinds, such as video
        // output 0 with audio input 3, is S_FALSE.
        if (out < 0 || out >= 2 || in < 0 || in >= 5) return E_INVALIDARG;
        return isVideo(kXbarOut[out].type) == isVideo(kXbarIn[in].type) ? S_OK : S_FALSE;
    }
    STDMETHODIMP Route(LONG out, LONG in) override {
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        // Compared with S_OK because S_FALSE counts as success to SUCCEEDED and would let a video
        // and audio pair through.
        if (CanRoute(out, in) != S_OK) return E_INVALIDARG;
        BoardState& s = stateOf(filter_);
        s.setInt("crossbar.route" + std::to_string(out), in);
        // Audio inputs have -1 here and leave the decoder's input alone. Route(0, 2) stores
        // crossbar.route0 = 2 and selects input 2, S-Video; Route(1, 4) stores crossbar.route1 = 4
        // and nothing more.
        if (kXbarIn[in].selects >= 0) s.setInt(keys::kInput, kXbarIn[in].selects);
        return S_OK;
    }
    STDMETHODIMP get_IsRoutedTo(LONG out, LONG* in) override {
        if (!in) return E_POINTER;
        // Before the first Route, output 0 reads as input 0 and output 1 as input 3, the two tuner
        // inputs.
        if (out < 0 || out >= 2) return E_INVALIDARG;
        *in = static_cast<LONG>(
            stateOf(filter_).getInt("crossbar.route" + std::to_string(out), out == 0 ? 0 : 3));
        return filter_->deviceCheck();
    }
    STDMETHODIMP get_CrossbarPinInfo(BOOL input, LONG index, LONG* related, LONG* type) override {
        if (!related || !type) return E_POINTER;
        if (index < 0 || index >= (input ? 5 : 2)) return E_INVALIDARG;
        const XbarPin& p = input ? kXbarIn[index] : kXbarOut[index];
        *related = p.related, *type = p.type;
        return S_OK;
    }
};
KIVO_KS_COMPONENT_UNKNOWN_IMPL(Crossbar)

// ---- TV audio ----

class TvAudio final : public Component, public IAMTVAudio {
  public:
    using Component::Component;
    KIVO_KS_COMPONENT_UNKNOWN
    void* interfaceFor(REFIID riid) override {
        return riid == IID_IAMTVAudio ? static_cast<IAMTVAudio*>(this) : nullptr;
    }
    STDMETHODIMP GetHardwareSupportedTVAudioModes(LONG* modes) override {
        if (!modes) return E_POINTER;
        *modes = kHardware;
        return filter_->deviceCheck();
    }
    STDMETHODIMP GetAvailableTVAudioModes(LONG* modes) override {
        if (!modes) return E_POINTER;
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        // What the programme on the tuner carries.
        Reception r = boardReception(*filter_->board());
        // Mono and language A are reported even without a programme; the programme's sound flags
        // can add stereo and language B.
        LONG m = AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_LANG_A;
        if (r.programme && (r.programme->sound & kSoundStereo)) m |= AMTVAUDIO_MODE_STEREO;
        if (r.programme && (r.programme->sound & kSoundSap)) m |= AMTVAUDIO_MODE_LANG_B;
        *modes = m;
        return S_OK;
    }
    STDMETHODIMP get_TVAudioMode(LONG* mode) override {
        if (!mode) return E_POINTER;
        *mode = static_cast<LONG>(stateOf(filter_).getInt(keys::kTvAudioMode, AMTVAUDIO_MODE_STEREO));
        return filter_->deviceCheck();
    }
    STDMETHODIMP put_TVAudioMode(LONG mode) override {
        if (FAILED(filter_->deviceCheck())) return kDeviceGone;
        // Checked against the hardware, not the programme, so stereo can be chosen while a mono
        // programme is on.
        if (!tvAudioModeValid(mode, kHardware)) return E_INVALIDARG;
        stateOf(filter_).setInt(keys::kTvAudioMode, mode);
        return S_OK;
    }
    STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

  private:
    static constexpr LONG kHardware =
        AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B;
};
KIVO_KS_COMPONENT_UNKNOWN_IMPL(TvAudio)

}  // namespace

// x & (x - 1) is 0 for no bit or one bit, so each group may be empty or hold one: stereo with
// language A passes, while mono with stereo gives 3 & 2 = 2 and fails. Mode 0 would pass the other
// tests, so it is refused by its own.
bool tvAudioModeValid(LONG mode, LONG hardware) {
    LONG sound = mode & (AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO);
    LONG lang = mode & (AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B | AMTVAUDIO_MODE_LANG_C);
    return (mode & ~hardware) == 0 && mode != 0 && (sound & (sound - 1)) == 0 && (lang & (lang - 1)) == 0;
}

// The classes are private to this source, so these functions are the only way to make them. The
// caller owns the component, which keeps using the filter it was given and so must not be called
// after that filter is gone.
std::unique_ptr<Component> makeVideoProcAmp(KsFilter* f) {
    return std::make_unique<VideoProcAmp>(f);
}
std::unique_ptr<Component> makeAnalogVideoDecoder(KsFilter* f) {
    return std::make_unique<AnalogVideoDecoder>(f);
}
std::unique_ptr<Component> makeTvTuner(KsFilter* f, bool fm) {
    return std::make_unique<TvTuner>(f, fm);
}
std::unique_ptr<Component> makeCrossbar(KsFilter* f) {
    return std::make_unique<Crossbar>(f);
}
std::unique_ptr<Component> makeTvAudio(KsFilter* f) {
    return std::make_unique<TvAudio>(f);
}

}  // namespace kivo::boards::ks

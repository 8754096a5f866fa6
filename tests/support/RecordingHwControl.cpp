// A logging control object: every call is recorded with the platform clock's time, then forwarded
// or answered from the script.
#include "kivotest/RecordingHwControl.h"

#include "win/clock.h"

namespace kivo::test {

namespace {

// Forwards control calls to inner_ when there is one, and otherwise answers them from the script
// queued under the operation's name. Either way the call is added to calls_ once it is done, so
// the log holds outputs as the caller sees them. Four shared helpers cover void calls, calls with
// a return value, scan steps and texts, and macros build the simple overrides on them; calls with
// several outputs are written out. Pointers are logged as plain integers, which identify an object
// but do not keep it alive.
intptr_t ptr(const void* p) {
    return reinterpret_cast<intptr_t>(p);
}

template <class T>
T* as(intptr_t v) {
    return reinterpret_cast<T*>(v);
}

}  // namespace

// Answers queue up in the order given. The operation must be spelled exactly like the method,
// since that is the name the overrides look up.
void RecordingHwControl::script(const std::string& operation, HwAnswer answer) {
    script_[operation].push_back(std::move(answer));
}

std::vector<std::string> RecordingHwControl::names() const {
    std::vector<std::string> out;
    for (const HwCall& c : calls_) out.push_back(c.name);
    return out;
}

std::vector<HwCall> RecordingHwControl::callsOf(const std::string& operation) const {
    std::vector<HwCall> out;
    for (const HwCall& c : calls_)
        if (c.name == operation) out.push_back(c);
    return out;
}

// Takes the next scripted answer but leaves the last one in place, so it repeats: a script of A, B
// answers A, B, B and so on. An operation without a script gives no value, and the caller falls
// back to its default.
std::optional<HwAnswer> RecordingHwControl::next(const char* operation) {
    auto it = script_.find(operation);
    if (it == script_.end() || it->second.empty()) return std::nullopt;
    HwAnswer a = it->second.front();
    if (it->second.size() > 1) it->second.pop_front();
    return a;
}

// The time is read here, after the call was forwarded or answered, so it marks the end of the call
// and includes what the inner object spent.
void RecordingHwControl::record(const char* operation, std::vector<intptr_t> args,
                                std::vector<intptr_t> results) {
    calls_.push_back({operation, std::move(args), std::move(results), GetTickCount()});
}

// Scripted outputs go by position, and a null pointer still uses up its place: outputs {5, 7} for
// {null, irCode} store 7 in irCode. Pointers beyond the end of the outputs keep the caller's
// value.
void RecordingHwControl::writeOutputs(const HwAnswer& a, std::initializer_list<int*> outs) {
    size_t i = 0;
    for (int* out : outs) {
        if (i < a.outputs.size() && out) *out = static_cast<int>(a.outputs[i]);
        ++i;
    }
}

// For calls without a result. The script is not consulted here, so answers queued for such an
// operation have no effect.
template <class F>
void RecordingHwControl::plain(const char* operation, std::vector<intptr_t> args, F forward) {
    if (inner_) forward(inner_);
    record(operation, std::move(args), {});
}

template <class R, class F>
R RecordingHwControl::valued(const char* operation, std::vector<intptr_t> args, F forward) {
    // Zero, false or null is the answer when there is neither an inner object nor a script.
    R r{};
    if (inner_) {
        r = forward(inner_);
    } else if (auto a = next(operation)) {
        // The scripted result is an integer, which a pointer type can take only through
        // reinterpret_cast; for bool any value but 0 becomes true.
        if constexpr (std::is_pointer_v<R>)
            r = reinterpret_cast<R>(a->result);
        else
            r = static_cast<R>(a->result);
    }
    intptr_t v;
    if constexpr (std::is_pointer_v<R>)
        v = ptr(r);
    else
        v = static_cast<intptr_t>(r);
    record(operation, std::move(args), {v});
    return r;
}

template <class F>
void RecordingHwControl::scan(const char* operation, int channel, intptr_t* result, F forward) {
    // The value behind result is both input and output, so it is read before the call can
    // overwrite it and logged as the second argument.
    intptr_t in = result ? *result : 0;
    if (inner_) {
        // The forwarding lambda already holds the channel and the result pointer, so the inner
        // object writes straight to the caller's variable. In the scripted case the first output
        // goes before the result field, and a null result still uses up an answer.
        forward(inner_);
    } else if (auto a = next(operation); a && result) {
        *result = a->outputs.empty() ? a->result : a->outputs[0];
    }
    record(operation, {channel, in}, {result ? *result : 0});
}

// Takes the getter as a member pointer, so one body serves both version texts.
const char* RecordingHwControl::text(const char* operation, const char* (IHwControlBase::*forward)()) {
    const char* t = nullptr;
    if (inner_) {
        t = (inner_->*forward)();
    } else {
        auto a = next(operation);
        // The text is kept in a member because the caller gets a bare pointer that must outlive
        // this call. The next scripted call of the same operation replaces the string, so an
        // earlier pointer should not be used after that.
        texts_[operation] = a ? a->text : std::string();
        t = texts_[operation].c_str();
    }
    // Logs the address of the text, not its characters.
    record(operation, {}, {ptr(t)});
    return t;
}

void RecordingHwControl::scanChannelByTuner(int channel, intptr_t* result) {
    scan("scanChannelByTuner", channel, result,
         [&](IHwControlBase* c) { c->scanChannelByTuner(channel, result); });
}
void RecordingHwControl::scanChannelByDecoder(int channel, intptr_t* result) {
    scan("scanChannelByDecoder", channel, result,
         [&](IHwControlBase* c) { c->scanChannelByDecoder(channel, result); });
}

// These macros turn the method's own name into the key for both script and log, so the two cannot
// drift apart from the method.
#define KIVO_PLAIN_1(op)                                       \
    void RecordingHwControl::op(int a) {                       \
        plain(#op, {a}, [&](IHwControlBase* c) { c->op(a); }); \
    }
#define KIVO_PLAIN_0(op)                                     \
    void RecordingHwControl::op() {                          \
        plain(#op, {}, [&](IHwControlBase* c) { c->op(); }); \
    }
#define KIVO_VALUED_0(R, op)                                                   \
    R RecordingHwControl::op() {                                               \
        return valued<R>(#op, {}, [&](IHwControlBase* c) { return c->op(); }); \
    }
#define KIVO_VALUED_1(R, op)                                                     \
    R RecordingHwControl::op(int a) {                                            \
        return valued<R>(#op, {a}, [&](IHwControlBase* c) { return c->op(a); }); \
    }

// One line defines one override; the macro must fit the method's argument count and return type.
KIVO_PLAIN_1(setBrightness)
KIVO_PLAIN_1(setSaturation)
KIVO_PLAIN_1(setContrast)
KIVO_PLAIN_1(setSharpness)
KIVO_PLAIN_1(setAdjustColor)
KIVO_PLAIN_1(setHue)
KIVO_PLAIN_1(setAudioMute)
KIVO_PLAIN_1(setGammaCorrection)
KIVO_PLAIN_1(setTvAudioMode)
KIVO_PLAIN_1(applyVideoSyncMode)
KIVO_PLAIN_1(setFineTune)
KIVO_PLAIN_1(setNoiseReduction)
KIVO_PLAIN_1(setVideoSignalType)
KIVO_PLAIN_1(setTvChannel)
KIVO_PLAIN_1(setSourceSwitching)
KIVO_PLAIN_0(resetMtsAfterTune)
KIVO_PLAIN_0(refreshTvAudio)
KIVO_PLAIN_0(afterGraphStop)
KIVO_PLAIN_0(resetMts)
KIVO_PLAIN_0(refreshVideoDecoder)
KIVO_PLAIN_0(applyVideoSettings)
KIVO_PLAIN_0(reapplyVideoSettings)
KIVO_PLAIN_0(startMtsReset)
KIVO_PLAIN_0(completeMtsReset)
KIVO_VALUED_0(bool, applyTvOutFormat)
KIVO_VALUED_0(bool, redetectDevice)
KIVO_VALUED_0(bool, onGraphStop)
KIVO_VALUED_0(bool, checkVideoLock)
KIVO_VALUED_0(int, applyGrSetting)
KIVO_VALUED_0(int, apply3DSetting)
KIVO_VALUED_1(int, getBoardSensor)
KIVO_VALUED_1(int, setGrEnable)
KIVO_VALUED_1(int, set3DEnable)
KIVO_VALUED_1(bool, setEncoderFormat)
KIVO_VALUED_1(int, pollHardwareButton)
KIVO_VALUED_1(int, selectVideoSource)
KIVO_VALUED_1(DVBT_PID_Data*, getDvbtChannelInfo)
KIVO_VALUED_0(IBaseFilter*, getCaptureFilter)
KIVO_VALUED_0(IBaseFilter*, getAudioCaptureFilter)
KIVO_VALUED_0(IBaseFilter*, getTunerFilter)
KIVO_VALUED_0(IBaseFilter*, getVideoInputFilter)
KIVO_VALUED_0(IBaseFilter*, getCrossbarFilter)
KIVO_VALUED_0(IBaseFilter*, getTvAudioFilter)
KIVO_VALUED_0(IBaseFilter*, getNetworkProvider)
KIVO_VALUED_0(IBaseFilter*, getBdaTunerFilter)
KIVO_VALUED_0(IBaseFilter*, getTsCaptureFilter)
KIVO_VALUED_0(IBaseFilter*, getTifFilter)
KIVO_VALUED_0(IBaseFilter*, getSectionsFilter)

bool RecordingHwControl::applyVideoFormat(int is625Lines, int videoStandard) {
    return valued<bool>("applyVideoFormat", {is625Lines, videoStandard},
                        [&](IHwControlBase* c) { return c->applyVideoFormat(is625Lines, videoStandard); });
}

bool RecordingHwControl::checkDeviceStatus(int* errorCode) {
    // errorCode is read before the call because it may be overwritten; the log then has the old
    // value among the arguments and the new one among the results.
    intptr_t in = errorCode ? *errorCode : 0;
    bool r = false;
    if (inner_) {
        r = inner_->checkDeviceStatus(errorCode);
    } else if (auto a = next("checkDeviceStatus")) {
        r = a->result != 0;
        writeOutputs(*a, {errorCode});
    }
    record("checkDeviceStatus", {in}, {r, errorCode ? *errorCode : 0});
    return r;
}

// Scripted outputs are the button first and the code second, and the result field decides the
// return value. The values passed in are not logged.
bool RecordingHwControl::getIrCode(int* buttonValue, int* irCode) {
    bool r = false;
    if (inner_) {
        r = inner_->getIrCode(buttonValue, irCode);
    } else if (auto a = next("getIrCode")) {
        r = a->result != 0;
        writeOutputs(*a, {buttonValue, irCode});
    }
    record("getIrCode", {}, {r, buttonValue ? *buttonValue : 0, irCode ? *irCode : 0});
    return r;
}

int RecordingHwControl::eepromCommand(EepromRequest* request) {
    int r = 0;
    if (inner_) {
        r = inner_->eepromCommand(request);
    } else if (auto a = next("eepromCommand")) {
        r = static_cast<int>(a->result);
        // The first scripted output lands in the request itself, while the result field is the
        // return value. Without outputs the request stays as the caller filled it.
        if (request && !a->outputs.empty()) request->result = static_cast<int>(a->outputs[0]);
    }
    // Address and operation count as arguments and the request's result field as a result; a null
    // request logs zeros.
    record("eepromCommand", {ptr(request), request ? request->operation : 0},
           {r, request ? request->result : 0});
    return r;
}

int RecordingHwControl::detectVideoSignal(int source, int* is625Lines, int* locked, int* videoStandard) {
    int r = 0;
    if (inner_) {
        r = inner_->detectVideoSignal(source, is625Lines, locked, videoStandard);
    } else if (auto a = next("detectVideoSignal")) {
        r = static_cast<int>(a->result);
        // Order of the scripted outputs: line system, lock, standard. With outputs {1, 1} the
        // standard keeps the caller's value, and that value is what gets logged.
        writeOutputs(*a, {is625Lines, locked, videoStandard});
    }
    record("detectVideoSignal", {source},
           {r, is625Lines ? *is625Lines : 0, locked ? *locked : 0, videoStandard ? *videoStandard : 0});
    return r;
}

const char* RecordingHwControl::getDriverVersion() {
    return text("getDriverVersion", &IHwControlBase::getDriverVersion);
}
const char* RecordingHwControl::getFirmwareVersion() {
    return text("getFirmwareVersion", &IHwControlBase::getFirmwareVersion);
}

void RecordingHwControl::initTuner(IGraphBuilder* sinkGraph, IGraphBuilder* graph) {
    // Both graphs are logged by address, so a test can compare them with the graphs it passed.
    plain("initTuner", {ptr(sinkGraph), ptr(graph)},
          [&](IHwControlBase* c) { c->initTuner(sinkGraph, graph); });
}

void RecordingHwControl::tuneDvbtChannel(IGraphBuilder* graph, int unused) {
    // The second argument is still forwarded and logged, whatever its name says.
    plain("tuneDvbtChannel", {ptr(graph), unused},
          [&](IHwControlBase* c) { c->tuneDvbtChannel(graph, unused); });
}

}  // namespace kivo::test

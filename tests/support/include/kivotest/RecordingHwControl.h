// A control object for tests of the engine and its neighbours: logs every call (operation, arguments,
// results, platform-clock time) and forwards it to a wrapped control, or answers from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "IHwControlBase.h"

namespace kivo::test {

struct HwCall {
    std::string name;               // the operation
    std::vector<intptr_t> args;     // in order; pointers as their values, outputs' values as passed in
    std::vector<intptr_t> results;  // the return value (non-void operations) then each output's value
    unsigned long time = 0;         // GetTickCount when the call returned
};

// What an operation answers while no control is wrapped: its return value, then its outputs in
// order (a scan step's result, checkDeviceStatus' error code, detectVideoSignal's three …).
struct HwAnswer {
    HwAnswer(intptr_t r = 0, std::vector<intptr_t> o = {}, std::string t = {})
        : result(r), outputs(std::move(o)), text(std::move(t)) {}
    intptr_t result = 0;
    std::vector<intptr_t> outputs;
    std::string text;  // getDriverVersion, getFirmwareVersion
};

class RecordingHwControl : public IHwControlBase {
  public:
    // With `inner`, every call is forwarded (not owned); without, the script answers.
    explicit RecordingHwControl(IHwControlBase* inner = nullptr) : inner_(inner) {}
    virtual ~RecordingHwControl() = default;
    // Forwards from now on to `inner` (null: the script answers).
    void forwardTo(IHwControlBase* inner) { inner_ = inner; }

    // Queues an answer for `operation`; the last one queued stays and answers every later call.
    // Unscripted operations answer 0, null and "" and leave their outputs as they are.
    void script(const std::string& operation, HwAnswer answer);

    const std::vector<HwCall>& calls() const { return calls_; }
    // The operations called, in order.
    std::vector<std::string> names() const;
    // The calls of one operation.
    std::vector<HwCall> callsOf(const std::string& operation) const;
    void clear() { calls_.clear(); }

    void scanChannelByTuner(int channel, intptr_t* result) override;
    void scanChannelByDecoder(int channel, intptr_t* result) override;
    void setBrightness(int percent) override;
    void setSaturation(int percent) override;
    void setContrast(int percent) override;
    void setSharpness(int percent) override;
    void setAdjustColor(int on) override;
    void setHue(int percent) override;
    void setAudioMute(int mute) override;
    void setGammaCorrection(int level) override;
    void setTvAudioMode(int mode) override;
    bool applyVideoFormat(int is625Lines, int videoStandard) override;
    bool applyTvOutFormat() override;
    bool redetectDevice() override;
    bool checkDeviceStatus(int* errorCode) override;
    void applyVideoSyncMode(int source) override;
    bool getIrCode(int* buttonValue, int* irCode) override;
    bool onGraphStop() override;
    int eepromCommand(EepromRequest* request) override;
    int getBoardSensor(int type) override;
    void setFineTune(int fineTune) override;
    void setNoiseReduction(int level) override;
    IBaseFilter* getCaptureFilter() override;
    IBaseFilter* getAudioCaptureFilter() override;
    IBaseFilter* getTunerFilter() override;
    IBaseFilter* getVideoInputFilter() override;
    IBaseFilter* getCrossbarFilter() override;
    IBaseFilter* getTvAudioFilter() override;
    const char* getDriverVersion() override;
    const char* getFirmwareVersion() override;
    void resetMtsAfterTune() override;
    void refreshTvAudio() override;
    void afterGraphStop() override;
    void initTuner(IGraphBuilder* sinkGraph, IGraphBuilder* graph) override;
    void resetMts() override;
    void setVideoSignalType(int signalType) override;
    int setGrEnable(int on) override;
    int set3DEnable(int on) override;
    bool setEncoderFormat(int graphKind) override;
    int pollHardwareButton(int arg) override;
    void refreshVideoDecoder() override;
    int selectVideoSource(int source) override;
    void setTvChannel(int channel) override;
    int detectVideoSignal(int source, int* is625Lines, int* locked, int* videoStandard) override;
    bool checkVideoLock() override;
    void applyVideoSettings() override;
    void reapplyVideoSettings() override;
    void setSourceSwitching(int on) override;
    void startMtsReset() override;
    void completeMtsReset() override;
    int applyGrSetting() override;
    int apply3DSetting() override;
    DVBT_PID_Data* getDvbtChannelInfo(int channelIndex) override;
    IBaseFilter* getNetworkProvider() override;
    IBaseFilter* getBdaTunerFilter() override;
    IBaseFilter* getTsCaptureFilter() override;
    IBaseFilter* getTifFilter() override;
    IBaseFilter* getSectionsFilter() override;
    void tuneDvbtChannel(IGraphBuilder* graph, int unused) override;

  private:
    // The scripted answer of a call (consumed unless it is the last queued), or null.
    std::optional<HwAnswer> next(const char* operation);
    void record(const char* operation, std::vector<intptr_t> args, std::vector<intptr_t> results);
    // A void operation with plain arguments.
    template <class F>
    void plain(const char* operation, std::vector<intptr_t> args, F forward);
    // An operation with a value result and plain arguments.
    template <class R, class F>
    R valued(const char* operation, std::vector<intptr_t> args, F forward);
    // A scan step.
    template <class F>
    void scan(const char* operation, int channel, intptr_t* result, F forward);
    // The answer's outputs written through `outs` (those given).
    void writeOutputs(const HwAnswer& a, std::initializer_list<int*> outs);
    const char* text(const char* operation, const char* (IHwControlBase::*forward)());

    IHwControlBase* inner_;
    std::map<std::string, std::deque<HwAnswer>> script_;
    std::map<std::string, std::string> texts_;
    std::vector<HwCall> calls_;
};

}  // namespace kivo::test

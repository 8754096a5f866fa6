// The analog TV channel scan of boards whose tuner module is programmed over I2C: one channel per scan
// step, either by sweeping the module's AFC around the plan frequency (the full scan) or by the video
// decoder's lock at the plan frequency (the quick scan). Each step writes the channel's enabled and ok
// bits and its fine-tune offset into the channel table. The callers build one object per step; only
// the quick scan's helper graph spans the steps (made at the begin step, released at the end step).
#pragma once

#include <cstdint>
#include <vector>

#include <dshow.h>

#include "I2C_Interface.h"
#include "MyDebug.h"

class IChannelProp;

// Channel arguments and results of the scan steps.
inline constexpr int SCAN_STEP_BEGIN = -2;
inline constexpr int SCAN_STEP_END = -3;
inline constexpr intptr_t SCAN_FOUND_BIT = 0x10000;

// One sample of a sweep: the offset from the plan frequency in 62.5 kHz steps and the AFC reading.
struct AdcTest {
    int offset;
    int afc;
    int reserved;
};

class ScanChAlgorithm {
  public:
    // The bus, the tuner's 7-bit address, the WDM tuner filter (may be null) and the channel table of
    // the current tuner source; none is owned.
    ScanChAlgorithm(I2C_Interface* bus, int tunerAddress, IBaseFilter* tuner, IChannelProp* channels);
    virtual ~ScanChAlgorithm();
    ScanChAlgorithm(const ScanChAlgorithm&) = delete;
    ScanChAlgorithm& operator=(const ScanChAlgorithm&) = delete;

    // channel -2 / -3 begin and end a scan (result -2 / -3); any other value is a plan channel:
    // result channel | 0x10000 when a station was found, else the channel.
    void scanChByTunerAlgorithm(int channel, intptr_t* result);
    void scanChByDecoderLock(int channel, intptr_t* result);

    // Steps of the full scan, open for the device modules and tests.
    bool sweepAfc(int freqHz, int fromStep, int toStep, int step, std::vector<AdcTest>& samples);
    void outputDebugScanVector(int stepSize, const std::vector<AdcTest>& samples);
    bool selectFineTune(const std::vector<AdcTest>& samples, int* fineTune);
    bool isFrequencyFound(int channel, int fineTune, int* freqOut);
    bool checkVideoDecoderSignalExist(int channel, int fineTune);
    intptr_t storeResult(int channel, bool found, int fineTune);
    bool buildScanGraph();
    bool releaseScanGraph();

    // Offsets of the coarse samples after which the AFC reading changes; the four samples after a
    // change are not compared.
    static std::vector<int> afcEdges(const std::vector<AdcTest>& samples);
    // The fine-tune choice for a module type (the IF-demodulator type reads a signed AFC).
    static bool selectFineTuneFor(int tunerType, const std::vector<AdcTest>& samples, int* fineTune);

    // The quick scan's process-wide graph (null outside a scan).
    static IGraphBuilder* scanGraph();

  private:
    // Makes a plan channel current with no fine-tune offset; false without a table.
    bool startChannel(int channel, intptr_t* result);

    I2C_Interface* bus_;
    IChannelProp* channels_;
    std::vector<int> found_;
    MyDebug debug_{MYDEBUG_ARGS("ScanChAlgorithm")};
    int tunerAddress_;
    IBaseFilter* tuner_;
};

// The wrapper base of the heron PCI encoder cards, built like the Conexant base over the filters the
// module found: the heron driver access on the multiplexer, the GPIO bus on the capture filter, picture
// values on the capture filter's proc amp, the encoder sets from the store's encoder settings record,
// the noise-reduction presets, and the analog decoder's status.
#pragma once

#include <cstdint>

#include "CaptureProcAmp.h"
#include "BoardFilterSearch.h"
#include "RdXXX_Filter.h"

struct EncoderChipStatus;

// The 20-byte noise-reduction preset of a level (1 to 4; any other level gives level 1's).
struct HeronNoisePreset {
    uint8_t bytes[20];
};
HeronNoisePreset heronNoiseReductionPreset(int level);

class RdXXX_HeronBase : public CaptureProcAmp<RdXXX_Filter> {
  public:
    RdXXX_HeronBase(IKivoProp* property, const BoardFilterSet& filters);
    ~RdXXX_HeronBase() override;

    IBaseFilter* getCaptureFilter() override;
    bool setEncoderFormat(int graphKind) override;
    bool setDefaultEncoderFormat() override;
    void setNoiseReduction(int level) override;
    int detectTunerAddress() override { return probeTunerAddress(); }
    void setTvChannel(int channel) override;
    int eepromCommand(EepromRequest* request) override;
    // A multiplexer without the heron set is a driver that could not be activated (36).
    bool checkDeviceStatus(int* errorCode) override;
    void startMtsReset(int* started) override {
        if (started) *started = 0;
    }

    // The capture filter's analog decoder: 625-line flag, lock and standard; 0 without a capture filter.
    int getVideoDecoderStatus(int* is625Lines, int* locked, int* videoStandard);

  protected:
    // The heron access and bus (owned from now on) are made by the model.
    void adoptHeronDriver(IDriverInterface* driver, I2C_Interface* i2c);
    bool sendFullSet(const EncoderChipStatus& record);

    IBaseFilter* capture_;
};

// The control object of the Conexant encoder boards: the generic device control with picture,
// input, tuning, video format and comb-filter requests sent to the model wrapper, the tuning state it
// remembers (forgotten at scan begin and end), and the EEPROM requests' follow-ups.
#pragma once

#include "DsHwControl.h"

class ConexantControl : public DsHwControl {
  public:
    ConexantControl(ISrcFilter_Base* wrapper, IKivoProp* property);
    ~ConexantControl() override;

    void scanChannelByTuner(int channel, intptr_t* result) override;
    void scanChannelByDecoder(int channel, intptr_t* result) override;
    bool onGraphStop() override;
    void resetMtsAfterTune() override;
    void initTuner(IGraphBuilder* sinkGraph, IGraphBuilder* graph) override;
    void resetMts() override;
    int selectVideoSource(int source) override;
    void setTvChannel(int channel) override;
    int applyGrSetting() override;
    int apply3DSetting() override;
    bool checkWrapperFirmware(bool* mismatch) override;

  protected:
    // The model wrapper sets its decoder itself as it detects.
    void followDetectedStandard(bool, int) override {}
    // The decoder chip takes the picture values, through the model wrapper.
    void sendPicture(VideoProcAmpProperty property, int percent) override;
    int scalerResolution(int, int recordResolution) const override { return recordResolution; }

  private:
    void forgetTuning();
    MyDebug conexantDebug_{"conexantControl", "ConexantControl"};
};

// The device and input-switch strategies on the simulated box as the engine calls them: one strategy
// object per operation through the exports, the sound card logged beside the device, and the media
// control the strategies made stopped and deleted at the end.
#pragma once

#include "HwEncoderFixture.h"
#include "IDsHwCtl_Imp.h"
#include "IMyMediaControl.h"
#include "ISourceCtl.h"
#include "StrategyLog.h"

namespace graphtest {

class BoardStrategyFixture : public HwEncoderFixture {
  protected:
    // Time shift on, preview mode.
    void SetUp() override;
    void TearDown() override;
    // A fresh device strategy (alg_closeHwrules, alg_initHwrules, alg_IDsHwCtl_Imp).
    IDsHwCtl_Imp* deviceStrategy();
    // A fresh input-switch strategy (srcDll_closeSourceCtl, srcDll_initSourceCtl, srcDll_getSourceCtl).
    ISourceCtl* sourceStrategy();

    strategytest::RecordingSoundCard card{hw};
    IMyMediaControl* mediaCtl = nullptr;
};

}  // namespace graphtest

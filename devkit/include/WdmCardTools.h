// What the helpers of the cards driven through their WDM filters alone share: the bus over the capture
// filter and the IR reader on it, the tuner's address, the comb-filter chips reported absent and the
// configured country's format.
#pragma once

#include <memory>

#include <dshow.h>

#include "DetectedVideoFormat.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "KivoIrIc.h"

// `Bus` is the card's I2C access, built over the capture filter.
template <class Bus>
class WdmCardTools {
  public:
    WdmCardTools(IKivoProp* property, IBaseFilter* capture)
        : property_(property), i2c_(std::make_unique<Bus>(capture)) {
        if (IHardwareProp* hw = property_ ? property_->getHardwareProp() : nullptr) {
            // The cards have neither comb-filter chip.
            hw->setParam(HWPARAM_GR_EXIST, grExist_);
            hw->setParam(HWPARAM_3D_EXIST, threeDExist_);
        }
        if (property_) property_->setVersionInfo(0, nullptr, nullptr);
        ir_ = std::make_unique<KivoIrIc>(i2c_.get());
    }
    virtual ~WdmCardTools() = default;
    WdmCardTools(const WdmCardTools&) = delete;
    WdmCardTools& operator=(const WdmCardTools&) = delete;

    Bus* getI2c() { return i2c_.get(); }
    int getTunerI2cAddress() const { return tunerAddress_; }
    // The configured country: its 50 Hz flag and air tuner system (locked is 1); answers 1.
    int getCountryFormat(int, int* is625Lines, int* locked, int* standard) {
        currentCountryFormat(is625Lines, standard);
        if (locked) *locked = 1;
        return 1;
    }

  protected:
    IKivoProp* property_;
    std::unique_ptr<Bus> i2c_;
    std::unique_ptr<KivoIrIc> ir_;
    int tunerAddress_ = 96;
    int grExist_ = 0, threeDExist_ = 0;
};

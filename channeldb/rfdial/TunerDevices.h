// Tuner module devices: the common base with the module record and TV system list, the single-conversion
// PLL modules and the double-conversion modules.
#pragma once

#include <cstdint>

#include "ITunerDataBase.h"
#include "SettingString.h"
#include "TunerModules.h"

class TunerDeviceBase : public ITunerDevice {
  public:
    explicit TunerDeviceBase(const TunerModuleInfo* info);

    int getManufacturerId() override;
    int getTunerType() override;
    int getTunerId() override;
    const char* getTunerName() override;
    int adjustFreq(int freqHz, int steps) override;
    ISettingData* getTvSystemList() override;
    bool isTvSystemSupported(int tvSystem) override;
    int getFreqStep() override;

    const TunerModuleInfo* info() const { return info_; }

  protected:
    const TunerModuleInfo* info_;
    SettingString tvSystems_;
};

// Single-conversion PLL modules: divider, control and band bytes, and for the IF-demodulator types the
// demodulator's register bytes at 0x43.
class PhilipsTuner : public TunerDeviceBase {
  public:
    explicit PhilipsTuner(const TunerModuleInfo* info) : TunerDeviceBase(info) {}

    int getLockedStatus(I2C_Interface* bus, int i2cAddress, int* afc, int* locked) override;
    bool setTunerFreq(I2C_Interface* bus, int i2cAddress, int tvSystem, int freqHz) override;
    bool setTunerFreqPowerOnReset(I2C_Interface* bus, int i2cAddress, int tvSystem, int freqHz) override;
    bool getTunerFreqI2cCode(uchar* pllBytes, int* pllLen, uchar* ifBytes, int* ifLen, int tvSystem,
                             int freqHz) override;

    // The set of the first record pair with that TV system, else of the first pair.
    const PllBandParams* paramsFor(int tvSystem) const;
};

// Double-conversion modules 48 and 49: two local oscillators programmed with eight bytes.
class SonyTuner : public TunerDeviceBase {
  public:
    explicit SonyTuner(const TunerModuleInfo* info) : TunerDeviceBase(info) {}

    int getManufacturerId() override { return TUNER_MAKER_SONY; }
    int getLockedStatus(I2C_Interface* bus, int i2cAddress, int* afc, int* locked) override;
    bool setTunerFreq(I2C_Interface* bus, int i2cAddress, int tvSystem, int freqHz) override;
    bool setTunerFreqPowerOnReset(I2C_Interface* bus, int i2cAddress, int tvSystem, int freqHz) override;
    bool getTunerFreqI2cCode(uchar* pllBytes, int* pllLen, uchar* ifBytes, int* ifLen, int tvSystem,
                             int freqHz) override;

    int getIfFrequency() const { return ifFrequency_; }

  private:
    int32_t ifFrequency_ = 0;
};

// The tuner library as other libraries see it: tuner module devices, the module database in slot order,
// module ids, makers and types, and the rfdial exports (each exported twice: name and _name).
#pragma once

#include "I2C_Interface.h"
#include "KivoExport.h"
#include "TvSystem.h"

class ISettingData;

// Tuner makers (manufacturer ids).
inline constexpr int TUNER_MAKER_PHILIPS = 0;
inline constexpr int TUNER_MAKER_TEMIC = 1;
inline constexpr int TUNER_MAKER_SAMSUNG = 2;
inline constexpr int TUNER_MAKER_LG = 3;
inline constexpr int TUNER_MAKER_SONY = 6;
inline constexpr int TUNER_MAKER_TCL = 7;

// Tuner types (masks).
inline constexpr int TUNER_TYPE_SIMPLE = 0x1;
inline constexpr int TUNER_TYPE_IFDEMOD_MK3 = 0x10;  // IF demodulator at 0x43, fifth PLL byte
inline constexpr int TUNER_TYPE_FQ1216ME = 0x100;
inline constexpr int TUNER_TYPE_FI1216MF = 0x1000;
inline constexpr int TUNER_TYPE_IFDEMOD_MK5 = 0x10000;  // IF demodulator at 0x43
inline constexpr int TUNER_TYPE_TEMIC = 0x1000000;
inline constexpr int TUNER_TYPE_LG = 0x2000000;
inline constexpr int TUNER_TYPE_SAMSUNG = 0x3000000;
inline constexpr int TUNER_TYPE_SONY = 0x4000000;  // double conversion

// The IF demodulator's 7-bit I2C address.
inline constexpr int TUNER_IF_DEMOD_ADDRESS = 0x43;
// Hz per PLL divider step.
inline constexpr int TUNER_FREQ_STEP_HZ = 62500;

// Tuner module ids.
inline constexpr int TUNER_BTF_ZK48X = 48;
inline constexpr int TUNER_BTF_ZB48X = 49;
inline constexpr int TUNER_FI1216 = 1216;
inline constexpr int TUNER_FI1236 = 1236;
inline constexpr int TUNER_FI1246 = 1246;
inline constexpr int TUNER_FI1256 = 1256;
inline constexpr int TUNER_SAMSUNG_NTSC = 3262;
inline constexpr int TUNER_SAMSUNG_PALBG = 3263;
inline constexpr int TUNER_SAMSUNG_PALI = 3265;
inline constexpr int TUNER_SAMSUNG_PALDK = 3267;
inline constexpr int TUNER_TEMIC_NTSC = 5262;
inline constexpr int TUNER_TEMIC_PALBG = 5263;
inline constexpr int TUNER_TEMIC_PALI = 5265;
inline constexpr int TUNER_TEMIC_PALDK = 5267;
inline constexpr int TUNER_LG_NTSC = 6262;
inline constexpr int TUNER_LG_PALBG = 6263;
inline constexpr int TUNER_LG_PALI = 6265;
inline constexpr int TUNER_LG_PALDK = 6267;
inline constexpr int TUNER_TCL2002MI_3 = 6269;
inline constexpr int TUNER_TCL2002N_5 = 6270;
inline constexpr int TUNER_FQ1236_MK3 = 12363;
inline constexpr int TUNER_FQ1236_MK5 = 12365;
inline constexpr int TUNER_BTF_PK46XZ = 12367;
inline constexpr int TUNER_FI1256MP = 12560;
inline constexpr int TUNER_FQ1286_MK5 = 12865;
inline constexpr int TUNER_FI1216MF = 21160;
inline constexpr int TUNER_FI1216MP = 21161;
inline constexpr int TUNER_FQ1216ME = 21164;
inline constexpr int TUNER_FQ1216MEI_MK3 = 21166;
inline constexpr int TUNER_FQ1216MEI_MK5 = 21167;

// One tuner module: how it receives TV systems and how a frequency becomes its I2C bytes.
class ITunerDevice {
  public:
    virtual int getManufacturerId() = 0;
    virtual int getTunerType() = 0;
    virtual int getTunerId() = 0;
    virtual const char* getTunerName() = 0;
    // freqHz + steps divider steps.
    virtual int adjustFreq(int freqHz, int steps) = 0;
    virtual ISettingData* getTvSystemList() = 0;
    virtual bool isTvSystemSupported(int tvSystem) = 0;
    virtual int getLockedStatus(I2C_Interface* bus, int i2cAddress, int* afc, int* locked) = 0;
    virtual bool setTunerFreq(I2C_Interface* bus, int i2cAddress, int tvSystem, int freqHz) = 0;
    virtual bool setTunerFreqPowerOnReset(I2C_Interface* bus, int i2cAddress, int tvSystem, int freqHz) = 0;
    // *pllLen and *ifLen give the room of the two buffers and come back as the numbers of bytes;
    // give 8 each. False, with nothing written, when the bytes do not fit.
    virtual bool getTunerFreqI2cCode(uchar* pllBytes, int* pllLen, uchar* ifBytes, int* ifLen, int tvSystem,
                                     int freqHz) = 0;
    virtual int getFreqStep() = 0;
    virtual ~ITunerDevice() = default;
};

// The tuner module database. The list results are its own lists, rebuilt by the next call.
class ITunerDataBase {
  public:
    virtual ISettingData* getManufacturerList() = 0;
    // manufacturerId -1: every maker.
    virtual ISettingData* getTunerList(int manufacturerId, int tvSystem) = 0;
    virtual ISettingData* getTunerListByType(int tunerType, int tvSystem) = 0;
    // The preferred module of a type for a TV system; -1 when none (with a "Warn" box for known types).
    virtual int getDefaultTuner(int tunerType, int tvSystem) = 0;
    virtual ISettingData* getTvSystemListOf(int tunerId) = 0;
    virtual ISettingData* getTvSystemList() = 0;
    virtual ITunerDevice* getTunerDevice(int tunerId) = 0;
    // *manufacturerId in/out, *tunerId out; both unchanged when false.
    virtual bool findTunerForHardware(int hardwareId, int tvSystem, int* manufacturerId, int* tunerId) = 0;
    virtual ~ITunerDataBase() = default;
};

KIVO_DECLARE_EXPORT_TWICE(ITunerDataBase*, rfdial_getTunerDataBase, ())
KIVO_DECLARE_EXPORT_TWICE(bool, rfdial_setTunerFreq,
                          (I2C_Interface * bus, int i2cAddress, int tunerId, int tvSystem, int freqHz))
KIVO_DECLARE_EXPORT_TWICE(bool, rfdial_setTunerFreq_PowerOnReset,
                          (I2C_Interface * bus, int i2cAddress, int tunerId, int tvSystem, int freqHz))
KIVO_DECLARE_EXPORT_TWICE(int, rfdial_getTunerLockedStatus,
                          (I2C_Interface * bus, int i2cAddress, int tunerId, int* afc, int* locked))
KIVO_DECLARE_EXPORT_TWICE(int, rfdial_getTunerFreq_I2cCode,
                          (uchar * pllBytes, int* pllLen, uchar* ifBytes, int* ifLen, int tunerId,
                           int tvSystem, int freqHz))

// Signatures for callers that resolve the exports at run time.
using RfdialGetTunerDataBaseFn = ITunerDataBase* (*)();
using RfdialSetTunerFreqFn = bool (*)(I2C_Interface*, int, int, int, int);
using RfdialGetTunerLockedStatusFn = int (*)(I2C_Interface*, int, int, int*, int*);
using RfdialGetTunerFreqI2cCodeFn = int (*)(uchar*, int*, uchar*, int*, int, int, int);

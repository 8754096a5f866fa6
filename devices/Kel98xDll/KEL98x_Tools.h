// The CX2388x card's helpers: its I2C bus over the capture filter, the IR receiver reader on that bus,
// the video lock from the bridge's status register and the configured country's format.
#pragma once

#include <memory>

#include "KEL98x_i2c.h"
#include "KivoIrIc.h"
#include "MyDebug.h"

class IKivoProp;

class KEL98x_Tools {
  public:
    // The filters are the control object's (not owned).
    KEL98x_Tools(IKivoProp* property, IBaseFilter* crossbar, IBaseFilter* tuner, IBaseFilter* tvAudio,
                 IBaseFilter* capture, IBaseFilter* videoInput, IBaseFilter* boardAudio,
                 IBaseFilter* soundAudio);
    virtual ~KEL98x_Tools();
    KEL98x_Tools(const KEL98x_Tools&) = delete;
    KEL98x_Tools& operator=(const KEL98x_Tools&) = delete;

    KEL98x_i2c* getI2c() { return i2c_.get(); }
    int getTunerI2cAddress() const { return tunerAddress_; }
    // Bit 6 of the video status register in 20 reads, 20 ms apart; false at the first clear bit or
    // failed read.
    bool waitVideoLock();
    // The configured country: its 50 Hz flag and air tuner system (locked is 1); answers 1.
    int getCountryFormat(int source, int* is625Lines, int* locked, int* standard);
    // The card has no IR receiver of its own.
    int readIrCode() { return 0; }
    bool redetectDevice() { return true; }
    bool setEncoderFormat() { return true; }

  private:
    MyDebug debug_{"Kel98xDll\\Kel98x_Tools", "KEL98x_Tools"};
    IKivoProp* property_;
    std::unique_ptr<KEL98x_i2c> i2c_;
    std::unique_ptr<KivoIrIc> ir_;
    int tunerAddress_ = 96;
    int grExist_ = 0, threeDExist_ = 0;
    IBaseFilter* crossbar_;
    IBaseFilter* tuner_;
    IBaseFilter* tvAudio_;
    IBaseFilter* capture_;
    IBaseFilter* videoInput_;
    IBaseFilter* boardAudio_;
    IBaseFilter* soundAudio_;
};

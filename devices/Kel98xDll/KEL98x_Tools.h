// The CX2388x card's helpers: its I2C bus over the capture filter, the IR receiver reader on that bus,
// the video lock from the bridge's status register and the configured country's format.
#pragma once

#include <memory>

#include "KEL98x_i2c.h"
#include "MyDebug.h"
#include "WdmCardTools.h"

class IKivoProp;

class KEL98x_Tools : public WdmCardTools<KEL98x_i2c> {
  public:
    // The filters are the control object's (not owned).
    KEL98x_Tools(IKivoProp* property, IBaseFilter* crossbar, IBaseFilter* tuner, IBaseFilter* tvAudio,
                 IBaseFilter* capture, IBaseFilter* videoInput, IBaseFilter* boardAudio,
                 IBaseFilter* soundAudio);
    ~KEL98x_Tools() override;

    // Bit 6 of the video status register in 20 reads, 20 ms apart; false at the first clear bit or
    // failed read.
    bool waitVideoLock();
    // The card has no IR receiver of its own.
    int readIrCode() { return 0; }
    bool redetectDevice() { return true; }
    bool setEncoderFormat() { return true; }

  private:
    MyDebug debug_{"Kel98xDll\\Kel98x_Tools", "KEL98x_Tools"};
    IBaseFilter* crossbar_;
    IBaseFilter* tuner_;
    IBaseFilter* tvAudio_;
    IBaseFilter* capture_;
    IBaseFilter* videoInput_;
    IBaseFilter* boardAudio_;
    IBaseFilter* soundAudio_;
};

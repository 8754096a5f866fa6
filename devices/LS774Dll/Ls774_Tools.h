// The NEC-bridge card's helpers: its bus (which transfers nothing) and the IR reader on it, the
// configured country's format, and the encoder's bit rate from the engine's encoder settings.
#pragma once

#include <memory>

#include "KivoIrIc.h"
#include "Ls774_i2c.h"
#include "MyDebug.h"

class IKivoProp;

class Ls774_Tools {
  public:
    // The filters are the control object's (not owned).
    Ls774_Tools(IKivoProp* property, IBaseFilter* crossbar, IBaseFilter* tuner, IBaseFilter* tvAudio,
                IBaseFilter* capture, IBaseFilter* encoder, IBaseFilter* audioCapture);
    virtual ~Ls774_Tools();
    Ls774_Tools(const Ls774_Tools&) = delete;
    Ls774_Tools& operator=(const Ls774_Tools&) = delete;

    Ls774_i2c* getI2c() { return i2c_.get(); }
    int getTunerI2cAddress() const { return tunerAddress_; }
    // The IR reader's code (every read of this bus fails, so 0).
    int readIrCode();
    // The configured country: its 50 Hz flag and air tuner system; locked 1; answers 1.
    int getCountryFormat(int source, int* is625Lines, int* locked, int* standard);
    const char* getDriverVersion() const { return "0"; }
    const char* getFirmwareVersion() const { return "0"; }
    // Mode, bit rate and peak of the engine's encoder record, then its audio rate; false when the
    // encoder refused the mode or a rate it was sent.
    bool applyEncoderBitrate();

  private:
    MyDebug debug_{"LS774Dll\\ls774_Tools", "Ls774_Tools"};
    IKivoProp* property_;
    std::unique_ptr<Ls774_i2c> i2c_;
    std::unique_ptr<KivoIrIc> ir_;
    int tunerAddress_ = 96;
    int grExist_ = 0, threeDExist_ = 0;
    IBaseFilter* crossbar_;
    IBaseFilter* tuner_;
    IBaseFilter* tvAudio_;
    IBaseFilter* capture_;
    IBaseFilter* encoder_;
    IBaseFilter* audioCapture_;
};

// The NEC-bridge card's helpers: its bus (which transfers nothing) and the IR reader on it, the
// configured country's format, and the encoder's bit rate from the engine's encoder settings.
#pragma once

#include <memory>

#include "Ls774_i2c.h"
#include "MyDebug.h"
#include "WdmCardTools.h"

class IKivoProp;

class Ls774_Tools : public WdmCardTools<Ls774_i2c> {
  public:
    // The filters are the control object's (not owned).
    Ls774_Tools(IKivoProp* property, IBaseFilter* crossbar, IBaseFilter* tuner, IBaseFilter* tvAudio,
                IBaseFilter* capture, IBaseFilter* encoder, IBaseFilter* audioCapture);
    ~Ls774_Tools() override;

    // The IR reader's code (every read of this bus fails, so 0).
    int readIrCode();
    const char* getDriverVersion() const { return "0"; }
    const char* getFirmwareVersion() const { return "0"; }
    // Mode, bit rate and peak of the engine's encoder record, then its audio rate; false when the
    // encoder refused the mode or a rate it was sent.
    bool applyEncoderBitrate();

  private:
    MyDebug debug_{"LS774Dll\\ls774_Tools", "Ls774_Tools"};
    IBaseFilter* crossbar_;
    IBaseFilter* tuner_;
    IBaseFilter* tvAudio_;
    IBaseFilter* capture_;
    IBaseFilter* encoder_;
    IBaseFilter* audioCapture_;
};

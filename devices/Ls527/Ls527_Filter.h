// The PCI DVB-T card's filter set: the BDA filters of the DVB-T side (Bda_Base) and the analog side
// with the card's bus (Ls527_Filter), and the search for the selected card's filters.
#pragma once

#include <dshow.h>

#include "I2C_Interface.h"
#include "MyDebug.h"

class IKivoProp;
struct IDVBTuningSpace;
struct IDVBTLocator;

class Bda_Base {
  public:
    explicit Bda_Base(IKivoProp* property);
    virtual ~Bda_Base();

    IKivoProp* property;
    I2C_Interface* bus = nullptr;
    // Not owned (the control object holds them).
    IBaseFilter* tsCapture = nullptr;
    IBaseFilter* bdaTuner = nullptr;
    IBaseFilter* networkProvider = nullptr;
    IDVBTuningSpace* tuningSpace = nullptr;
    IDVBTLocator* locator = nullptr;
    IBaseFilter* tif = nullptr;
    IBaseFilter* sections = nullptr;
    const char* driverVersion = "0";
    const char* firmwareVersion = "0";
};

class Ls527_Filter : public Bda_Base {
  public:
    // The bus is a KEL98x_i2c on the video capture filter.
    Ls527_Filter(IKivoProp* property, IBaseFilter* videoCapture, IBaseFilter* crossbar,
                 IBaseFilter* audioCapture);
    ~Ls527_Filter() override;

    IBaseFilter* videoCapture;
    IBaseFilter* crossbar;
    IBaseFilter* audioCapture;

  private:
    MyDebug debug_{"Ls527\\Ls527_Filter", "Ls527_Filter"};
};

class Ls527FilterFactory {
  public:
    explicit Ls527FilterFactory(IKivoProp* property) : property_(property) {}
    // Each output gets the caller's reference. True when the TS capture, BDA tuner, video capture and
    // crossbar were all found (the audio capture does not count).
    bool findFilters(IBaseFilter** tsCapture, IBaseFilter** bdaTuner, IBaseFilter** videoCapture,
                     IBaseFilter** crossbar, IBaseFilter** audioCapture, int kind);

  private:
    IKivoProp* property_;
    MyDebug debug_{"Ls527\\Ls527_FilterFactory", "Ls527FilterFactory"};
};

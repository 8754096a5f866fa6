// The audio property object of a hardware: treble, bass, balance, volume and mute.
#pragma once

#include "IRegistry_RWCtl.h"
#include "RegData.h"

// Slot order is the contract between the deliverables. No virtual destructor: the owner deletes the
// object as its own class.
class IAudioProp : public IRegistry_RWCtl {
  public:
    virtual ISetting* getTrebleSetting() = 0;
    virtual ISetting* getBassSetting() = 0;
    virtual ISetting* getBalanceSetting() = 0;
    virtual ISetting* getVolumeSetting() = 0;
    virtual ISetting* getMuteSetting() = 0;

  protected:
    ~IAudioProp() = default;
};

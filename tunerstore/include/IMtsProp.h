// The MTS property object of a hardware: the runtime TV sound mode word.
#pragma once

#include "IRegistry_RWCtl.h"

// Slot order is the contract between the deliverables. No virtual destructor: the owner deletes the
// object as its own class.
class IMtsProp : public IRegistry_RWCtl {
  public:
    virtual int getMtsMode() = 0;
    virtual int setMtsMode(int mode) = 0;

  protected:
    ~IMtsProp() = default;
};

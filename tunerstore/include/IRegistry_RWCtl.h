// The three operations every persisted object of the configuration store shares.
#pragma once

#include "RegData.h"

// First three slots of every property object: save, readRegistry, writeRegistry. Each interface
// built on it declares its own virtual destructor at its own place in the slot order, so this base
// has none; objects are never deleted through it.
// Results are 1 when the object's values were read or written, 0 when the key was not open (the key
// of an object outside the hardware table, or one that could not be created).
class IRegistry_RWCtl {
  public:
    // Persists the object into its own key (opened in writing mode, created when missing).
    virtual int save() = 0;
    // Loads the persisted values from an opened key; missing values keep their current value.
    virtual int readRegistry(I_HKLM_RegDataRW* key) = 0;
    // Saves the persisted values into an opened key.
    virtual int writeRegistry(I_HKLM_RegDataRW* key) = 0;

  protected:
    ~IRegistry_RWCtl() = default;
};

// kivoboardctl's verbs on a board's I2C bus: raw transactions and IR key presses.
#pragma once

#include "Verbs.h"

namespace kivoboardctl {

// i2c BOARD ADDR TRANSACTION...: each transaction is "w HEX...", "r N" or both (a repeated start
// between); one line each: the bytes read in hex, "ok" or "nack".
int i2cVerb(const Args& args);
// key BOARD CODE [CUSTOM]: presses a key on the board's IR receiver.
int keyVerb(const Args& args);

}  // namespace kivoboardctl

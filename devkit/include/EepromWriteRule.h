// Who may program a board: EEPROM and firmware writes are carried out only while the factory test
// program is the host (global parameter 6 is 7). Every family's eepromCommand asks here first.
#pragma once

#include "IHwControlBase.h"

// True while the factory test program is the host.
bool eepromWriteAllowed();

// For a write (operation 2) while another program is the host: nothing may be written, the request's
// result becomes 0x1234 and the answer is true (the caller returns at once). False otherwise.
bool refuseEepromWrite(EepromRequest* request);

// The factory test program alone programs a board's EEPROM or firmware: a wrong image makes a box
// enumerate as another device.
#include "EepromWriteRule.h"

#include "TunerCom.h"

bool eepromWriteAllowed() {
    return tunerCom_getGlobalParameter(GLOBAL_PARAM_HOST_APP) == HOST_APP_FACTORY_TEST;
}

bool refuseEepromWrite(EepromRequest* request) {
    if (request == nullptr || request->operation != EEPROM_OP_WRITE || eepromWriteAllowed()) return false;
    request->result = EEPROM_RESULT_FAILED;
    return true;
}

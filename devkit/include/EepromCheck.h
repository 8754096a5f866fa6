// What the boards' EEPROM requests share: the programming stamp and the check's message box.
#pragma once

// The local date and time as whole minutes since 30 December 1899.
unsigned eepromProgrammingStamp();

// "Eprom Firmware Error" captioned "DownLoad again" on a mismatch, else "Eprom Firmware OK" captioned
// "Firmware OK" (warning icon, system modal, topmost, foreground).
void showEepromCheckResult(bool mismatch);

class I2C_Interface;
struct EepromRequest;

// What the factory programs into a CX2388x card's EEPROM record for one layout code.
struct Cx2388xEepromLayout {
    int code;
    int flags[4];
    unsigned short subVendorId, subSystemId;
};

// A CX2388x card's EEPROM request through its bus (KEL98x_i2c's record): a write of the layout's code
// (only while the factory test program is the host; else, or when the bus refuses, 0x1234), a read
// giving the stamp, and a check that shows its box only when showMessage is 1. layout may be null
// (a code the card does not program). Returns 1.
int cx2388xEepromCommand(I2C_Interface* bus, EepromRequest* request, const Cx2388xEepromLayout* layout);

// What the boards' EEPROM requests share.
#include "EepromCheck.h"

#include "win/clock.h"
#include "win/msgbox.h"

namespace {

// Days from the civil date to 1970-01-01 (proleptic Gregorian).
long daysFromCivil(int y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps the year of the era within 0 to 399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The day of the year counts from 1 March, which gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

}  // namespace

// Minutes of local time since 1899-12-30: 1900-01-01 at 00:10 is 2 days and 10 minutes, so 2890.
unsigned eepromProgrammingStamp() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    const long days = daysFromCivil(t.wYear, t.wMonth, t.wDay) - daysFromCivil(1899, 12, 30);
    return static_cast<unsigned>(days * 1440 + t.wHour * 60 + t.wMinute);
}

void showEepromCheckResult(bool mismatch) {
    const UINT style = MB_ICONWARNING | MB_SYSTEMMODAL | MB_TOPMOST | MB_SETFOREGROUND;
    if (mismatch)
        MessageBoxA(nullptr, "Eprom Firmware Error", "DownLoad again", style);
    else
        MessageBoxA(nullptr, "Eprom Firmware OK", "Firmware OK", style);
}

#include "EepromWriteRule.h"
#include "IHwControlBase.h"
#include "KEL98x_i2c.h"

// Returns 0 only for a null request. 1 means that the request was taken, not that it succeeded;
// the outcome is in its fields.
int cx2388xEepromCommand(I2C_Interface* bus, EepromRequest* request, const Cx2388xEepromLayout* layout) {
    if (!request) return 0;
    // Has to come before any bus access for a write; a refusal has already marked the request as
    // failed.
    if (refuseEepromWrite(request)) return 1;
    if (request->operation == EEPROM_OP_WRITE) {
        // Nothing is written unless the layout belongs to the model the request names.
        if (!layout || layout->code != request->modelCode) return 1;
        const bool ok = KEL98x_i2c::writeEepromRecord(bus, layout->flags[0], layout->flags[1],
                                                      layout->flags[2], layout->flags[3], layout->subVendorId,
                                                      layout->subSystemId, eepromProgrammingStamp());
        request->result = ok ? EEPROM_RESULT_OK : EEPROM_RESULT_FAILED;
        return 1;
    }
    // Other operations are accepted and ignored.
    if (request->operation != EEPROM_OP_READ && request->operation != EEPROM_OP_CHECK) return 1;
    char flags[4] = {};
    int subVendor = 0, subSystem = 0, notBlank = 0, stamp = 0;
    const bool read = KEL98x_i2c::readEepromInfo(bus, &flags[0], &flags[1], &flags[2], &flags[3], &subVendor,
                                                 &subSystem, &notBlank, &stamp);
    request->dateStamp = stamp;
    if (request->operation == EEPROM_OP_CHECK) {
        bool mismatch = !read || notBlank != 0;
        // The layout is compared only after a good read; without a layout, the read's own outcome
        // decides.
        if (layout && !mismatch) {
            mismatch = subVendor != layout->subVendorId || subSystem != layout->subSystemId;
            for (int i = 0; i < 4; ++i) mismatch = mismatch || flags[i] != layout->flags[i];
        }
        request->firmwareMismatch = mismatch ? 1 : 0;
        if (request->showMessage == 1) showEepromCheckResult(mismatch);
    }
    return 1;
}

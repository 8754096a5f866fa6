// The tuner diagnostic file. Lines end with CR LF as the support tools that read it expect.
#include "TunerFile.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "ICountryTvDataBase.h"
#include "IChannelProp.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ITunerDataBase.h"
#include "ITunerFreqTableDb.h"
#include "ITunerSysManager.h"
#include "SettingString.h"
#include "TunerCom.h"
#include "TunerDb.h"
#include "win/files.h"

namespace {

// Writes a text report of the tuner set-up: a country section, then the air channels and the cable
// channels, each channel with the bytes computed for its tuner. writeTunerInfoFile opens the file
// and passes one stream through the section writers in that order. They fetch the property and
// database objects themselves and check them for null, so a missing one yields 0, "Error" or a
// shorter section instead of ending the report. The line ending is written out by hand, which
// relies on the file being opened in binary mode.
constexpr const char* EOL = "\r\n";

// Gives "Error" when the list itself is missing; a key the list does not know is left to the list.
const char* nameOf(ISettingData* list, int key) {
    return list != nullptr ? list->getItemNameOfKey(key) : "Error";
}

void hexBytes(std::ostream& out, const unsigned char* bytes, int count) {
    // Two hex digits and the terminator.
    char two[3];
    for (int i = 0; i < count; ++i) {
        // Unsigned bytes and a fixed width of two keep the digits aligned: 11 is written as "0B",
        // 220 as "DC".
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        out << two;
    }
}

}  // namespace

void MyChTable::writeTunerInfoFile() {
    char desktop[MAX_PATH] = {};
    // A negative HRESULT means failure; the check for an empty path keeps the file from landing in
    // the root folder.
    if (SHGetFolderPathA(nullptr, CSIDL_DESKTOP, nullptr, 0, desktop) < 0 || desktop[0] == '\0') return;
    // The result is not needed: an existing folder makes this call fail harmlessly, and a folder
    // that is really missing shows up when the file is opened.
    CreateDirectoryA(desktop, nullptr);
    // Binary mode keeps the CR LF as written; text mode on Windows would turn it into CR CR LF. An
    // earlier report is replaced.
    std::ofstream out(std::string(desktop) + "/tuner.txt", std::ios::binary | std::ios::trunc);
    if (!out) return;
    writeCountryInfo(out);
    writeChannelSection(out, true);
    writeChannelSection(out, false);
}

void MyChTable::writeCountryInfo(std::ostream& out) {
    IKivoProp* prop = tunerCom_getKivoProp();
    IHardwareProp* hardware = tunerCom_getHardwareProp();
    ITunerSysManager* tuner = tunerCom_getTunerSysManager();
    ICountryTvDataBase* countries = tunerDb_getCountryTvDataBase();
    ITunerDataBase* tuners = rfdial_getTunerDataBase();
    ITunerFreqTableDb* plans = tunerDb_getFreqTableDataBase();

    // The zeros stand when there is no tuner manager, and the lookups below then use them as keys.
    int manufacturer = 0, tunerId = 0, cableSys = 0, airSys = 0;
    if (tuner) tuner->getTunerModal(&manufacturer, &tunerId, &cableSys, &airSys);
    const int country = tuner ? tuner->getHwCountryId() : 0;

    out << "[CountryInfo] " << EOL;
    out << "HardwareId = " << (prop ? prop->getHardwareId() : 0) << EOL;
    out << "RemoteType = " << (hardware ? hardware->getParam(HWPARAM_REMOTE_TYPE) : 0) << EOL;
    out << "CountryId = " << country << " ("
        << nameOf(countries ? countries->getCountryList() : nullptr, country) << ")" << EOL;
    out << "TunerManufacture = " << nameOf(tuners ? tuners->getManufacturerList() : nullptr, manufacturer)
        << EOL;
    // Tuner ids are looked up in the list for this manufacturer and cable system, so both must
    // have been read before.
    out << "TunerModal = " << nameOf(tuners ? tuners->getTunerList(manufacturer, cableSys) : nullptr, tunerId)
        << EOL;
    ISettingData* systems = tuners ? tuners->getTvSystemList() : nullptr;
    // In these calls the argument 1 selects air and 0 selects cable.
    out << "AirTunerSystem = " << nameOf(systems, tuner ? tuner->getLocalTunerSys(1) : 0) << EOL;
    out << "CableTunerSystem = " << nameOf(systems, tuner ? tuner->getLocalTunerSys(0) : 0) << EOL;
    const int airPlan = tuner ? tuner->getChSys(1) : 0;
    const int cablePlan = tuner ? tuner->getChSys(0) : 0;
    out << "AirChannelSys = " << airPlan << ", "
        << nameOf(plans ? plans->getChannelSystemList(1) : nullptr, airPlan) << EOL;
    out << "CatvChannelSys = " << cablePlan << ", "
        << nameOf(plans ? plans->getChannelSystemList(0) : nullptr, cablePlan) << EOL;
    IChannelProp* table = tunerCom_getChannelProp(-1);
    ISettingData* scanType = table ? table->getChScanTypeSetting() : nullptr;
    // A missing table or setting is reported as SCAN_BY_TABLE, the same as a key other than
    // CH_SCAN_BY_FREQ.
    out << "ScanChType = "
        << (scanType && scanType->getSelectedKey() == CH_SCAN_BY_FREQ ? "SCAN_BY_FREQ" : "SCAN_BY_TABLE")
        << EOL;
}

// Writes the heading before it looks for the table, so the section appears even when nothing can
// follow it. A channel line holds the table frequency, the tuned frequency, 1 or 0 for a usable
// channel, the name and the station.
void MyChTable::writeChannelSection(std::ostream& out, bool air) {
    ITunerSysManager* tuner = tunerCom_getTunerSysManager();
    int manufacturer = 0, tunerId = 0, cableSys = 0, airSys = 0;
    if (tuner) tuner->getTunerModal(&manufacturer, &tunerId, &cableSys, &airSys);
    // The code bytes depend on the TV system, so air channels must use the air system and cable
    // channels the cable one.
    const int tvSystem = air ? airSys : cableSys;

    out << (air ? "[AIR_INFO]" : "[CATV_INFO]") << EOL;
    IChannelProp* table = tunerCom_getChannelProp(air ? TUNER_SOURCE_AIR : TUNER_SOURCE_CABLE);
    if (table == nullptr) return;
    const int minCh = table->getMinChannel();
    const int maxCh = table->getMaxChannel();
    out << "MinCh = " << minCh << EOL;
    out << "MaxCh = " << maxCh << EOL;
    for (int ch = minCh; ch < maxCh; ++ch) {
        const int tuned = table->getTunedFreq(ch);
        out << ch << " = " << table->getChannelFreq(ch) << ", " << tuned << ", "
            << (table->isChannelOk(ch) ? 1 : 0) << ", \"" << table->getChannelName(ch) << "\", \""
            << table->getChannelEpgStation(ch) << "\" ";
        // The codes are computed from the tuned frequency, not from the table's own value.
        if (withTunerCodes) writeTunerCodes(out, tunerId, tvSystem, tuned);
        out << EOL;
    }
}

// Only computes and prints the bytes. The two lengths go in as the array sizes and come back as
// the number of bytes used.
void MyChTable::writeTunerCodes(std::ostream& out, int tunerId, int tvSystem, int freqHz) {
    uchar pll[8] = {};
    uchar ifBytes[8] = {};
    int pllLen = 8;
    int ifLen = 8;
    if (rfdial_getTunerFreq_I2cCode(pll, &pllLen, ifBytes, &ifLen, tunerId, tvSystem, freqHz) == 0) {
        // A result of 0 means that there are no codes. The lengths still hold 8 or a partial value
        // then, so they are cleared, and the labels are followed by a bare "0x".
        pllLen = 0;
        ifLen = 0;
    }
    out << "I2C : 0x";
    // The returned length is kept within the array: -1 prints nothing, and 10 prints the 8 bytes
    // that exist.
    hexBytes(out, pll, pllLen < 0 ? 0 : pllLen > 8 ? 8 : pllLen);
    out << "  MK3_IF: 0x";
    hexBytes(out, ifBytes, ifLen < 0 ? 0 : ifLen > 8 ? 8 : ifLen);
    out << EOL;
}

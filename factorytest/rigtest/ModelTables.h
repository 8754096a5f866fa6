// The test station's per-model tables: product captions, OEM company names, the bus ids each
// customer edition must carry, the widgets each model shows, and the texts made of board answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Caption of a product by hardware id and sub-hardware id; empty for an unknown product.
std::string productCaption(int hardwareId, int subHardwareId);
// Name of an OEM company code; "Error" for a code without a name.
std::string oemCompanyNameOf(int oemCompany);
// The firmware image id that a write or check asks for; 0 when the model has none.
int firmwareIdOf(int hardwareId, int oemCompany);
// Models whose board record and firmware the test run checks.
bool checksBoardOf(int hardwareId);
// Models whose board record the timer keeps reading until it is answered.
bool readsBoardRecordOf(int hardwareId);
// Tuner module text of the tuner type parameter, used when the board record has no identity.
const char* tunerTypeText(int tunerType);

// The verdict on one bus device's caption for the model and customer edition.
struct BusIdVerdict {
    enum Colour { Unchanged, Green, Blue, Red } colour = Unchanged;
    std::string error;  // empty when nothing is wrong
};
BusIdVerdict checkBusCaption(int hardwareId, int oemCompany, const std::string& caption,
                             const std::string& oemProductName);

// Which of the model's widgets are shown.
struct ModelWidgets {
    bool tvOutShown = false;  // shown (and checked from the TV-out flag); else disabled
    bool firmwareShown = false;
    bool usbShown = false;
    bool sensorsShown = false;
};
ModelWidgets modelWidgetsOf(int hardwareId, bool showSensors);

// Four upper-case hex digits of an id.
std::string hexId(int id);
// Bytes as two hex digits each, a blank before every pair after the first.
std::string i2cBytesText(const uint8_t* bytes, int count);
// The status text of a remote code: "IR : 1_" + key for a code with bit 0x80, else "IR : " + code.
std::string irCodeText(int value);
// "BUS " + bus text + " (" + the device name between its first and second "#" + ")".
std::string busButtonCaption(const char* deviceName, size_t nameSize, const char* busText, size_t busSize);
// A text field of a board answer, ended at its first zero or at the field's end.
std::string boundedText(const char* field, size_t size);
// A date stamp in days since the class library's epoch as "yy/mm/dd__hh/nn".
std::string dateStampText(double days);
// The "Ver: 3.5.yymmdd(hh:mm:ss) " prefix of the window caption.
std::string versionText(const char* buildDateCode, const char* buildTime);

// One product's section of the product setup ini: its settings record, its tuner choices and their
// exchange with the configuration store's property objects.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::vcl {
class TIniFile;
}
class ICountryTvDataBase;
class IHardwareProp;
class IKivoProp;
class ITunerSysManager;
class IVideoProp;

// Sizes of the record's text fields, terminator included.
inline constexpr int INI_TEXT_SIZE = 128;
inline constexpr int INI_LIST_SIZE = 256;

// Record path modes: the OEM edition's album folder, or the section's own record file.
inline constexpr int RECORD_PATH_MODE_OEM_ALBUM = 199;
inline constexpr int RECORD_PATH_MODE_RECORD_FILE = 200;

inline constexpr const char* DEFAULT_UI_CAPTION = "Encodex Suite";
inline constexpr const char* DEFAULT_IEPG_SITE = "index.htm";
// The pause file's name when the record file does not already use it.
inline constexpr const char* DEFAULT_PAUSE_FILE_NAME = "SU0.MPG";
// The user frequency file beside the program, and the setup inis looked for there, in order.
inline constexpr const char* USER_FREQ_FILE_NAME = "tvFreq.frq";
inline constexpr const char* SETUP_INI_NAMES[] = {"__Setup.ini", "kivoSetup.ini"};

// The inputs whose colours a section carries.
inline constexpr int COLOR_INPUTS[] = {5447, 5445, 5446};

// The product settings of a section, named after their ini keys.
struct KivoApIniData {
    int DeInterlace = 0;
    int ResampleFilterType = 1;
    int SoftCodec = 0;
    int AutoPlay = 0;
    char UiCaption[INI_TEXT_SIZE] = {};
    char iEpgSite[INI_TEXT_SIZE] = {};
    int RecordPathMode = RECORD_PATH_MODE_RECORD_FILE;
    int RemoteType = 2;
    int UseTvFreqFile = 0;
    int OEM_Company = 2;
    int ConexantRawDataUseDemux = 1;
    int RefClockSource = 8;
    int NtscVideoWinMask = 0;
    int PalVideoWinMask = 0;
    int EnableTimeShift = 0;
    int TimeShiftOnOff_Default = 0;
    char UiNameList[INI_LIST_SIZE] = {};
    char VidPidList[INI_LIST_SIZE] = {};
    int ProductListOrder = 0;
    int UiType = 5;
    char OemProductName[INI_TEXT_SIZE] = {};
    int bEnableType = 0;
    int IR_Function = 1;
    // Brightness, contrast, saturation and hue of the tuner, composite and S-Video inputs packed as
    // b * 1000000 + c * 10000 + s * 100 + h; 0 when not given.
    int BCSH_TUNER = 0;
    int BCSH_AV = 0;
    int BCSH_SVHS = 0;
    std::string RecordFileName;
};

// The tuner choices of one product, in the order the tuner setting algorithm keeps them.
enum TunerSettingField {
    TUNER_MODEL_CABLE_SYS = 0,
    TUNER_MODEL_AIR_SYS,
    TUNER_MANUFACTURER,
    TUNER_MODULE,
    TUNER_LOCAL_AIR_SYS,
    TUNER_LOCAL_CABLE_SYS,
    TUNER_SOURCE,
    TUNER_CABLE_MTS,
    TUNER_AIR_MTS,
    TUNER_AIR_PLAN,
    TUNER_CABLE_PLAN,
    TUNER_COUNTRY,
    TUNER_HARDWARE_ID,
    TUNER_SUB_HARDWARE_ID,
    TUNER_SETTING_FIELDS
};

struct TunerSettingRecord {
    int32_t field[TUNER_SETTING_FIELDS] = {};
    int32_t& operator[](int i) { return field[i]; }
    int32_t operator[](int i) const { return field[i]; }
};

// A colour int from the four settings; each part is kept to what its place in the int can carry.
int packColorSetting(int brightness, int contrast, int saturation, int hue);
// The four settings of a colour int; false for 0 (not given) and for a negative int.
bool unpackColorSetting(int packed, int* brightness, int* contrast, int* saturation, int* hue);

class File_IniSection {
  public:
    // The ini file is not read here; the section's keys are read by the read operations.
    File_IniSection(kivo::vcl::TIniFile* ini, int hardwareId, int subHardwareId);
    virtual ~File_IniSection();

    // Every product key of the section, with the built-in defaults.
    int readUiKeys(kivo::vcl::TIniFile* ini);
    int loadFromProperties(IHardwareProp* hardware, IKivoProp* kivo);
    int applyToProperties(IHardwareProp* hardware, IKivoProp* kivo);
    // The settings program's form: the ids name the hardware whose property objects are given.
    bool applyToProperties(int hardwareId, int subHardwareId, IHardwareProp* hardware, IKivoProp* kivo);

    bool readTunerIdsFromManager(ITunerSysManager* manager);
    int readTunerIdsFromDb(ICountryTvDataBase* countries, ITunerSysManager* manager);
    // The twelve tuner keys of the section, each defaulting to the record's current value.
    int readTunerKeys(kivo::vcl::TIniFile* ini);
    int readTvFreqFile(kivo::vcl::TIniFile* ini) { return readTunerKeys(ini); }
    bool applyTunerIds(ICountryTvDataBase* countries, ITunerSysManager* manager);
    int dvbtPlanId(ICountryTvDataBase* countries, ITunerSysManager* manager);
    // "UseTvFreqFile" of the section in the setup ini beside the program, when there is one.
    int readUseTvFreqFile();

    int getHardwareId() const { return hardwareId_; }
    int getSubHardwareId() const { return subHardwareId_; }
    const char* getSectionName() const { return sectionName_; }
    KivoApIniData& iniData() { return data_; }
    TunerSettingRecord& tunerRecord() { return tuner_; }

  protected:
    void applyRecordFiles(IKivoProp* kivo);
    void applyColors(IVideoProp* video);
    void loadColors(IVideoProp* video);

    int hardwareId_;
    int subHardwareId_;
    char sectionName_[INI_TEXT_SIZE] = {};
    KivoApIniData data_;
    TunerSettingRecord tuner_;
};

// The setup ini beside the program ("__Setup.ini", else "kivoSetup.ini"); empty when neither exists.
std::string findSetupIniPath();
// "UseTvFreqFile" of that section in the setup ini beside the program; 0 without a setup ini.
int findSetupIniFile(const char* sectionName);
// Whether the user frequency file is beside the program.
bool hasUserFreqFile();

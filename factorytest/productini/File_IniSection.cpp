// A product section of the setup ini: defaults, the ini keys, and the exchange with the property objects.
#include "File_IniSection.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ICountryTvDataBase.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ITunerDataBase.h"
#include "ITunerFreqTableDb.h"
#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "ProductTable.h"
#include "UiRegData.h"
#include "gui/sysutils.h"
#include "gui/system.h"
#include "win/files.h"

using kivo::vcl::TIniFile;

namespace {

// Ties an ini key to the index of the tuner record field it fills, so that readTunerKeys needs one
// loop for the whole table.
struct TunerKey {
    const char* key;
    int field;
};

// In the order the section is read.
constexpr TunerKey TUNER_KEYS[] = {
    {"tunerManufactureId", TUNER_MANUFACTURER},
    {"tunerModalId", TUNER_MODULE},
    {"modalTunerCableSysId", TUNER_MODEL_CABLE_SYS},
    {"modalTunerAirSysId", TUNER_MODEL_AIR_SYS},
    {"hwCountryId", TUNER_COUNTRY},
    {"tunerSourceId", TUNER_SOURCE},
    {"localCableTunerSysId", TUNER_LOCAL_CABLE_SYS},
    {"localAirTunerSysId", TUNER_LOCAL_AIR_SYS},
    {"airChSysId", TUNER_AIR_PLAN},
    {"catvChSysId", TUNER_CABLE_PLAN},
    {"cableMtsSysId", TUNER_CABLE_MTS},
    {"airMtsSysId", TUNER_AIR_MTS},
};

// One row ties an ini key to its default and, through a member pointer, to the field it fills.
// readUiKeys walks the table, so a further integer key needs only a row here and a field in
// KivoApIniData.
struct IntKey {
    const char* key;
    int defaultValue;
    int KivoApIniData::*field;
    // Selects the way of reading: true goes through ReadString and StrToIntDef, false through
    // ReadInteger.
    bool asText;
};

// The product section's integer keys with their defaults.
constexpr IntKey INT_KEYS[] = {
    {"RecordPathMode", RECORD_PATH_MODE_RECORD_FILE, &KivoApIniData::RecordPathMode, false},
    {"RemoteType", 2, &KivoApIniData::RemoteType, false},
    {"UseTvFreqFile", 0, &KivoApIniData::UseTvFreqFile, false},
    {"BCSH_TUNER", 0, &KivoApIniData::BCSH_TUNER, false},
    {"BCSH_AV", 0, &KivoApIniData::BCSH_AV, false},
    {"BCSH_SVHS", 0, &KivoApIniData::BCSH_SVHS, false},
    {"OEM_Company", 2, &KivoApIniData::OEM_Company, false},
    {"IR_Function", 1, &KivoApIniData::IR_Function, false},
    {"ConexantRawDataUseDemux", 1, &KivoApIniData::ConexantRawDataUseDemux, true},
    {"NtscVideoWinMask", 0, &KivoApIniData::NtscVideoWinMask, false},
    {"PalVideoWinMask", 0, &KivoApIniData::PalVideoWinMask, false},
    {"EnableTimeShift", 0, &KivoApIniData::EnableTimeShift, false},
    {"TimeShiftOnOff_Default", 0, &KivoApIniData::TimeShiftOnOff_Default, false},
    {"bEnableType", 0, &KivoApIniData::bEnableType, false},
    {"AutoPlay", 0, &KivoApIniData::AutoPlay, false},
    {"SoftCodec", 0, &KivoApIniData::SoftCodec, false},
    {"DeInterlace", 0, &KivoApIniData::DeInterlace, false},
    {"ResampleFilterType", 1, &KivoApIniData::ResampleFilterType, false},
    {"RefClockSource", 8, &KivoApIniData::RefClockSource, true},
};

// The largest brightness whose packed int stays within 32 bits with every other part at 99.
constexpr int MAX_PACKED_BRIGHTNESS = 2146;

// Text longer than the field is cut to N - 1 characters and the rest is filled with zeros, so the
// field is always terminated and keeps no bytes of a longer earlier value. With N = 8, ten
// characters are stored as seven and one zero.
template <size_t N>
void copyText(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

// A missing setting and a null value both become the empty string, since a std::string must not be
// built from a null pointer.
std::string textOf(IStringSetting* setting) {
    const char* value = setting ? setting->getValue() : nullptr;
    return value ? value : "";
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have. lowerAscii does the same.
std::string upperAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string programFile(const char* name) {
    return kivo::win::programDirectory() + "/" + name;
}

// A folder that happens to have the name does not count as a file.
bool fileExists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Does nothing without a hardware object, which lets applyToProperties call it outside its own
// null checks.
void setParam(IHardwareProp* hardware, int id, int value) {
    if (hardware) hardware->setParam(id, value);
}

void setText(IStringSetting* setting, const std::string& text) {
    if (setting) setting->setValue(text.c_str());
}

int valueOf(ISetting* setting, int fallback) {
    return setting ? setting->getValue() : fallback;
}

}  // namespace

// Packs four settings into one decimal number, brightness in front. Brightness 50, contrast 100,
// saturation 60 and hue 50 give 50000000 + 990000 + 6000 + 50 = 50996050. Negative parts count as
// 0.
int packColorSetting(int brightness, int contrast, int saturation, int hue) {
    // Each part below the brightness has two digits: a setting of 100 is carried as 99, so that it
    // never spills into the next part.
    auto part = [](int v) { return std::clamp(v, 0, 99); };
    return std::clamp(brightness, 0, MAX_PACKED_BRIGHTNESS) * 1000000 + part(contrast) * 10000 +
           part(saturation) * 100 + part(hue);
}

// Takes the decimal parts apart again: 50996050 gives 50, 99, 60 and 50. Zero, the ini default,
// stands for no stored colours; the result is then false and the four outputs are left unwritten,
// so a caller must test it before using them.
bool unpackColorSetting(int packed, int* brightness, int* contrast, int* saturation, int* hue) {
    if (packed <= 0) return false;
    *brightness = packed / 1000000;
    *contrast = packed / 10000 % 100;
    *saturation = packed / 100 % 100;
    *hue = packed % 100;
    return true;
}

// The names are tried in the order of SETUP_INI_NAMES and the first one present in the program
// folder wins. An empty result means that there is none.
std::string findSetupIniPath() {
    for (const char* name : SETUP_INI_NAMES) {
        std::string path = programFile(name);
        if (fileExists(path)) return path;
    }
    return {};
}

// The result is the section's UseTvFreqFile value, not a path or a file handle. It is 0 without a
// setup ini or without the key, and a null section name is read as an empty one.
int findSetupIniFile(const char* sectionName) {
    const std::string path = findSetupIniPath();
    if (path.empty()) return 0;
    return TIniFile(path).ReadInteger(sectionName ? sectionName : "", "UseTvFreqFile", 0);
}

// Only the presence of the file is tested. That alone is enough for the tuner readers below to
// switch to the user's channel plans.
bool hasUserFreqFile() {
    return fileExists(programFile(USER_FREQ_FILE_NAME));
}

// Sets the text defaults only; ini values arrive with readUiKeys. The section name must be filled
// first, because it is also the default OEM product name.
File_IniSection::File_IniSection(TIniFile*, int hardwareId, int subHardwareId)
    : hardwareId_(hardwareId), subHardwareId_(subHardwareId) {
    copyText(sectionName_, getProductName(hardwareId));
    copyText(data_.UiCaption, DEFAULT_UI_CAPTION);
    copyText(data_.iEpgSite, DEFAULT_IEPG_SITE);
    copyText(data_.UiNameList, DEFAULT_UI_TYPE_LIST);
    copyText(data_.VidPidList, DEFAULT_VID_PID_LIST);
    copyText(data_.OemProductName, sectionName_);
}

File_IniSection::~File_IniSection() = default;

// A key missing from the ini puts the fixed default into its field, whatever the field held
// before; readTunerKeys, by contrast, keeps the current value. A null ini changes nothing and
// still returns 1.
int File_IniSection::readUiKeys(TIniFile* ini) {
    if (ini == nullptr) return 1;
    const char* s = sectionName_;
    KivoApIniData& d = data_;
    copyText(d.UiNameList, ini->ReadString(s, "UiNameList", DEFAULT_UI_TYPE_LIST));
    d.UiType = uiTypeKeyOf(ini->ReadString(s, "UiType", "UI_QV_TYPE").c_str(), UI_QV_TYPE);
    copyText(d.VidPidList, ini->ReadString(s, "VidPidList", DEFAULT_VID_PID_LIST));
    copyText(d.UiCaption, ini->ReadString(s, "UiCaption", DEFAULT_UI_CAPTION));
    copyText(d.OemProductName, ini->ReadString(s, "OemProductName", sectionName_));
    copyText(d.iEpgSite, ini->ReadString(s, "iEpgSite", DEFAULT_IEPG_SITE));
    for (const IntKey& k : INT_KEYS) {
        // Two keys are stored as text; a value that is no number gives the default, as with the others.
        d.*k.field = k.asText ? kivo::vcl::StrToIntDef(
                                    ini->ReadString(s, k.key, std::to_string(k.defaultValue)), k.defaultValue)
                              : ini->ReadInteger(s, k.key, k.defaultValue);
    }
    return 1;
}

// The counterpart of applyToProperties: it collects the current property values into the section's
// data. Each object is optional, and without one the fields it would supply keep their values.
int File_IniSection::loadFromProperties(IHardwareProp* hardware, IKivoProp* kivo) {
    KivoApIniData& d = data_;
    if (hardware) {
        // Without a UI type setting the type already held stays, whereas the text fields below
        // become empty when their setting is missing.
        if (ISettingData* uiType = hardware->getUiTypeSetting()) d.UiType = uiType->getSelectedKey();
        copyText(d.UiNameList, textOf(hardware->getUiNameSetting()));
        copyText(d.VidPidList, textOf(hardware->getStringSetting(HWPARAM_VID_PID)));
        copyText(d.OemProductName, textOf(hardware->getStringSetting(HWPARAM_OEM_PRODUCT_NAME)));
        d.RemoteType = hardware->getParam(HWPARAM_REMOTE_TYPE);
        d.OEM_Company = hardware->getParam(HWPARAM_OEM_COMPANY);
        d.IR_Function = hardware->getParam(HWPARAM_IR_FUNCTION);
        d.NtscVideoWinMask = hardware->getParam(HWPARAM_NTSC_VIDEO_WIN_MASK);
        d.PalVideoWinMask = hardware->getParam(HWPARAM_PAL_VIDEO_WIN_MASK);
        // INT_KEYS has no row for this value, so readUiKeys leaves it as it was loaded here.
        d.ProductListOrder = hardware->getParam(HWPARAM_PRODUCT_LIST_ORDER);
    }
    if (kivo) {
        d.DeInterlace = kivo->getParam(KIVOPARAM_DEINTERLACE);
        d.ResampleFilterType = kivo->getParam(KIVOPARAM_RESAMPLE_FILTER_TYPE);
        d.SoftCodec = kivo->getParam(KIVOPARAM_SOFT_CODEC);
        d.AutoPlay = valueOf(kivo->getAutoPlaySetting(), 0);
        copyText(d.UiCaption, textOf(kivo->getUiCaptionSetting()));
        copyText(d.iEpgSite, textOf(kivo->getIEpgSiteSetting()));
        d.RecordPathMode = valueOf(kivo->getRecordPathModeSetting(), RECORD_PATH_MODE_RECORD_FILE);
        d.ConexantRawDataUseDemux = kivo->getParam(KIVOPARAM_RAW_DATA_DEMUX);
        d.RefClockSource = kivo->getParam(KIVOPARAM_REF_CLOCK_SOURCE);
        d.EnableTimeShift = kivo->getParam(KIVOPARAM_TIME_SHIFT_ENABLE);
        d.TimeShiftOnOff_Default = kivo->getParam(KIVOPARAM_TIME_SHIFT_ON_OFF);
        // readUiKeys does not touch the recording's name either. applyRecordFiles later derives
        // the pause and play files from it.
        d.RecordFileName = textOf(kivo->getRecordFileNameSetting());
        loadColors(kivo->getVideoProp());
    }
    return 1;
}

// Packs each input's four settings into one integer. A missing setting counts as 0, so an input
// with none of them packs to 0, which applyColors skips.
void File_IniSection::loadColors(IVideoProp* video) {
    if (video == nullptr) return;
    // The order must match COLOR_INPUTS, because the same index picks the input and its field;
    // applyColors relies on the same order.
    int* packed[] = {&data_.BCSH_TUNER, &data_.BCSH_AV, &data_.BCSH_SVHS};
    for (int i = 0; i < 3; ++i) {
        const int input = COLOR_INPUTS[i];
        *packed[i] = packColorSetting(
            valueOf(video->getBrightnessSetting(input), 0), valueOf(video->getContrastSetting(input), 0),
            valueOf(video->getSaturationSetting(input), 0), valueOf(video->getHueSetting(input), 0));
    }
}

// Writes the section's data out to the property objects. Either may be null, in which case its
// part is skipped, and the result is 1 all the same.
int File_IniSection::applyToProperties(IHardwareProp* hardware, IKivoProp* kivo) {
    const KivoApIniData& d = data_;
    if (hardware) {
        if (ISettingData* uiType = hardware->getUiTypeSetting()) uiType->selectKey(d.UiType);
        setText(hardware->getUiNameSetting(), d.UiNameList);
        setText(hardware->getStringSetting(HWPARAM_VID_PID), d.VidPidList);
    }
    if (kivo) {
        applyRecordFiles(kivo);
        // Only the value 1 switches automatic play on; 2, for instance, is written as 0.
        if (ISetting* autoPlay = kivo->getAutoPlaySetting()) autoPlay->setValue(d.AutoPlay == 1 ? 1 : 0);
        kivo->setParam(KIVOPARAM_DEINTERLACE, d.DeInterlace);
        kivo->setParam(KIVOPARAM_RESAMPLE_FILTER_TYPE, d.ResampleFilterType);
        // Codec numbers 1 to 3 are passed on and others become 0, so 4 is applied as 0. The field
        // itself keeps its number.
        const bool knownCodec = d.SoftCodec >= 1 && d.SoftCodec <= 3;
        kivo->setParam(KIVOPARAM_SOFT_CODEC, knownCodec ? d.SoftCodec : 0);
        // An empty caption leaves the one already in the setting.
        if (d.UiCaption[0]) setText(kivo->getUiCaptionSetting(), d.UiCaption);
        if (d.iEpgSite[0]) {
            const std::string site = d.iEpgSite;
            const size_t dot = site.find_last_of('.');
            // The extension starts at the last dot and is compared in lower case, so "guide.HTM"
            // counts as a page file. A name without a dot has an empty extension and is passed on
            // as it stands.
            const std::string extension = dot == std::string::npos ? "" : lowerAscii(site.substr(dot));
            // A page file is looked for in the program folder. When nothing is found there, as
            // with a web address, the text goes to the setting unchanged.
            const std::string fullPath = programFile(d.iEpgSite);
            // A path that the field cannot hold whole would name no file: the bare name stays.
            if ((extension == ".htm" || extension == ".html") && fileExists(fullPath) &&
                fullPath.size() < sizeof d.iEpgSite)
                copyText(data_.iEpgSite, fullPath);
            // The field may just have been replaced by the full path, so the setting and the
            // section's data end up with the same text.
            setText(kivo->getIEpgSiteSetting(), data_.iEpgSite);
        }
    }
    setParam(hardware, HWPARAM_REMOTE_TYPE, d.RemoteType);
    setParam(hardware, HWPARAM_OEM_COMPANY, d.OEM_Company);
    setParam(hardware, HWPARAM_IR_FUNCTION, d.IR_Function);
    setParam(hardware, HWPARAM_NTSC_VIDEO_WIN_MASK, d.NtscVideoWinMask);
    setParam(hardware, HWPARAM_PAL_VIDEO_WIN_MASK, d.PalVideoWinMask);
    setParam(hardware, HWPARAM_PRODUCT_LIST_ORDER, d.ProductListOrder);
    if (kivo) {
        kivo->setParam(KIVOPARAM_TIME_SHIFT_ENABLE, d.EnableTimeShift);
        kivo->setParam(KIVOPARAM_TIME_SHIFT_ON_OFF, d.TimeShiftOnOff_Default);
        kivo->setParam(KIVOPARAM_RAW_DATA_DEMUX, d.ConexantRawDataUseDemux);
        kivo->setParam(KIVOPARAM_REF_CLOCK_SOURCE, d.RefClockSource);
    }
    if (hardware) setText(hardware->getStringSetting(HWPARAM_OEM_PRODUCT_NAME), d.OemProductName);
    if (kivo) applyColors(kivo->getVideoProp());
    return 1;
}

// The two numbers have no influence here. The result is true even with null objects, because the
// other overload returns 1 for them as well.
bool File_IniSection::applyToProperties(int, int, IHardwareProp* hardware, IKivoProp* kivo) {
    return applyToProperties(hardware, kivo) == 1;
}

// Derives the pause and play files from the recording's name and writes all three with the path
// mode.
void File_IniSection::applyRecordFiles(IKivoProp* kivo) {
    const std::string& record = data_.RecordFileName;
    // The colon counts as a separator too: "D:\tv\show.mpg" splits into "D:\tv\" and "show.mpg",
    // and "D:show.mpg" into "D:" and "show.mpg". The separator stays with the folder, so the parts
    // can be joined directly.
    const size_t cut = record.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? std::string() : record.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? record : record.substr(cut + 1);
    // The ring file never takes the recording's own name.
    const std::string pause = upperAscii(name) != DEFAULT_PAUSE_FILE_NAME ? folder + DEFAULT_PAUSE_FILE_NAME
                                                                          : folder + "temp_" + name;
    // Must come before the album branch, which reads this setting back and joins it with the album
    // folder.
    setText(kivo->getPauseFileNameSetting(), pause);

    ISetting* mode = kivo->getRecordPathModeSetting();
    if (data_.RecordPathMode == RECORD_PATH_MODE_OEM_ALBUM) {
        if (mode) mode->setValue(RECORD_PATH_MODE_OEM_ALBUM);
        const std::string album = UiRegData::getOemAlbumFolder();
        setText(kivo->getRecordFileNameSetting(), UiRegData::joinFolderAndFileName(album, record));
        // The play file keeps the name its setting already has as the input of the join; unlike in
        // the other mode, it is not taken from the recording.
        for (IStringSetting* file : {kivo->getPauseFileNameSetting(), kivo->getPlayFileNameSetting()})
            setText(file, UiRegData::joinFolderAndFileName(album, textOf(file)));
        return;
    }
    // Every mode other than the OEM album is written as the record file mode, and playback then
    // gets the very file that is recorded.
    if (mode) mode->setValue(RECORD_PATH_MODE_RECORD_FILE);
    setText(kivo->getRecordFileNameSetting(), record);
    setText(kivo->getPlayFileNameSetting(), record);
}

// Only inputs with stored colours are changed. A packed value of 0 skips the input and leaves its
// current settings.
void File_IniSection::applyColors(IVideoProp* video) {
    if (video == nullptr) return;
    const int packed[] = {data_.BCSH_TUNER, data_.BCSH_AV, data_.BCSH_SVHS};
    for (int i = 0; i < 3; ++i) {
        int b, c, s, h;
        if (!unpackColorSetting(packed[i], &b, &c, &s, &h)) continue;
        const int input = COLOR_INPUTS[i];
        const std::pair<ISetting*, int> parts[] = {{video->getBrightnessSetting(input), b},
                                                   {video->getContrastSetting(input), c},
                                                   {video->getSaturationSetting(input), s},
                                                   {video->getHueSetting(input), h}};
        for (const auto& [setting, value] : parts)
            if (setting) setting->setValue(value);
    }
}

// Copies the tuner state the manager holds now into the record. Without a manager the record stays
// as it was and the result is false.
bool File_IniSection::readTunerIdsFromManager(ITunerSysManager* manager) {
    if (manager == nullptr) return false;
    TunerSettingRecord& r = tuner_;
    // Zeros stand in the record for whatever getTunerModal does not fill in.
    int maker = 0, module = 0, cableSys = 0, airSys = 0;
    manager->getTunerModal(&maker, &module, &cableSys, &airSys);
    r[TUNER_MANUFACTURER] = maker;
    r[TUNER_MODULE] = module;
    r[TUNER_MODEL_CABLE_SYS] = cableSys;
    r[TUNER_MODEL_AIR_SYS] = airSys;
    // The two hardware ids are those given to the constructor; the manager is not asked for them.
    r[TUNER_HARDWARE_ID] = hardwareId_;
    r[TUNER_SUB_HARDWARE_ID] = subHardwareId_;
    r[TUNER_COUNTRY] = manager->getHwCountryId();
    r[TUNER_LOCAL_AIR_SYS] = manager->getLocalTunerSys(TUNER_SOURCE_AIR);
    r[TUNER_LOCAL_CABLE_SYS] = manager->getLocalTunerSys(TUNER_SOURCE_CABLE);
    r[TUNER_SOURCE] = manager->getTunerSource();
    r[TUNER_AIR_PLAN] = manager->getChSys(TUNER_SOURCE_AIR);
    r[TUNER_CABLE_PLAN] = manager->getChSys(TUNER_SOURCE_CABLE);
    r[TUNER_CABLE_MTS] = manager->getMtsSystem(TUNER_SOURCE_CABLE);
    r[TUNER_AIR_MTS] = manager->getMtsSystem(TUNER_SOURCE_AIR);
    return true;
}

// Fills the record from the user's country instead of the manager's current state. Without a
// country database only the channel plans of a user frequency file and the hardware ids are set.
int File_IniSection::readTunerIdsFromDb(ICountryTvDataBase* countries, ITunerSysManager*) {
    TunerSettingRecord& r = tuner_;
    if (countries) {
        // Zeroed first, so that a lookup that fills in nothing leaves zeros and not random values.
        CountrySetting country{};
        countries->getCountrySetting(countries->getUserCountryId(), -1, &country);
        // The country has one system for each of cable and air, so the model and the local fields
        // receive the same value.
        r[TUNER_MODEL_CABLE_SYS] = country.cableTunerSys;
        r[TUNER_MODEL_AIR_SYS] = country.airTunerSys;
        r[TUNER_LOCAL_AIR_SYS] = country.airTunerSys;
        r[TUNER_LOCAL_CABLE_SYS] = country.cableTunerSys;
        // The country's flag is taken as the tuner source, and the same flag picks the TV system
        // for the tuner search below.
        r[TUNER_SOURCE] = country.flag;
        r[TUNER_CABLE_MTS] = country.cableMtsSys;
        r[TUNER_AIR_MTS] = country.airMtsSys;
        r[TUNER_AIR_PLAN] = country.airChSys;
        r[TUNER_CABLE_PLAN] = country.cableChSys;
        r[TUNER_COUNTRY] = country.countryId;
        // Only cable takes the cable system; air and DVB-T receive on the air system.
        const int tvSystem = country.flag == TUNER_SOURCE_CABLE ? country.cableTunerSys : country.airTunerSys;
        // These start values never reach the record: it is written only when a tuner is found, and
        // otherwise keeps its earlier maker and module.
        int maker = -1, module = 0;
        if (ITunerDataBase* tuners = rfdial_getTunerDataBase();
            tuners && tuners->findTunerForHardware(hardwareId_, tvSystem, &maker, &module)) {
            r[TUNER_MANUFACTURER] = maker;
            r[TUNER_MODULE] = module;
        }
    }
    // Stands after the country block so that the user's plans replace those of the country.
    if (hasUserFreqFile()) {
        r[TUNER_AIR_PLAN] = CHANNEL_PLAN_USER_AIR;
        r[TUNER_CABLE_PLAN] = CHANNEL_PLAN_USER_CABLE;
    }
    r[TUNER_HARDWARE_ID] = hardwareId_;
    r[TUNER_SUB_HARDWARE_ID] = subHardwareId_;
    return 1;
}

// Each key falls back to the value already in the record, so ids read from the manager or the
// database must be there before this call to serve as defaults.
int File_IniSection::readTunerKeys(TIniFile* ini) {
    // The user's plans of the frequency file are the defaults when it is there.
    if (hasUserFreqFile()) {
        // Set before the ini is read, so an explicit airChSysId or catvChSysId still wins over the
        // user plans. They are set even when ini is null.
        tuner_[TUNER_AIR_PLAN] = CHANNEL_PLAN_USER_AIR;
        tuner_[TUNER_CABLE_PLAN] = CHANNEL_PLAN_USER_CABLE;
    }
    if (ini == nullptr) return 1;
    for (const TunerKey& k : TUNER_KEYS)
        tuner_[k.field] = ini->ReadInteger(sectionName_, k.key, tuner_[k.field]);
    return 1;
}

// Hands the record to the manager; the counterpart of readTunerIdsFromManager. Without a manager
// nothing is done and the result is false.
bool File_IniSection::applyTunerIds(ICountryTvDataBase* countries, ITunerSysManager* manager) {
    if (manager == nullptr) return false;
    const TunerSettingRecord& r = tuner_;
    manager->setChSys(TUNER_SOURCE_AIR, r[TUNER_AIR_PLAN]);
    manager->setChSys(TUNER_SOURCE_CABLE, r[TUNER_CABLE_PLAN]);
    // The DVB-T plan is that of the country being applied, not of the one it replaces.
    const int dialCode = countries ? countries->getDialCode(r[TUNER_COUNTRY]) : 0;
    // The plan id is the base plus the country's dial code, so a dial code of 49 gives
    // DVBT_PLAN_ID_BASE + 49. Without a country database the bare base is used.
    manager->setChSys(TUNER_SOURCE_DVBT, DVBT_PLAN_ID_BASE + dialCode);
    manager->setLocalTunerSys(TUNER_SOURCE_CABLE, r[TUNER_LOCAL_CABLE_SYS]);
    manager->setLocalTunerSys(TUNER_SOURCE_AIR, r[TUNER_LOCAL_AIR_SYS]);
    manager->setTunerSource(r[TUNER_SOURCE]);
    // The maker id is not passed on: getTunerModal reports four values, but this call takes three.
    manager->setTunerModal(r[TUNER_MODULE], r[TUNER_MODEL_CABLE_SYS], r[TUNER_MODEL_AIR_SYS]);
    manager->setHwCountryId(r[TUNER_COUNTRY]);
    manager->setMtsSystem(TUNER_SOURCE_CABLE, r[TUNER_CABLE_MTS]);
    manager->setMtsSystem(TUNER_SOURCE_AIR, r[TUNER_AIR_MTS]);
    return true;
}

// Uses the country the manager holds at the moment. Until applyTunerIds has called setHwCountryId,
// that is still the previous one, which is why applyTunerIds works out the id itself.
int File_IniSection::dvbtPlanId(ICountryTvDataBase* countries, ITunerSysManager* manager) {
    if (countries == nullptr || manager == nullptr) return DVBT_PLAN_ID_BASE;
    return DVBT_PLAN_ID_BASE + countries->getDialCode(manager->getHwCountryId());
}

// Opens the setup ini afresh on each call. Without an ini the last value stays, while an ini
// without the key gives 0.
int File_IniSection::readUseTvFreqFile() {
    const std::string path = findSetupIniPath();
    if (!path.empty()) data_.UseTvFreqFile = TIniFile(path).ReadInteger(sectionName_, "UseTvFreqFile", 0);
    return data_.UseTvFreqFile;
}

// The product setup model: the products a package offers, in display order, the active one and the
// package-wide choices, read from the setup ini or built from the store and the registry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "IniSection.h"
#include "RegData.h"

class IEpgDatabase;
class OsHwInfo;

inline constexpr int SETUP_MODE_HARDWARE = 1;
inline constexpr int SETUP_MODE_FILE = 2;
inline constexpr const char* SOFTDECODER_PROGRAM_STREAM_KEY = "SOFTWARE\\Kivo Devices\\SotwareDecoder\\ProgramStream";

class SetupIniFile {
  public:
    // The program's own arguments decide the file.
    SetupIniFile(int mode, bool forceFile);
    // As above with the arguments given (without the program's name).
    SetupIniFile(int mode, bool forceFile, const std::vector<std::string>& arguments);
    ~SetupIniFile();
    SetupIniFile(const SetupIniFile&) = delete;
    SetupIniFile& operator=(const SetupIniFile&) = delete;

    void selectProduct(int hardwareId, int subId = 0);
    // The station table, when given, names the channels of every saved section.
    void save(IEpgDatabase* stations = nullptr);
    void saveSoftDecoder();

    IniSection* getActiveSection() const { return active_; }
    TunerSettingAlgorithm* getActiveTunerSetting() const { return active_ ? active_->getTunerSetting() : nullptr; }
    const std::vector<IniSection*>& getProductSections() const { return list_; }
    // Any of the 25 sections by product id, listed or not; null for an unknown id.
    IniSection* findSection(int productId) const;
    bool isReadFromFile() const { return mode_ == SETUP_MODE_FILE; }
    bool isUiOutlookSelectEnabled() { return uiSelect_.getValue() == 1; }
    bool isShowAdvButton() { return showAdv_.getValue() == 1; }
    bool getAutoRecordFileName() const { return autoRecordFileName_ != 0; }
    void setAutoRecordFileName(bool on) { autoRecordFileName_ = on ? 1 : 0; }
    const std::string& getFilePath() const { return path_; }

  private:
    void build(const std::vector<std::string>& arguments);
    void buildFromHardware(int id);
    void buildDefaults(int id);
    void readFile();
    void buildRegistrySections(int currentId);
    void orderSections();

    std::vector<std::unique_ptr<IniSection>> sections_;
    std::vector<IniSection*> list_;
    IniSection* active_ = nullptr;
    int mode_ = SETUP_MODE_HARDWARE;
    std::string videoDecoder_;
    std::string audioDecoder_;
    std::string splitter_;
    IntRegData uiSelect_{"EnableUiOutlookSelect", 1};
    IntRegData showAdv_{"ShowAdvButton", 1};
    int autoRecordFileName_ = 0;
    std::string path_ = "__Setup.ini";
    std::unique_ptr<OsHwInfo> hardwareList_;
    int requestedMode_;
    bool forceFile_;
};

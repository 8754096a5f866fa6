// The driver installer's language file in memory: window texts, package values, and one install
// section per known product, with the products the main window lists and the current one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Install_IniSection.h"

// Indices into the texts of [InstallData] that the sections use.
inline constexpr int INSTALL_TEXT_CONNECT_HARDWARE = 10;
inline constexpr int INSTALL_TEXT_UNCONNECT_HARDWARE = 11;
inline constexpr int INSTALL_TEXT_OS_NEEDED = 12;
inline constexpr int INSTALL_TEXT_COUNT = 13;
inline constexpr int INSTALL_INFO_COUNT = 35;
inline constexpr int INSTALL_SETUP_INFO_COUNT = 7;
// Index of "ActiveProduct" in the setup values.
inline constexpr int INSTALL_SETUP_ACTIVE_PRODUCT = 3;
inline constexpr int INSTALL_PRODUCT_COUNT = 22;

class Install_IniFile {
  public:
    // Reads the language file; without one, tells the user and ends the process.
    Install_IniFile();
    // The same with the installer's arguments given (the program's name first).
    explicit Install_IniFile(const std::vector<std::string>& arguments);
    ~Install_IniFile();
    Install_IniFile(const Install_IniFile&) = delete;
    Install_IniFile& operator=(const Install_IniFile&) = delete;

    // The language file of the user's locale in the installer's folder, else "drvInstall.ini" there.
    static std::string languageFileName();
    // The locale's file name ("drvInstall.FRA" …), "drvInstall.ini" for any other locale.
    static std::string languageFileNameOf(unsigned lcid);

    void readAll(kivo::vcl::TIniFile* ini);
    void writeAll(kivo::vcl::TIniFile* ini);
    void readTexts(kivo::vcl::TIniFile* ini);
    void readInfo(kivo::vcl::TIniFile* ini);
    void readSetupInfo(kivo::vcl::TIniFile* ini);
    void writeTexts(kivo::vcl::TIniFile* ini);
    void writeInfo(kivo::vcl::TIniFile* ini);
    void writeSetupInfo(kivo::vcl::TIniFile* ini);

    std::vector<std::string>& getTexts() { return installTexts_; }
    std::vector<std::string>& getInfo() { return installInfo_; }
    std::vector<std::string>& getSetupInfo() { return setupInfo_; }
    static const char* const kTextKeys[INSTALL_TEXT_COUNT];
    static const char* const kSetupInfoKeys[INSTALL_SETUP_INFO_COUNT];
    // The key of InstallInfo's entry i ("ProductName" … "Ap6Title").
    static std::string infoKey(int i);

    const std::vector<Install_IniSection*>& getListedSections() const { return listedSections_; }
    const std::vector<Install_IniSection*>& getAllSections() const { return allSections_; }
    Install_IniSection* currentSection() const { return chosenSection_; }
    void selectProduct(int productId);
    const std::string& fileName() const { return iniFileName_; }

    int getAutoInstall() const { return autoInstall_; }
    void setAutoInstall(int v) { autoInstall_ = v; }
    int getAutoUninstall() const { return autoUninstall_; }
    void setAutoUninstall(int v) { autoUninstall_ = v; }

  private:
    Install_IniSection* sectionOf(int productId) const;

    std::vector<std::unique_ptr<Install_IniSection>> sections_;
    std::vector<Install_IniSection*> listedSections_;
    std::vector<Install_IniSection*> allSections_;
    Install_IniSection* chosenSection_ = nullptr;
    std::string iniFileName_;
    int autoInstall_ = 0;
    int autoUninstall_ = 0;
    std::vector<std::string> installInfo_;
    std::vector<std::string> installTexts_;
    std::vector<std::string> setupInfo_;
};

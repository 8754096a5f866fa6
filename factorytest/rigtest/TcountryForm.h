// The test station's product and country form: which product is tested, its UI outlook, country,
// tuner module and systems, MTS system and record folder, applied to the store on OK.
#pragma once

#include <array>
#include <memory>

#include "SettingString.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class SetupIniFile;
class IniSection;
class TunerSettingAlgorithm;
class ICountryTvDataBase;

class TcountryForm : public kivo::vcl::TForm {
  public:
    static constexpr int kProductButtons = 29;

    explicit TcountryForm(kivo::vcl::TComponent* owner);
    ~TcountryForm() override;

    bool okChosen() const { return okChosen_; }
    void productRadioClick(kivo::vcl::TRadioButton* button);
    // Ctrl with a digit picks a country by the number in its name.
    void countryComboBoxKeyDown(WORD key, kivo::vcl::TShiftState shift);
    void folderButtonClick();
    void saveFolderEditChange();
    void okButtonClick();
    SetupIniFile* setupIni() const { return setup_.get(); }

    kivo::vcl::TGroupBox* productGroupBox;
    std::array<kivo::vcl::TRadioButton*, kProductButtons> productButtons{};
    kivo::vcl::TLabel* uiLabel;
    kivo::vcl::TComboBox* uiComboBox;
    kivo::vcl::TComboBox* countryComboBox;
    kivo::vcl::TGroupBox* countryGroupBox;
    kivo::vcl::TComboBox* countryTunerSysComboBox;
    kivo::vcl::TComboBox* airCatvComboBox;
    kivo::vcl::TComboBox* channelSystemComboBox;
    kivo::vcl::TComboBox* mtsComboBox;
    kivo::vcl::TGroupBox* tunerGroupBox;
    kivo::vcl::TComboBox* tunerSystemComboBox;
    kivo::vcl::TComboBox* tunerManufactureComboBox;
    kivo::vcl::TComboBox* tunerModalComboBox;
    kivo::vcl::TEdit* saveFolderEdit;
    kivo::vcl::TButton* Button1;
    kivo::vcl::TCheckBox* autoFileNameCheckBox;
    kivo::vcl::TCheckBox* reserveCheckBox;
    kivo::vcl::TButton* okButton;
    kivo::vcl::TButton* cancelButton;

  private:
    void buildControls();
    void FormCreate();
    void buildProductList();
    void buildUiOutlook();
    void refreshCountrySide();
    void refreshTunerSide();
    void setCaptionFromSection();
    void showCountryHint();
    // False (after the message) when no product is checked.
    bool productChecked();
    IniSection* section() const;
    TunerSettingAlgorithm* algorithm() const;
    void setRecordFolder(const std::string& folder);

    std::unique_ptr<SetupIniFile> setup_;
    SettingString uiTypes_{nullptr, 5};
    ICountryTvDataBase* countries_;
    bool created_ = false;
    bool okChosen_ = false;
    int lastCountry_ = -1, lastSource_ = -1, lastMts_ = -1, lastChannelSystem_ = -1, lastCountrySystem_ = -1,
        lastManufacturer_ = -1, lastModel_ = -1, lastTunerSystem_ = -1;
    int typedNumber_ = 0;
    unsigned lastDigitTick_ = 0;
    bool typing_ = false;
};

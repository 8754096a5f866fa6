// The iEPG region form: the region pair whose stations name the channels, and the way into the
// station editor; OK saves the station table and then the settings.
#pragma once

#include <memory>

#include <vcl.h>

class IEpgDatabase;
class SetupIniFile;

class TjapanForm : public TForm {
  public:
    // Reads the station table beside the program: EFOpenError or EConvertError when it cannot.
    // With program arguments the form has no Cancel.
    TjapanForm(TComponent* owner, SetupIniFile* setup, bool hasArguments);
    ~TjapanForm() override;

    void FormCreate(TObject* Sender);
    void okButtonClick(TObject* Sender);
    void cancelButtonClick(TObject* Sender);
    void editButtonClick(TObject* Sender);
    void region1ComboBoxChange(TObject* Sender);
    void region2ComboBoxChange(TObject* Sender);
    void refreshRegions(bool force);
    void applyCaption();

    IEpgDatabase* stations() const { return stations_.get(); }

    TGroupBox* regionGroupBox = nullptr;
    TLabel* regiion1Label = nullptr;
    TComboBox* region1ComboBox = nullptr;
    TLabel* region2Label = nullptr;
    TComboBox* region2ComboBox = nullptr;
    TButton* editButton = nullptr;
    TButton* okButton = nullptr;
    TButton* cancelButton = nullptr;

  private:
    std::unique_ptr<IEpgDatabase> stations_;
    SetupIniFile* setup_;
    bool hasArguments_;
};

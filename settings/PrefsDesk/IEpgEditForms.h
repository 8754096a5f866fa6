// The iEPG station editor: the editor window over the station table and its two dialogs, one
// for a station and one for a region pair. Every change stays in the table in memory.
#pragma once

#include <string>

#include <vcl.h>

#include "IEpgDatabase.h"

// The viewer has a station dialog of the same class name; this one is the settings program's.
namespace prefsdesk {

class TchEditForm : public TForm {
  public:
    TchEditForm(TComponent* owner, std::string& region1, std::string& region2, IEPG_Ch& station,
                char& result);
    void FormCreate(TObject* Sender);
    void okButtonClick(TObject* Sender);
    void cancelButtonClick(TObject* Sender);

    TEdit* region1Edit = nullptr;
    TEdit* region2Edit = nullptr;
    TEdit* chNameEdit = nullptr;
    TEdit* chNoEdit = nullptr;
    TMemo* appendixlMemo = nullptr;
    TButton* okButton = nullptr;
    TButton* cancelButton = nullptr;

  private:
    std::string& region1_;
    std::string& region2_;
    IEPG_Ch& station_;
    char& result_;
};

class TregionEditForm : public TForm {
  public:
    TregionEditForm(TComponent* owner, std::string& region1, std::string& region2, char& result);
    void FormCreate(TObject* Sender);
    void okButtonClick(TObject* Sender);
    void cancelButtonClick(TObject* Sender);

    TEdit* region1Edit = nullptr;
    TEdit* region2Edit = nullptr;
    TButton* okButton = nullptr;
    TButton* cancelButton = nullptr;

  private:
    std::string& region1_;
    std::string& region2_;
    char& result_;
};

class TiEpgEditForm : public TForm {
  public:
    TiEpgEditForm(TComponent* owner, IEpgDatabase* stations);
    void FormCreate(TObject* Sender);
    void region1ComboBoxChange(TObject* Sender);
    void region2ComboBoxChange(TObject* Sender);
    void addRegionButtonClick(TObject* Sender);
    void addChButtonClick(TObject* Sender);
    void editChButtonClick(TObject* Sender);
    void deleteChButtonClick(TObject* Sender);
    void closeButtonClick(TObject* Sender);
    void refreshRegions(bool force);
    void fillStationList();
    char editStation(const std::string& region1, const std::string& region2, IEPG_Ch& station);
    void deleteStation(const std::string& region1, const std::string& region2, const IEPG_Ch* station);

    TComboBox* region1ComboBox = nullptr;
    TComboBox* region2ComboBox = nullptr;
    TButton* addRegionButton = nullptr;
    TButton* addChButton = nullptr;
    TButton* editChButton = nullptr;
    TButton* deleteChButton = nullptr;
    TButton* closeButton = nullptr;
    TListView* chListView = nullptr;

  private:
    IEpgDatabase* stations_;
};

}  // namespace prefsdesk

// The IR map editor of the factory test program: shows, edits and saves IR_Map.ini and writes the
// map in force to IR_Map_Current.ini.
#pragma once

#include <string>

#include "SettingString.h"
#include "vcl.h"

class TIrMapForm : public TForm {
  public:
    // `vocabulary`: the key names offered (the remote-key mapping's vocabulary when null).
    explicit TIrMapForm(TComponent* owner, ISettingData* vocabulary = nullptr);

    void FormCreate(TObject* sender);
    void addButtonClick(TObject* sender);
    void saveButtonClick(TObject* sender);
    void browserButtonClick(TObject* sender);
    void closeButtonClick(TObject* sender);
    // Fills the list from a map file; a missing file changes nothing.
    void loadMapFile(const std::string& path);
    // A remote code that the engine reported: its low 7 bits in decimal.
    void showIrCode(int code);
    // A key of the IR keystroke tool: wParam and lParam in unsigned decimal.
    void showKeyBeamButton(WPARAM wParam, LPARAM lParam);

    TLabel* irCodeLabel;
    TLabel* irFunctionLabel;
    TComboBox* keyNameComboBox;
    TEdit* irCodeEdit;
    TListView* mapListView;
    TButton* addButton;
    TButton* saveButton;
    TButton* browserButton;
    TButton* closeButton;
    TOpenDialog* openDialog;

  private:
    ISettingData* vocabulary_;
};

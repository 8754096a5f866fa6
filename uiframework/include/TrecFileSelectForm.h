// The record file dialog of the album mode: the files of the record folder and a name typed for
// the next recording in that same folder.
#pragma once

#include <string>

#include "vcl.h"

class TrecFileSelectForm : public TForm {
  public:
    // *path: on entry the record file's full path, on OK the chosen one; *accepted: OK or Cancel.
    TrecFileSelectForm(TComponent* owner, bool* accepted, std::string* path);

    void FormCreate(TObject* sender);
    void FormShow(TObject* sender);
    void okButtonClick(TObject* sender);
    void cancelButtonClick(TObject* sender);

    TButton* okButton;
    TButton* cancelButton;
    TFileListBox* FileListBox1;
    TEdit* fileNameEdit;
    TLabel* fileNameLabel;
    TFilterComboBox* FilterComboBox1;
    TGroupBox* GroupBox1;

  private:
    void buildForm();

    std::string* path;
    bool* accepted;
    // The folder the form was created with; a typed name cannot leave it.
    std::string folder_;
};

// File-system lists: the files of a folder by mask, the filter combo that sets the mask, and the
// folder list that walks up and down the tree; linked as the class library links them (links are
// to controls of the same form, which go together).
#pragma once

#include <functional>
#include <string>

#include "gui/stdctrls.h"

namespace kivo::vcl {

class TFileListBox : public TListBox {
  public:
    explicit TFileListBox(TComponent* AOwner);
    std::string Directory() const { return directory_; }
    void setDirectory(const std::string& d);
    // Patterns separated by ';' ("*.mpg;*.ts"), case not minded; "*.*" is every file.
    std::string Mask() const { return mask_; }
    void setMask(const std::string& m);
    // A click writes the chosen name into this edit.
    TEdit* FileEdit() const { return fileEdit_; }
    void setFileEdit(TEdit* e);
    // The chosen file with its folder; empty without a choice.
    std::string FileName() const;
    // Reads the folder again.
    void Update();
    std::function<void(TObject*)> OnChange;

  protected:
    void Click() override;

  private:
    std::string directory_, mask_ = "*.*";
    TEdit* fileEdit_ = nullptr;
};

class TFilterComboBox : public TComboBox {
  public:
    explicit TFilterComboBox(TComponent* AOwner);
    // "Description|mask|Description|mask…"; the first entry is chosen.
    std::string Filter() const { return filter_; }
    void setFilter(const std::string& f);
    // The chosen entry's mask ("*.*" without one).
    std::string Mask() const;
    TFileListBox* FileList() const { return fileList_; }
    void setFileList(TFileListBox* l);

  protected:
    void Change() override;

  private:
    std::string filter_;
    std::vector<std::string> masks_;
    TFileListBox* fileList_ = nullptr;
};

// The folders from the root down to the current one, then its sub-folders; a double click opens
// the folder clicked.
class TDirectoryListBox : public TListBox {
  public:
    explicit TDirectoryListBox(TComponent* AOwner);
    std::string Directory() const { return directory_; }
    // A folder that does not exist leaves the current one.
    void setDirectory(const std::string& d);
    TFileListBox* FileList() const { return fileList_; }
    void setFileList(TFileListBox* l);
    TLabel* DirLabel() const { return dirLabel_; }
    void setDirLabel(TLabel* l);
    // The folder an item stands for.
    std::string GetItemPath(int index) const;
    std::function<void(TObject*)> OnChange;

  protected:
    void DblClick() override;

  private:
    void fill();
    std::string directory_;
    std::vector<std::string> paths_;
    int depth_ = 0;  // items 0..depth_ are the folder's ancestors and itself
    TFileListBox* fileList_ = nullptr;
    TLabel* dirLabel_ = nullptr;
};

}  // namespace kivo::vcl

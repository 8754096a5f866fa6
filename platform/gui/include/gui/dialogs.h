// File, folder and input dialogs. With a display they are Qt dialogs; headless each is recorded and
// answered by the test responder, else by its default (Cancel).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/classes.h"
#include "win/types.h"

namespace kivo::gui {

// A box or dialog as the responder sees it.
struct DialogRequest {
    enum Kind { Box, OpenFile, SaveFile, Folder, Input } kind = Box;
    std::string caption;
    std::string text;        // box text, input prompt
    std::string initialDir;  // file and folder dialogs
    std::string fileName;    // file dialogs: the name given; input: the value given
    std::string filter;      // "Text|*.txt|All|*.*"
    unsigned flags = 0;      // MB_* of a box, options of a dialog
    HWND owner = nullptr;
    DWORD threadId = 0;
};
struct DialogAnswer {
    bool handled = false;  // false: the default answer
    int result = 0;        // the button of a box; 1 (accepted) or 0 (cancelled) for dialogs
    std::string value;     // the chosen file or folder, the entered text
};
using DialogResponder = std::function<DialogAnswer(const DialogRequest&)>;

}  // namespace kivo::gui

namespace kivo::vcl {

enum TOpenOptionBits {
    ofReadOnly = 0x1,
    ofOverwritePrompt = 0x2,
    ofHideReadOnly = 0x4,
    ofNoChangeDir = 0x8,
    ofAllowMultiSelect = 0x200,
    ofPathMustExist = 0x800,
    ofFileMustExist = 0x1000,
    ofCreatePrompt = 0x2000,
    ofEnableSizing = 0x800000
};
using TOpenOptions = unsigned;

class TOpenDialog : public TComponent {
  public:
    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
    std::string FileName() const { return fileName_; }
    void setFileName(const std::string& f) { fileName_ = f; }
    std::string InitialDir() const { return initialDir_; }
    void setInitialDir(const std::string& d) { initialDir_ = d; }
    // "Description|pattern|Description|pattern".
    std::string Filter() const { return filter_; }
    void setFilter(const std::string& f) { filter_ = f; }
    // 1-based.
    int FilterIndex() const { return filterIndex_; }
    void setFilterIndex(int i) { filterIndex_ = i; }
    std::string DefaultExt() const { return defaultExt_; }
    void setDefaultExt(const std::string& e) { defaultExt_ = e; }
    std::string Title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    TOpenOptions Options() const { return options_; }
    void setOptions(TOpenOptions o) { options_ = o; }
    TStrings* Files() { return &files_; }
    // True with FileName set when the user chose a file.
    virtual bool Execute();

  protected:
    bool run(bool save);
    std::string fileName_, initialDir_, filter_, defaultExt_, title_;
    int filterIndex_ = 1;
    TOpenOptions options_ = ofHideReadOnly | ofEnableSizing;
    TStringList files_;
};

class TSaveDialog : public TOpenDialog {
  public:
    explicit TSaveDialog(TComponent* AOwner) : TOpenDialog(AOwner) {}
    bool Execute() override;
};

enum TSelectDirOptBits { sdAllowCreate = 1, sdPerformCreate = 2, sdPrompt = 4 };
using TSelectDirOpts = int;
// The folder browser: true with Directory set to the chosen folder.
bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory);
bool SelectDirectory(std::string& directory, TSelectDirOpts options, int helpCtx);
// A one-line input box: true with Value set when accepted.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& def);

}  // namespace kivo::vcl

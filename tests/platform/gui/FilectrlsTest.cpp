// File-system lists linked as on a form: the filter combo sets the file list's mask, a click
// writes the name into the edit, the folder list opens folders up and down the tree.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "GuiTestUtil.h"
#include "gui/testing.h"
#include "vcl.h"

namespace gt = kivo::gui::testing;

namespace {

class TPickForm : public TForm {
  public:
    explicit TPickForm(TComponent* owner) : TForm(owner) {
        setName("PickForm");
        setCaption("Pick");
        SetBounds(0, 0, 400, 300);
        auto make = [this](auto* c, const char* name, int l, int t, int w, int h) {
            c->setName(name);
            c->setParent(this);
            c->SetBounds(l, t, w, h);
            return c;
        };
        Files = make(new TFileListBox(this), "Files", 8, 8, 150, 200);
        Filter = make(new TFilterComboBox(this), "Filter", 8, 220, 150, 21);
        NameEdit = make(new TEdit(this), "fileNameEdit", 170, 220, 150, 21);
        Dirs = make(new TDirectoryListBox(this), "Dirs", 170, 8, 150, 200);
        Where = make(new TLabel(this), "Where", 8, 250, 300, 16);
        Filter->setFilter("Recordings (*.mpg;*.ts)|*.mpg;*.ts|Text|*.TXT|All files|*.*");
        Files->setFileEdit(NameEdit);
        Filter->setFileList(Files);
        Dirs->setFileList(Files);
        Dirs->setDirLabel(Where);
    }
    TFileListBox* Files;
    TFilterComboBox* Filter;
    TEdit* NameEdit;
    TDirectoryListBox* Dirs;
    TLabel* Where;
};

void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(VclFileControls, TheFilterSetsTheMaskAClickNamesTheFileAndFoldersOpen) {
    gt::install();
    gt::reset();
    std::string root = kivo::test::freshDir("filectrls");
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/Alpha").c_str(), 0755), 0);
    for (const char* f : {"b.mpg", "A.TS", "notes.txt", "c.MPG", ".hidden.mpg", "noext"})
        touch(root + "/" + f);
    touch(root + "/sub/inner.ts");

    auto form = std::make_unique<TPickForm>(nullptr);
    form->Show();
    form->Dirs->setDirectory(root);
    EXPECT_EQ(form->Where->Caption(), root);
    // The first filter entry: both patterns, case not minded, hidden files and folders left out.
    EXPECT_EQ(gt::items("Pick/Files"), (std::vector<std::string>{"A.TS", "b.mpg", "c.MPG"}));
    EXPECT_EQ(gt::text("Pick/fileNameEdit"), "*.mpg;*.ts");

    gt::select("Pick/Files", "b.mpg");
    EXPECT_EQ(gt::text("Pick/fileNameEdit"), "b.mpg");
    EXPECT_EQ(form->Files->FileName(), root + "/b.mpg");

    gt::select("Pick/Filter", 1);
    EXPECT_EQ(form->Files->Mask(), "*.TXT");
    EXPECT_EQ(gt::items("Pick/Files"), (std::vector<std::string>{"notes.txt"}));
    EXPECT_EQ(form->Files->FileName(), "");
    gt::select("Pick/Filter", 2);
    EXPECT_EQ(gt::items("Pick/Files").size(), 5u);

    // Root, each folder down to the current one, then its sub-folders; a double click opens one.
    std::vector<std::string> dirs = gt::items("Pick/Dirs");
    ASSERT_GE(dirs.size(), 3u);
    EXPECT_EQ(dirs.front(), "/");
    EXPECT_EQ(dirs[dirs.size() - 2], "Alpha");
    EXPECT_EQ(dirs.back(), "sub");
    gt::select("Pick/Dirs", static_cast<int>(dirs.size()) - 1);
    gt::doubleClick("Pick/Dirs");
    EXPECT_EQ(form->Dirs->Directory(), root + "/sub");
    EXPECT_EQ(form->Files->Directory(), root + "/sub");
    EXPECT_EQ(gt::items("Pick/Files"), (std::vector<std::string>{"inner.ts"}));
    // Up again through the ancestor line.
    int parent = static_cast<int>(gt::items("Pick/Dirs").size()) - 2;
    EXPECT_EQ(form->Dirs->GetItemPath(parent), root);
    form->Dirs->setItemIndex(parent);
    gt::doubleClick("Pick/Dirs");
    EXPECT_EQ(form->Dirs->Directory(), root);
    form->Dirs->setDirectory(root + "/missing");
    EXPECT_EQ(form->Dirs->Directory(), root);
}

}  // namespace

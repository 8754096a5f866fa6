// File, folder and input dialogs: recorded, answered by the responder, else cancelled headless.
#include <gtest/gtest.h>

#include "gui/testing.h"
#include "vcl.h"

namespace gt = kivo::gui::testing;
using kivo::gui::DialogAnswer;
using kivo::gui::DialogRequest;

namespace {

TEST(GuiDialogs, EveryDialogReachesTheResponderWithItsRequest) {
    gt::install();
    gt::reset();
    std::vector<DialogRequest> seen;
    // Each request is copied in call order, so the indexes into `seen` further down depend on the
    // order of the dialogs here. The lambda refers to a local and must not be called after the
    // test returns.
    gt::setDialogResponder([&](const DialogRequest& r) {
        seen.push_back(r);
        switch (r.kind) {
            case DialogRequest::OpenFile:
                // The name has no extension, so the same answer shows each caller's default one
                // being added: Rec.mpg, then Rec.txt.
                return DialogAnswer{true, 1, "c:\\KivoRecord\\Rec"};
            case DialogRequest::Folder:
                return DialogAnswer{true, 1, "/tmp"};
            case DialogRequest::Input:
                return DialogAnswer{true, 1, "Channel 5"};
            default:
                return DialogAnswer{};
        }
    });
    TOpenDialog open(nullptr);
    open.setFilter("MPEG|*.mpg|All|*.*");
    open.setInitialDir("c:\\KivoRecord");
    open.setDefaultExt("mpg");
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), "c:\\KivoRecord\\Rec.mpg");

    char file[MAX_PATH] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    // Pairs are separated by NULs and the list ends with an empty string; the recorded request has
    // bars instead.
    ofn.lpstrFilter = "Text\0*.txt\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrDefExt = "txt";
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, "c:\\KivoRecord\\Rec.txt");
    // "c:\KivoRecord\" is 14 characters, so the file part starts at index 14.
    EXPECT_EQ(ofn.nFileOffset, 14);
    // A name longer than the caller's buffer is refused, not cut.
    char small[8] = "";
    // The full name needs 22 bytes with its NUL, and this buffer has 8.
    ofn.lpstrFile = small;
    ofn.nMaxFile = sizeof small;
    EXPECT_FALSE(GetOpenFileNameA(&ofn));

    std::string dir = "/";
    EXPECT_TRUE(SelectDirectory("Folder", "", dir));
    EXPECT_EQ(dir, "/tmp");
    char name[MAX_PATH] = "";
    BROWSEINFOA bi{};
    bi.pszDisplayName = name;
    bi.lpszTitle = "Pick";
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    ASSERT_NE(pidl, nullptr);
    char path[MAX_PATH] = "";
    EXPECT_TRUE(SHGetPathFromIDListA(pidl, path));
    EXPECT_STREQ(name, "tmp");
    // The caller owns the returned item list and must free it.
    ILFree(pidl);

    std::string value = "old";
    EXPECT_TRUE(InputQuery("Rename", "New name:", value));
    EXPECT_EQ(value, "Channel 5");

    // Two folder pickers, one input box and three open dialogs, as the refused call also reached
    // the responder.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].filter, "MPEG|*.mpg|All|*.*");
    EXPECT_EQ(seen[0].initialDir, "c:\\KivoRecord");
    EXPECT_EQ(seen[1].filter, "Text|*.txt");
    EXPECT_EQ(seen[5].text, "New name:");
    // An input box's starting value travels in `fileName`, its prompt in `text`.
    EXPECT_EQ(seen[5].fileName, "old");
    gt::reset();
}

TEST(GuiDialogs, WithoutAResponderHeadlessDialogsAreCancelled) {
    gt::install();
    gt::reset();
    TOpenDialog open(nullptr);
    // Values set beforehand must survive a cancel unchanged.
    open.setFileName("keep.mpg");
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName(), "keep.mpg");
    std::string dir = "/home";
    EXPECT_FALSE(SelectDirectory("Folder", "", dir));
    EXPECT_EQ(dir, "/home");
    std::string v = "same";
    EXPECT_FALSE(InputQuery("Q", "P", v));
    EXPECT_EQ(v, "same");
    EXPECT_EQ(MessageBoxA(nullptr, "Stop?", "Probe", MB_YESNO | MB_DEFBUTTON2), IDNO);
    // Cancelled dialogs are still recorded, and the message box counts with them: 3 + 1.
    EXPECT_EQ(gt::dialogs().size(), 4u);
}

}  // namespace

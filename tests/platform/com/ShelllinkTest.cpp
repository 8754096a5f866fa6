// The shell link class: its fields through IShellLinkW, its file through IPersistFile and Python's
// configparser.
#include <objbase.h>

#include <string>

#include "ComTest.h"
#include "kivotest/TestEnv.h"
#include "win/strings.h"

namespace {

// Drives a shell link object through two of its interfaces, setting and reading fields on one and
// saving and loading on the other. The first test saves a link, loads it into a fresh object and
// has Python read the same file, so the format is checked apart from the code that wrote it. The
// second takes one link through the failures of Resolve, Load and Save, in an order that matters
// because the link gets its target halfway.
class ShellLinkTest : public ComTest {
  protected:
    kivo::com::ComPtr<IShellLinkW> create() {
        kivo::com::ComPtr<IShellLinkW> link;
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &link),
                  S_OK);
        return link;
    }
    // Returns another interface of the same object, so what is set through the link is what the
    // file interface saves.
    static kivo::com::ComPtr<IPersistFile> persist(IShellLinkW* link) {
        kivo::com::ComPtr<IPersistFile> file;
        EXPECT_EQ(link->QueryInterface(IID_IPersistFile, &file), S_OK);
        return file;
    }
};

TEST_F(ShellLinkTest, SavedLinkLoadsBackAndReadsAsTextElsewhere) {
    std::string dir = kivo::test::freshDir("links");
    std::wstring target = kivo::win::toWide(dir + "/KeyBeam");
    // An empty file is enough for Resolve to find the target later and return S_OK.
    kivo::test::writeFile(dir + "/KeyBeam", "");
    std::wstring file = kivo::win::toWide(dir + "/KeyBeam.lnk");
    {
        auto link = create();
        ASSERT_TRUE(link);
        ASSERT_EQ(link->SetPath(target.c_str()), S_OK);
        ASSERT_EQ(link->SetWorkingDirectory(kivo::win::toWide(dir + "/").c_str()), S_OK);
        // The trailing space has to survive saving and loading; the comparison below includes it.
        ASSERT_EQ(link->SetDescription(L"An keyboard simulator. "), S_OK);
        auto file1 = persist(link.get());
        // S_OK means there are unsaved changes, S_FALSE that there are none.
        EXPECT_EQ(file1->IsDirty(), S_OK);
        ASSERT_EQ(file1->Save(file.c_str(), TRUE), S_OK);
        EXPECT_EQ(file1->IsDirty(), S_FALSE);
    }
    // A new object, so the fields read below can only come from the file.
    auto link = create();
    auto file2 = persist(link.get());
    ASSERT_EQ(file2->Load(file.c_str(), STGM_READ), S_OK);
    EXPECT_EQ(link->Resolve(nullptr, 0), S_OK);
    wchar_t buf[MAX_PATH];
    ASSERT_EQ(link->GetPath(buf, MAX_PATH, nullptr, SLGP_SHORTPATH), S_OK);
    EXPECT_EQ(std::wstring(buf), target);
    ASSERT_EQ(link->GetDescription(buf, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(buf), L"An keyboard simulator. ");
    // Four places hold three characters and the terminator, and the cut still counts as success.
    ASSERT_EQ(link->GetPath(buf, 4, nullptr, 0), S_OK);
    EXPECT_EQ(std::wstring(buf).size(), 3u) << "cut to the buffer";

    std::string out;
    // By default configparser folds keys to lower case; with optionxform set to str the keys must
    // be spelled exactly as asked for.
    ASSERT_EQ(kivo::test::runCommand(
                  "/usr/bin/python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                  "c.optionxform=str; c.read(sys.argv[1]); s=c['KivoShellLink']; "
                  "print(s['Path']); print(s['WorkingDirectory'])\" '" +
                      dir + "/KeyBeam.lnk'",
                  &out),
              0);
    EXPECT_EQ(out, dir + "/KeyBeam\n" + dir + "/\n");
}

TEST_F(ShellLinkTest, FailuresOfLoadSaveAndResolve) {
    std::string dir = kivo::test::freshDir("badlinks");
    auto link = create();
    auto file = persist(link.get());
    EXPECT_EQ(link->Resolve(nullptr, SLR_NO_UI), E_FAIL) << "no target yet";
    EXPECT_EQ(file->Load(kivo::win::toWide(dir + "/missing.lnk").c_str(), STGM_READ), STG_E_FILENOTFOUND);
    kivo::test::writeFile(dir + "/notalink.lnk", "hello\n");
    // The file exists but is no link, which gives a different code from the missing file above.
    EXPECT_EQ(file->Load(kivo::win::toWide(dir + "/notalink.lnk").c_str(), STGM_READ), E_FAIL);
    link->SetPath(kivo::win::toWide(dir + "/gone").c_str());
    // There is a target now but nothing at its path: S_FALSE, not the E_FAIL of a link without a
    // target.
    EXPECT_EQ(link->Resolve(nullptr, SLR_NO_UI), S_FALSE);
    EXPECT_EQ(file->Save(kivo::win::toWide(dir).c_str(), TRUE), E_ACCESSDENIED) << "a folder's name";
}

}  // namespace

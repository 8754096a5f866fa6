// Modules: loading by Windows names, exports, reference counts, DllMain, module paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kivotest/TestEnv.h"
#include "win/error.h"
#include "win/files.h"
#include "win/module.h"

namespace fs = std::filesystem;

namespace {

using AddFn = int (*)(int, int);
using LoadFn = HMODULE (*)(const char*);

// FARPROC to the export's real type (through void*, as callers of GetProcAddress do).
template <class F>
F proc(FARPROC f) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(f));
}

std::string selfExe() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink does not terminate the buffer, so the length comes from its result. A failure (-1)
    // gives an empty string.
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One test moves the program folder, so each test starts from reset paths.
        kivo::win::testing::resetPaths();
        log = kivo::test::freshDir("mod") + "/log.txt";
        // Must be set before the module loads, because its attach line is expected in this file.
        setenv("KIVO_TESTMOD_LOG", log.c_str(), 1);
    }
    std::string log;
};

TEST_F(ModuleTest, LoadsByWindowsNameAndFindsExports) {
    // A different case, a missing extension and a Windows folder that does not exist here must all
    // lead to the same module.
    for (const char* name : {"KivoTestMod.DLL", "kivotestmod", "..\\Elsewhere\\KIVOTESTMOD.dll"}) {
        HMODULE m = LoadLibraryA(name);
        ASSERT_NE(m, nullptr) << name;
        auto add = proc<AddFn>(GetProcAddress(m, "KivoTestMod_add"));
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add(2, 3), 5);
        // The leading underscore is how 32-bit Windows decorates C names; both spellings must give
        // the same address.
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "_KivoTestMod_add")),
                  reinterpret_cast<void*>(add));
        EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        // What the module imports is not its export.
        EXPECT_EQ(GetProcAddress(m, "LoadLibraryA"), nullptr);
        EXPECT_TRUE(FreeLibrary(m));
    }
}

TEST_F(ModuleTest, MissingAndOutsideModulesFailAsOnWindows) {
    for (const char* name : {"NoSuchModule.dll", "drvhelper.dll", "gpiohelper", "c:\\x\\emi2c.dll", ""}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << name;
    }
    EXPECT_EQ(GetModuleHandleA("NoSuchModule.dll"), nullptr);
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(0x1234)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A file that is not a shared object is a bad image.
    std::string bad = kivo::test::freshDir("bad");
    // Named the Linux way, while the load below asks for Broken.dll. The file is found under its
    // mapped name, so the error must come from its content and not from a missing file.
    kivo::test::writeFile(bad + "/libBroken.so", "not an ELF file");
    EXPECT_EQ(LoadLibraryA((bad + "\\Broken.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST_F(ModuleTest, ReferenceCountsUnloadAtZeroWithDllMainAroundIt) {
    HMODULE a = LoadLibraryA("KivoTestMod.dll");
    // A second load in another spelling adds a reference to the same module. The log must
    // therefore show one attach line, not two.
    HMODULE b = LoadLibraryA("KIVOTESTMOD.DLL");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Asking for the handle adds no reference, so exactly two FreeLibrary calls bring the count to
    // zero.
    EXPECT_EQ(GetModuleHandleA("kivotestmod.dll"), a);
    // The module reports its path with symbolic links resolved, so the expected one must be
    // resolved too.
    std::string path = fs::canonical(kivo::test::testProgram("libKivoTestMod.so")).string();
    EXPECT_EQ(kivo::test::readFile(log), "attach " + path + "\n");
    ASSERT_TRUE(FreeLibrary(a));
    EXPECT_NE(GetProcAddress(b, "KivoTestMod_add"), nullptr);  // one reference left
    ASSERT_TRUE(FreeLibrary(b));
    EXPECT_EQ(kivo::test::readFile(log), "attach " + path + "\ndetach " + path + "\n");
    EXPECT_EQ(GetModuleHandleA("KivoTestMod.dll"), nullptr);
    // The handle went stale with the last release and is refused, not counted below zero.
    EXPECT_FALSE(FreeLibrary(b));
}

TEST_F(ModuleTest, ModuleFileNamesOfTheProgramAndOfAModule) {
    char buf[PATH_MAX];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), selfExe());
    EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
    HMODULE m = LoadLibraryA("KivoTestMod.dll");
    ASSERT_NE(m, nullptr);
    n = GetModuleFileNameA(m, buf, sizeof buf);
    std::string path = fs::canonical(kivo::test::testProgram("libKivoTestMod.so")).string();
    EXPECT_EQ(std::string(buf, n), path);
    // Too small a buffer: cut, terminated, the buffer's size and ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetModuleFileNameA(m, buf, 5), 5u);
    // Five bytes hold four characters and the terminator, although the call returns 5.
    EXPECT_EQ(std::string(buf), path.substr(0, 4));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    wchar_t wide[PATH_MAX];
    n = GetModuleFileNameW(m, wide, PATH_MAX);
    // Compares wide characters with bytes, which agree as long as the path is plain ASCII.
    EXPECT_EQ(n, path.size());
    auto add = GetProcAddress(m, "KivoTestMod_add");
    // Any address inside a module leads back to it, but only while it is loaded, so both lookups
    // come before FreeLibrary.
    EXPECT_EQ(kivo::win::modulePathOf(reinterpret_cast<const void*>(add)), path);
    EXPECT_EQ(kivo::win::moduleHandleOf(reinterpret_cast<const void*>(add)), m);
    FreeLibrary(m);
    // The program folder can be moved for a test; the program's name stays.
    kivo::win::testing::setProgramDirectory("/opt/kivo");
    n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "/opt/kivo/" + fs::path(selfExe()).filename().string());
}

TEST_F(ModuleTest, ModulesAreFoundBesideTheLibraryThatAsks) {
    std::string plug = kivo::test::freshDir("plugins");
    // One copy has the lib prefix and the other has not; the loads below must find both forms.
    fs::copy_file(kivo::test::testProgram("libKivoTestMod.so"), plug + "/libLoaderMod.so");
    fs::copy_file(kivo::test::testProgram("libKivoTestMod.so"), plug + "/SiblingMod.so");
    EXPECT_EQ(LoadLibraryA("SiblingMod.dll"), nullptr);  // not in the program folder
    HMODULE loader = LoadLibraryA((plug + "\\LOADERMOD.DLL").c_str());
    ASSERT_NE(loader, nullptr);
    auto load = proc<LoadFn>(GetProcAddress(loader, "KivoTestMod_loadByName"));
    ASSERT_NE(load, nullptr);
    // The same name failed when the test program asked. Here the call is made by code inside the
    // loader library, so that library's own folder is searched.
    HMODULE sibling = load("siblingmod.dll");
    ASSERT_NE(sibling, nullptr);
    char buf[PATH_MAX];
    DWORD n = GetModuleFileNameA(sibling, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), fs::canonical(plug + "/SiblingMod.so").string());
    FreeLibrary(sibling);
    // Released last, since the function behind load lives in this library.
    FreeLibrary(loader);
    // A plug-in file named as it is loads as it is.
    fs::copy_file(kivo::test::testProgram("libKivoTestMod.so"), plug + "/Remote.SIR");
    HMODULE sir = LoadLibraryA((plug + "\\remote.sir").c_str());
    EXPECT_NE(sir, nullptr);
    EXPECT_EQ(GetModuleHandleA("REMOTE.SIR"), sir);
    FreeLibrary(sir);
}

TEST_F(ModuleTest, VersionTextsComeFromTheModulesVersionSection) {
    std::string path = kivo::test::testProgram("libKivoTestMod.so");
    // Starts at 1, so the 0 expected below proves that the call wrote it.
    DWORD handle = 1;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    void* p = nullptr;
    UINT len = 0;
    // The returned pointer leads into block, which must stay alive while p is used.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &p, &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    auto* fixed = static_cast<VS_FIXEDFILEINFO*>(p);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    // Each half holds two 16-bit parts: 0x00020005 is 2.5 and 0x00000011 is 0.17, together version
    // 2.5.0.17.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00020005u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000011u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00020005u);
    EXPECT_EQ(fixed->dwFileType, VFT_DLL);
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &p, &len));
    ASSERT_EQ(len, 4u);
    DWORD tr = *static_cast<DWORD*>(p);
    char sub[128];
    // The low word is the language and the high word the code page, so 0x04B00409 becomes
    // 040904b0, the name of the text block.
    std::snprintf(sub, sizeof sub, "\\StringFileInfo\\%04x%04x\\%s", tr & 0xFFFF, tr >> 16, "ProductName");
    ASSERT_TRUE(VerQueryValueA(block.data(), sub, &p, &len));
    EXPECT_STREQ(static_cast<char*>(p), "Kivo Test Module");
    // The length counts the terminator: 16 characters and one zero byte.
    EXPECT_EQ(len, 17u);
    // The key is in lower case here, so names must be matched without regard to case.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\legalcopyright", &p, &len));
    EXPECT_STREQ(static_cast<char*>(p), "(c) Kivo \xc3\xa4");
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\CompanyName", &p, &len));
    // The key exists, but not under this language: there is no falling back to another block.
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\041104B0\\ProductName", &p, &len));
    // A buffer one byte too small is refused, not filled in part.
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data()));
    // A program without version texts, and a file that is not there.
    EXPECT_EQ(GetFileVersionInfoSizeA(selfExe().c_str(), &handle), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(GetFileVersionInfoSizeA("/no/such/file.dll", &handle), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ModuleTest, SystemModulesArePseudoModules) {
    HMODULE k = LoadLibraryA("KERNEL32.DLL");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), k);
    // The system's own entries answer, as the OS layer lists them.
    EXPECT_NE(GetProcAddress(k, "GetTickCount"), nullptr);
    EXPECT_EQ(GetProcAddress(k, "NoSuchKivoFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    char buf[PATH_MAX];
    DWORD n = GetModuleFileNameA(k, buf, sizeof buf);
    // The path is put together from the system folder and the module's name in lower case,
    // whatever spelling was loaded.
    EXPECT_EQ(std::string(buf, n), kivo::win::systemDirectory() + "/kernel32.dll");
    EXPECT_TRUE(FreeLibrary(k));
    EXPECT_NE(LoadLibraryA("user32"), nullptr);
}

}  // namespace

// File handles and file operations by name: dispositions, sharing, 64-bit I/O, attributes, listings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kivotest/TestEnv.h"
#include "win/error.h"
#include "win/files.h"
#include "win/process.h"
#include "win/sync.h"

namespace fs = std::filesystem;

namespace {

// Exercises the Win32 file calls against real files on the host. Each test starts with reset paths
// and a fresh folder, forms names below it with p, and opens most files through a helper that
// fixes the arguments of no interest. Many results are checked from both sides: by return value
// and GetLastError, and by std::filesystem, stat or reading the file back. GetLastError has to be
// read before another call can change it. The file size limit, the current folder and the device
// opener belong to the whole process, so the tests that change them put them back.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kivo::win::testing::resetPaths();
        dir = kivo::test::freshDir("files");
    }
    std::string p(const std::string& name) const { return dir + "/" + name; }
    static HANDLE open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::string dir;
};

TEST_F(FilesTest, DispositionsCreateOpenAndTruncateAsWindowsDoes) {
    // One row is one open and what it leaves behind. A successful open can still set an error:
    // CREATE_ALWAYS on an existing file gives ok, ERROR_ALREADY_EXISTS and size 0, since the old 5
    // bytes are cut off.
    struct Case {
        DWORD disposition;
        bool exists;
        bool ok;
        DWORD error;     // GetLastError afterwards
        uintmax_t size;  // size of the file afterwards (exists before with 5 bytes)
    };
    const Case cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 5},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, 5},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
    };
    int n = 0;
    for (const auto& k : cases) {
        // Every row has a file of its own, so no row sees what another left. The counter moves on
        // here, which makes the failure messages below count rows from 1.
        std::string path = p("disp" + std::to_string(n++) + ".bin");
        if (k.exists) kivo::test::writeFile(path, "hello");
        HANDLE h = open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, k.disposition);
        // Taken before CloseHandle and the file system checks can change it. Rows with
        // ERROR_SUCCESS also require that a good open clears an older error.
        DWORD err = GetLastError();
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, k.ok) << n;
        EXPECT_EQ(err, k.error) << n;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // The file is there if it was before or if the open made it; a refused open must neither
        // create nor remove it.
        EXPECT_EQ(fs::exists(path), k.ok || k.exists) << n;
        if (fs::exists(path)) {
            EXPECT_EQ(fs::file_size(path), k.size) << n;
        }
    }
    // A missing folder is a missing path; a folder is not a file.
    EXPECT_EQ(open(p("no/such/x.bin"), GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(open(dir, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // The folder exists, so the refusal is about access and not about a missing name.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, ReadWriteAndEndOfFile) {
    HANDLE h = open(p("rw.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    // The file is cut at the current position, which the seek before set to 4, so "0123" remains.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    // Two back from the end at 4 is position 2, so the read below asks for 16 bytes and gets the 2
    // that are left.
    EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 2u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    // The buffer is longer than the data, so the string is built from the count that was read.
    EXPECT_EQ(std::string(buf, done), "23");
    // At the end a read succeeds with nothing read.
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &done, nullptr));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);  // a failed seek leaves the position
    ASSERT_TRUE(FlushFileBuffers(h));
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(kivo::test::readFile(p("rw.bin")), "0123");
    // A handle opened for reading refuses writes.
    h = open(p("rw.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(h);
    // A value that no open returned must give an error instead of being used as a pointer.
    EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x7777), buf, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, SixtyFourBitPositionsPastFourGiBOnASparseFile) {
    HANDLE h = open(p("big.bin"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // This is 5368709123, which lies past 2^32 and splits into a high part of 1 and a low part of
    // 0x40000003. The low part stays below 2^31, so it also fits a positive LONG.
    const int64_t at = 5LL * 1024 * 1024 * 1024 + 3;
    LARGE_INTEGER dist, pos;
    dist.QuadPart = at;
    ASSERT_TRUE(SetFilePointerEx(h, dist, &pos, FILE_BEGIN));
    EXPECT_EQ(pos.QuadPart, at);
    DWORD done;
    ASSERT_TRUE(WriteFile(h, "tail", 4, &done, nullptr));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, at + 4);
    DWORD high = 0;
    // The size is 4 more than the position, so the low half is 0x40000007 and the high half stays
    // 1.
    EXPECT_EQ(GetFileSize(h, &high), static_cast<DWORD>((at + 4) & 0xFFFFFFFF));
    EXPECT_EQ(high, 1u);
    // The 32-bit call with its high part reaches the same place; without one it cannot answer.
    LONG hi = static_cast<LONG>(at >> 32);
    EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(at & 0xFFFFFFFF), &hi, FILE_BEGIN),
              static_cast<DWORD>(at & 0xFFFFFFFF));
    // A low half of 0xFFFFFFFF would look the same as INVALID_SET_FILE_POINTER, so callers need
    // NO_ERROR to tell success from failure.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    char buf[8] = {};
    ASSERT_TRUE(ReadFile(h, buf, 4, &done, nullptr));
    EXPECT_EQ(std::string(buf, 4), "tail");
    // The end at 5368709127 needs more than 32 bits and there is no high part to put the rest in.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    // Counted from the end at + 4, this distance leads to position -1.
    dist.QuadPart = -(at + 5);
    EXPECT_FALSE(SetFilePointerEx(h, dist, &pos, FILE_END));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // Overlapped offsets are 64-bit too.
    OVERLAPPED ov{};
    // The same split as above: Offset gets 0x40000003 and OffsetHigh gets 1.
    ov.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    std::memset(buf, 0, sizeof buf);
    // The event starts unsignalled, so finding it set later proves that the read signalled it.
    // Being manual-reset, it stays set after the wait.
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The read starts at the offset in the structure and not at the handle's position, which
    // stands behind "tail" by now.
    ASSERT_TRUE(ReadFile(h, buf, 2, &done, &ov));
    EXPECT_EQ(std::string(buf, 2), "ta");
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);  // completed at once
    DWORD moved = 0;
    EXPECT_TRUE(GetOverlappedResult(h, &ov, &moved, FALSE));
    EXPECT_EQ(moved, 2u);
    dist.QuadPart = 0;
    // Moving by 0 from the current position changes nothing and reports where the handle stands.
    ASSERT_TRUE(SetFilePointerEx(h, dist, &pos, FILE_CURRENT));
    EXPECT_EQ(pos.QuadPart, at + 2);  // a handle without FILE_FLAG_OVERLAPPED moves on
    CloseHandle(ov.hEvent);
    CloseHandle(h);
    struct stat st;
    ASSERT_EQ(stat(p("big.bin").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes, so less than 1 MiB is in use although the length is
    // over 5 GiB.
    EXPECT_LT(st.st_blocks * 512, 1 << 20);  // sparse: nothing written before the tail
}

TEST_F(FilesTest, WritesReportDiskFullOnNoSpaceAndOnTheFileSizeLimit) {
    // On Linux this device opens normally and fails every write with "no space left", which gives
    // a full disk without filling one.
    HANDLE full = open("/dev/full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    // Starts at 1 so that the 0 expected below must come from the failed write.
    DWORD done = 1;
    EXPECT_FALSE(WriteFile(full, "abc", 3, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(done, 0u);
    CloseHandle(full);

    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns an error that the layer can translate.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Lowering the soft limit alone keeps the hard one as it was, so the old value can be set
    // again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    HANDLE h = open(p("limit.bin"), GENERIC_WRITE, 0, CREATE_ALWAYS);
    std::vector<char> data(8192, 'x');
    BOOL ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr);
    // Result and error are kept and the limit is lifted before the checks, so that their own
    // output does not run under it.
    DWORD err = GetLastError();
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_DISK_FULL));
    // The first 4096 of the 8192 bytes fit, and the failed call still reports them.
    EXPECT_EQ(done, 4096u);
    CloseHandle(h);
}

TEST_F(FilesTest, ShareModesRefuseConflictingOpensInTheSameProcess) {
    std::string f = p("share.bin");
    kivo::test::writeFile(f, "data");
    struct Case {
        DWORD access1, share1, access2, share2;
        bool secondOk;
    };
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    // Sharing is checked in both directions: the second access must be in the first share mode,
    // and the first access in the second share mode. In the fourth row the first open allows W,
    // but the second shares SW alone while the first holds R, so it is refused.
    const Case cases[] = {
        {R, 0, R, SR | SW, false},       // no sharing: nobody else
        {R, SR, R, SR, true},            // two readers sharing reads
        {R, SR, W, SR | SW, false},      // the first does not share writing
        {R, SR | SW, W, SW, false},      // the second denies reading, which the first has
        {R, SR | SW, W, SR, true},       // the second shares what the first has
        {R, SR | SW, W, SR | SW, true},  //
        {W, SR | SW, R, SR, false},      // the second denies writing, which the first has
        {0, 0, R, SR, false},            // an open for attributes still denies sharing
    };
    // All rows use the same file, so both handles must be closed before the next row or its first
    // open could be refused.
    for (const auto& k : cases) {
        HANDLE a = open(f, k.access1, k.share1, OPEN_EXISTING);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = open(f, k.access2, k.share2, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, k.secondOk)
            << k.access1 << "/" << k.share1 << " " << k.access2 << "/" << k.share2;
        if (b == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        else
            CloseHandle(b);
        CloseHandle(a);
    }
    // Closing the handle ends the refusal; a file held without delete sharing cannot be deleted.
    HANDLE a = open(f, R, SR | SW, OPEN_EXISTING);
    EXPECT_FALSE(DeleteFileA(f.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // A rename needs delete sharing just as a deletion does.
    EXPECT_FALSE(MoveFileA(f.c_str(), p("moved.bin").c_str()));
    CloseHandle(a);
    // With FILE_SHARE_DELETE the file can be renamed while the handle is still open.
    a = open(f, R, SR | SW | FILE_SHARE_DELETE, OPEN_EXISTING);
    EXPECT_TRUE(MoveFileA(f.c_str(), p("moved.bin").c_str()));
    CloseHandle(a);
    EXPECT_TRUE(DeleteFileA(p("moved.bin").c_str()));
}

TEST_F(FilesTest, ShareModesHoldAcrossProcesses) {
    // The child gets both names: the file to hold and the one whose appearance tells the parent to
    // go on.
    std::string f = p("held.bin"), ready = p("ready");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(kivo::test::testProgram("win_proc_holdfile").c_str(), "win_proc_holdfile", f.c_str(),
              ready.c_str(), static_cast<char*>(nullptr));
        // Reached when execl fails. _exit leaves at once, without running the exit handlers and
        // buffers copied from the test process.
        _exit(127);
    }
    // Waits up to 1000 times 10 ms, about 10 seconds, and the check below fails if the child never
    // got ready.
    for (int i = 0; i < 1000 && !fs::exists(ready); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(ready));
    EXPECT_EQ(open(f, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // SIGKILL cannot be caught, so the holder gets no chance to close its handle and its sharing
    // must end with the process itself.
    kill(pid, SIGKILL);
    int status;
    // The child is gone for certain once this returns; opening earlier could still meet its hold.
    waitpid(pid, &status, 0);
    HANDLE h = open(f, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);  // the dead holder's sharing ended with it
    CloseHandle(h);
}

TEST_F(FilesTest, ReadOnlyIsTheWritePermission) {
    std::string f = p("ro.txt");
    kivo::test::writeFile(f, "x");
    EXPECT_EQ(GetFileAttributesA(f.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(GetFileAttributesA(f.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // The attribute is stored in the host's permissions: read-only means that the owner's write
    // bit is off.
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(open(f, GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A POSIX system would allow this, because deleting needs write permission on the folder and
    // not on the file. The layer has to refuse it on its own.
    EXPECT_FALSE(DeleteFileA(f.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // FILE_ATTRIBUTE_NORMAL gives the write permission back, and the deletion below depends on
    // that.
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileA(f.c_str()));

    EXPECT_NE(GetFileAttributesA(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // A missing name in an existing folder gives ERROR_FILE_NOT_FOUND, a missing folder further up
    // gives ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetFileAttributesA(p("none.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA(p("nodir/none.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(DeleteFileA(p("none.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    kivo::test::writeFile(p("sized.bin"), std::string(1234, 'z'));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The file was written as sized.bin, so this also needs a lookup that ignores case.
    ASSERT_TRUE(GetFileAttributesExA(p("SIZED.BIN").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 1234u);
    int64_t secs;
    long ns;
    kivo::win::fileTimeToUnix(data.ftLastWriteTime, &secs, &ns);
    struct stat st;
    ASSERT_EQ(stat(p("sized.bin").c_str(), &st), 0);
    EXPECT_EQ(secs, st.st_mtim.tv_sec);
    // A FILETIME counts steps of 100 ns, so the last two digits are lost: 123456789 ns compares as
    // 1234567.
    EXPECT_EQ(ns / 100, st.st_mtim.tv_nsec / 100);
}

TEST_F(FilesTest, MoveCopyAndFoldersKeepWindowsRules) {
    kivo::test::writeFile(p("a.txt"), "A");
    kivo::test::writeFile(p("b.txt"), "B");
    // Without the replace flag an existing target stops the move, and both files stay.
    EXPECT_FALSE(MoveFileA(p("a.txt").c_str(), p("b.txt").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The target in capitals means the existing b.txt, which takes the new content and keeps the
    // spelling of its name.
    EXPECT_TRUE(MoveFileExA(p("a.txt").c_str(), p("B.TXT").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(kivo::test::readFile(p("b.txt")), "A");
    EXPECT_FALSE(fs::exists(p("a.txt")));
    // Renaming to another case of the same name gives the file that case.
    EXPECT_TRUE(MoveFileA(p("b.txt").c_str(), p("B.txt").c_str()));
    EXPECT_TRUE(fs::exists(p("B.txt")));
    // Where the host tells case apart, both checks together prove a real rename and not a second
    // file.
    EXPECT_FALSE(fs::exists(p("b.txt")));

    // TRUE refuses an existing target. There is no c.txt yet, so this copy works, while the next
    // one finds it under the name C.TXT and fails.
    EXPECT_TRUE(CopyFileA(p("b.TXT").c_str(), p("c.txt").c_str(), TRUE));
    EXPECT_EQ(kivo::test::readFile(p("c.txt")), "A");
    EXPECT_FALSE(CopyFileA(p("B.txt").c_str(), p("C.TXT").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    kivo::test::writeFile(p("d.txt"), "D");
    // FALSE lets the copy replace the content of the target.
    EXPECT_TRUE(CopyFileA(p("d.txt").c_str(), p("c.txt").c_str(), FALSE));
    EXPECT_EQ(kivo::test::readFile(p("c.txt")), "D");
    EXPECT_FALSE(CopyFileA(p("none.txt").c_str(), p("e.txt").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A single level is created at a time, so the missing parent x is an error.
    EXPECT_FALSE(CreateDirectoryA(p("x/y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(CreateDirectoryA(p("x").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(p("X").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Missing parents are created here: x is there already and the other three levels are added in
    // the spelling given. The result is the error code itself, so GetLastError is not asked.
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, p("x\\Deep\\er\\est").c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(p("x/Deep/er/est")));
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, p("X\\deep").c_str(), nullptr), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(SHCreateDirectoryExA(nullptr, "relative\\dir", nullptr), ERROR_BAD_PATHNAME);
    // What follows the last backslash counts as a file name, so the folders m and n are made and
    // file.txt is not.
    EXPECT_TRUE(MakeSureDirectoryPathExists((p("m\\n\\") + "file.txt").c_str()));
    EXPECT_TRUE(fs::is_directory(p("m/n")));
    EXPECT_FALSE(fs::exists(p("m/n/file.txt")));
    // The folders made above are still inside x, and a folder with content is not removed.
    EXPECT_FALSE(RemoveDirectoryA(p("x").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_TRUE(RemoveDirectoryA(p("X\\DEEP\\ER\\EST").c_str()));
    EXPECT_FALSE(fs::exists(p("x/Deep/er/est")));
    EXPECT_FALSE(RemoveDirectoryA(p("c.txt").c_str()));
    // The name exists but is a file, which has an error of its own, different from a missing name.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(FilesTest, FindFirstFileListsMatchesWithoutCaseInNameOrder) {
    kivo::test::writeFile(p("Mine.Xml"), "12345");
    kivo::test::writeFile(p("other.xml"), "");
    kivo::test::writeFile(p("b.TXT"), "");
    kivo::test::writeFile(p(".cfg"), "");
    fs::create_directory(p("Sub"));
    // Mode 0444 has no write bit, so the listing below must show this file as read-only.
    chmod(p("b.TXT").c_str(), 0444);
    // Collects name and attributes of every match, or nothing if the search cannot start. The
    // check for ERROR_NO_MORE_FILES tells a normal end from a search that broke off.
    auto list = [](const std::string& pattern) {
        std::vector<std::pair<std::string, DWORD>> out;
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA(pattern.c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) return out;
        // FindFirstFileA has already delivered an entry, so it is stored before the next one is
        // asked for.
        do out.emplace_back(d.cFileName, d.dwFileAttributes);
        while (FindNextFileA(h, &d));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return out;
    };
    using V = std::vector<std::pair<std::string, DWORD>>;
    EXPECT_EQ(list(dir + "\\*.XML"),
              (V{{"Mine.Xml", FILE_ATTRIBUTE_ARCHIVE}, {"other.xml", FILE_ATTRIBUTE_ARCHIVE}}));
    // The order ignores case: b.TXT comes before Mine.Xml, although by byte value 'M' (0x4D) would
    // precede 'b' (0x62). A leading dot makes a file hidden.
    EXPECT_EQ(list(dir + "/*"), (V{{".", FILE_ATTRIBUTE_DIRECTORY},
                                   {"..", FILE_ATTRIBUTE_DIRECTORY},
                                   {".cfg", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
                                   {"b.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
                                   {"Mine.Xml", FILE_ATTRIBUTE_ARCHIVE},
                                   {"other.xml", FILE_ATTRIBUTE_ARCHIVE},
                                   {"Sub", FILE_ATTRIBUTE_DIRECTORY}}));
    EXPECT_EQ(list(dir + "\\mine.xml"),
              (V{{"Mine.Xml", FILE_ATTRIBUTE_ARCHIVE}}));  // a plain name, without case
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((dir + "\\M*").c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // These are the 5 bytes of Mine.Xml, the one name that M* matches.
    EXPECT_EQ(d.nFileSizeLow, 5u);
    FindClose(h);
    EXPECT_EQ(FindFirstFileA((dir + "\\*.none").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileA((dir + "\\nodir\\*").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Drive roots list no "." entries; a relative pattern reads the current folder.
    std::string c = std::getenv("KIVO_DRIVE_C");
    // KIVO_DRIVE_C holds the host folder behind C:, so it must be set for this part. Creating the
    // folder again after an earlier run is no error.
    fs::create_directories(c + "/SCHEME");
    kivo::test::writeFile(c + "/SCHEME/Default.xml", "");
    auto root = list("C:\\*");
    for (auto& [name, attr] : root) EXPECT_NE(name, ".");
    // Remembered so that later tests do not start in the drive folder.
    fs::path old = fs::current_path();
    fs::current_path(c);
    EXPECT_EQ(list("scheme\\*.XML"), (V{{"Default.xml", FILE_ATTRIBUTE_ARCHIVE}}));
    fs::current_path(old);
}

TEST_F(FilesTest, DeviceNamesGoToTheRegisteredOpeners) {
    // A device that overrides reading alone, so that a write to it has to end in the base class.
    struct Dev : kivo::win::IoObject {
        BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED*) override {
            // The whole buffer is filled, which the test confirms at its last byte, b[2].
            std::memset(buffer, 0x5A, size);
            *done = size;
            return TRUE;
        }
    };
    int id = kivo::win::addDeviceOpener([](const std::string& name, DWORD, DWORD, DWORD, DWORD* err) {
        if (name == "NCUSB-0") return std::shared_ptr<kivo::win::IoObject>(std::make_shared<Dev>());
        if (name == "NCUSB-9") *err = ERROR_ACCESS_DENIED;
        return std::shared_ptr<kivo::win::IoObject>();
    });
    HANDLE h =
        CreateFileA("\\\\.\\NCUSB-0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    unsigned char b[3];
    DWORD done = 0;
    EXPECT_TRUE(ReadFile(h, b, 3, &done, nullptr));
    EXPECT_EQ(b[2], 0x5A);
    EXPECT_FALSE(WriteFile(h, b, 3, &done, nullptr));
    // The handle was opened for writing too, so the refusal comes from the device and not from the
    // access mode.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    CloseHandle(h);
    EXPECT_EQ(CreateFileA("\\\\.\\NCUSB-9", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The opener stays registered until its id is handed back; afterwards the same name is
    // reported as not found.
    kivo::win::removeDeviceOpener(id);
    EXPECT_EQ(CreateFileA("\\\\.\\NCUSB-0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

namespace {

TEST_F(FilesTest, WideNamesAndFileTimes) {
    // Widens byte by byte, which is right as long as the folder's path is plain ASCII.
    std::wstring wdir = std::wstring(dir.begin(), dir.end());
    std::wstring name = wdir + L"/K\u00e4se \u6587\u4ef6.txt";
    HANDLE h =
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Half a second is 5000000 ticks of 100 ns, so nothing is rounded and the time read back must
    // be equal in both halves.
    FILETIME when = kivo::win::fileTimeFromUnix(1700000000, 500000000);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
    FILETIME back{};
    EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
    EXPECT_EQ(back.dwLowDateTime, when.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, when.dwHighDateTime);
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(fs::path(dir + "/K\xc3\xa4se \xe6\x96\x87\xe4\xbb\xb6.txt")));
    // 1601 to 1970 is 11644473600 seconds of 10^7 ticks.
    FILETIME epoch = kivo::win::fileTimeFromUnix(0, 0);
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    EXPECT_EQ((static_cast<uint64_t>(epoch.dwHighDateTime) << 32) | epoch.dwLowDateTime,
              116444736000000000ull);
    EXPECT_NE(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileW(name.c_str()));
    EXPECT_TRUE(CreateDirectoryW((wdir + L"/\u00e9t\u00e9").c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(fs::path(dir + "/\xc3\xa9t\xc3\xa9")));
}

}  // namespace

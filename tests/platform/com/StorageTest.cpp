// Compound files (checked by Python's olefile) and memory streams.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ComTest.h"
#include "kivotest/TestEnv.h"

namespace {

using kivo::com::ComPtr;

// Writes compound files through the structured storage functions and reads them back with the same
// functions or with Python's olefile, an independent reader. The same length and seed give the
// same bytes here, so a test can produce its expected data again instead of keeping it. That data
// goes into a stream and, for olefile, also into a plain file to compare with. A test that expects
// data on disk first commits a transacted root or releases a direct one. The last test covers
// memory streams and touches no file.
std::vector<BYTE> pattern(size_t n, int seed) {
    std::vector<BYTE> v(n);
    // The i >> 8 term keeps blocks of 256 bytes from being equal, so sectors put in the wrong
    // order show up. With seed 1, byte 0 is 7 and byte 256 is 8; without the term both would be 7.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return v;
}

// A failed ASSERT leaves only this function; the test that called it goes on.
void writeAll(IStream* s, const std::vector<BYTE>& data) {
    // The data pointer of an empty vector may be null, and there is nothing to write.
    if (data.empty()) return;
    ULONG written = 0;
    ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), &written), S_OK);
    ASSERT_EQ(written, data.size());
}

// Gives the whole content wherever the stream stands: the memory stream test calls the same helper
// with the position at the end.
std::vector<BYTE> readAll(IStream* s) {
    return kivo::com::streamContents(s);
}

// Binary mode keeps bytes that look like line ends unchanged, and the temporary closes the file at
// the end of the statement, before Python reads it.
void saveBytes(const std::string& path, const std::vector<BYTE>& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

// Runs olefile on `file`: every "stream=expected-file" pair must match, every "!stream" must be absent.
int olefileCheck(const std::string& dir, const std::string& file, const std::string& checks) {
    // Each exit code names the check that failed: 10 not a compound file, 11 a stream that should
    // be absent, 12 missing or not a stream, 13 other contents, 14 a wrong size in the directory.
    // The pairs are separated by spaces and split at "=", so neither may occur in a name or path.
    const std::string script =
        "import olefile,sys\n"
        "f=sys.argv[1]\n"
        "if not olefile.isOleFile(f): sys.exit(10)\n"
        "ole=olefile.OleFileIO(f, raise_defects=olefile.DEFECT_INCORRECT)\n"
        "for c in sys.argv[2:]:\n"
        "  if c.startswith('!'):\n"
        "    if ole.exists(c[1:]): sys.exit(11)\n"
        "    continue\n"
        "  name,want=c.split('=')\n"
        "  if ole.get_type(name)!=olefile.STGTY_STREAM: sys.exit(12)\n"
        "  if ole.openstream(name).read()!=open(want,'rb').read(): sys.exit(13)\n"
        "  if ole.get_size(name)!=len(open(want,'rb').read()): sys.exit(14)\n"
        "sys.exit(0)\n";
    kivo::test::writeFile(dir + "/check.py", script);
    return kivo::test::runCommand(std::string(KIVO_PYTHON3) + " " + dir + "/check.py " + file + " " + checks +
                                  " 2>&1");
}

class StorageTest : public ComTest {
  protected:
    // Overrides the base version, so that one has to be called explicitly.
    void SetUp() override {
        ComTest::SetUp();
        dir_ = kivo::test::freshDir("storage");
    }
    // The storage functions take wide paths while the test helpers take narrow ones; both forms
    // start from dir_.
    std::wstring wpath(const std::string& name) const { return kivo::com::utf8ToWide(dir_ + "/" + name); }
    std::string dir_;
};

TEST_F(StorageTest, GraphFileStreamIsWrittenOnCommitAndReadableByOlefile) {
    const std::string file = dir_ + "/graph.grf";
    ComPtr<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(wpath("graph.grf").c_str(), 0x11012, 0, &stg), S_OK);
    ComPtr<IStream> graph;
    ASSERT_EQ(stg->CreateStream(L"ActiveMovieGraph", 0x1011, 0, 0, &graph), S_OK);
    const std::vector<BYTE> graphData = pattern(700, 1);  // a mini-stream sized stream
    writeAll(graph.get(), graphData);
    // The stream is not readable either, yet the null buffer is what gets reported, so the pointer
    // is checked before the access mode.
    EXPECT_EQ(graph->Read(nullptr, 0, nullptr), STG_E_INVALIDPOINTER);
    BYTE probe[4];
    EXPECT_EQ(graph->Read(probe, 4, nullptr), STG_E_ACCESSDENIED);  // opened for writing only
    saveBytes(dir_ + "/graph.bin", graphData);

    // Transacted: nothing reaches the file before Commit.
    EXPECT_EQ(olefileCheck(dir_, file, "!ActiveMovieGraph"), 0);
    // The check above also needs a well-formed container, or the script would exit with 10.
    // Creating the document therefore already leaves a valid file, only without the stream.
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    graph.reset();
    stg.reset();
    EXPECT_EQ(olefileCheck(dir_, file, "ActiveMovieGraph=" + dir_ + "/graph.bin"), 0);
    EXPECT_EQ(StgIsStorageFile(wpath("graph.grf").c_str()), S_OK);
}

TEST_F(StorageTest, LargeAndManyStreamsAndSubstoragesSurviveBothReaders) {
    const std::string file = dir_ + "/big.stg";
    std::string checks;
    // Filled in step with the streams and used twice afterwards, for olefile and for our own
    // reader.
    std::vector<std::pair<std::wstring, std::vector<BYTE>>> expected;
    {
        ComPtr<IStorage> stg;
        ASSERT_EQ(StgCreateDocfile(wpath("big.stg").c_str(),
                                   STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &stg),
                  S_OK);
        // 8 MB needs more FAT sectors than the header lists, so DIFAT sectors are written too.
        const size_t sizes[] = {8u << 20, 4096, 4095, 0, 1, 64, 65, 513, 12345};
        int i = 0;
        // The sizes lie around the format's limits. A stream of 4095 bytes is the longest kept in
        // the mini stream and 4096 the shortest with sectors of its own; 64 fills one mini sector
        // and 65 needs a second; 0 has no data at all.
        for (size_t n : sizes) {
            std::wstring name = L"S" + std::to_wstring(i);
            ComPtr<IStream> s;
            ASSERT_EQ(
                stg->CreateStream(name.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s),
                S_OK);
            expected.emplace_back(name, pattern(n, i));
            writeAll(s.get(), expected.back().second);
            ++i;
        }
        for (int k = 0; k < 40; ++k) {  // a wide sibling tree
            // As 7 and 40 share no factor, each number from 0 to 39 comes up once but out of
            // order: 0, 7, 14, 21, 28, 35, 2 and so on. The directory has to sort the names
            // itself, and no name repeats, which would fail without STGM_CREATE.
            std::wstring name = L"Item" + std::to_wstring(k * 7 % 40);
            ComPtr<IStream> s;
            ASSERT_EQ(stg->CreateStream(name.c_str(), STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s), S_OK);
            expected.emplace_back(name, pattern(10 + k, k));
            writeAll(s.get(), expected.back().second);
        }
        ComPtr<IStorage> sub;
        ASSERT_EQ(stg->CreateStorage(L"Sub", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub), S_OK);
        ComPtr<IStream> inner;
        ASSERT_EQ(sub->CreateStream(L"Inner", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &inner), S_OK);
        // The slash is olefile's path form. It cannot be part of an element name here, so the
        // reading loop below takes it apart.
        expected.emplace_back(L"Sub/Inner", pattern(5000, 99));
        // At the end of the block the pointers are destroyed in reverse order: the stream, the
        // substorage, and the root last.
        writeAll(inner.get(), expected.back().second);
        // Direct mode: releasing the root writes the file.
    }
    int n = 0;
    for (const auto& [name, data] : expected) {
        // One expected file per stream, e0.bin onwards, so that a single run of Python can check
        // them all.
        std::string bin = dir_ + "/e" + std::to_string(n++) + ".bin";
        saveBytes(bin, data);
        checks += " " + kivo::com::wideToUtf8(name) + "=" + bin;
    }
    EXPECT_EQ(olefileCheck(dir_, file, checks), 0);

    ComPtr<IStorage> stg;
    ASSERT_EQ(
        StgOpenStorage(wpath("big.stg").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg),
        S_OK);
    for (const auto& [name, data] : expected) {
        SCOPED_TRACE(kivo::com::wideToUtf8(name));
        // A second pointer to the root, so switching to the substorage leaves stg open for the
        // next round.
        ComPtr<IStorage> parent = stg;
        std::wstring leaf = name;
        if (name.rfind(L"Sub/", 0) == 0) {
            // Created as "Sub" and opened as "sub": lookup ignores case.
            ASSERT_EQ(
                stg->OpenStorage(L"sub", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &parent),
                S_OK);
            // Drops the four characters of "Sub/", leaving "Inner".
            leaf = name.substr(4);
        }
        ComPtr<IStream> s;
        ASSERT_EQ(parent->OpenStream(leaf.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s), S_OK);
        EXPECT_EQ(readAll(s.get()), data);
        STATSTG st;
        ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
        EXPECT_EQ(st.cbSize.QuadPart, data.size());
        // Stat reports the element's own name without its parent, in memory that the caller frees.
        EXPECT_EQ(std::wstring(st.pwcsName), leaf);
        CoTaskMemFree(st.pwcsName);
    }
    ComPtr<IEnumSTATSTG> items;
    ASSERT_EQ(stg->EnumElements(0, nullptr, 0, &items), S_OK);
    STATSTG st;
    ULONG count = 0, storages = 0;
    // A null fetched count is allowed for a single item; S_FALSE at the end stops the loop.
    while (items->Next(1, &st, nullptr) == S_OK) {
        ++count;
        storages += st.type == STGTY_STORAGE;
        CoTaskMemFree(st.pwcsName);
    }
    EXPECT_EQ(count, expected.size());  // the nine, the forty, and "Sub" in place of "Sub/Inner"
    EXPECT_EQ(storages, 1u);
}

TEST_F(StorageTest, FlagsNamesAndSharingAreChecked) {
    ComPtr<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(wpath("f.stg").c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                               &stg),
              S_OK);
    ComPtr<IStorage> second;
    // Without STGM_CREATE an existing file is not replaced.
    EXPECT_EQ(StgCreateDocfile(wpath("f.stg").c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &second),
              STG_E_FILEALREADYEXISTS);
    EXPECT_FALSE(second);
    ComPtr<IStream> s;
    struct Case {
        const wchar_t* name;
        DWORD mode;
        HRESULT result;
    } cases[] = {
        {L"A", STGM_READWRITE, STG_E_INVALIDFLAG},  // streams must be exclusive
        {L"A", STGM_READ | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDFLAG},
        {L"A", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED, STG_E_INVALIDFUNCTION},
        {L"A/B", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDNAME},
        {L"12345678901234567890123456789012", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDNAME},
        {L"1234567890123456789012345678901", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, S_OK},
        {L"A", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, S_OK},
        {L"a", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, STG_E_FILEALREADYEXISTS},  // names without case
    };
    // Keeps the created streams open while s is reused, because the sharing check below needs "A"
    // to be still in use.
    std::vector<ComPtr<IStream>> open;
    // The cases build on each other: "a" is refused only because "A" was created just before it.
    // The name of 32 characters is one too long, as a directory entry has room for 31 and the
    // terminator.
    for (const Case& c : cases) {
        SCOPED_TRACE(kivo::com::wideToUtf8(c.name));
        EXPECT_EQ(stg->CreateStream(c.name, c.mode, 0, 0, &s), c.result);
        // A failed call must leave s empty, also in the last case, where the round before had
        // filled it.
        EXPECT_EQ(bool(s), c.result == S_OK);
        if (s) open.push_back(s);
    }
    // Taken before the list is cleared, so "A" stays open through s while the other stream is
    // closed.
    s = open.back();  // "A", still open
    open.clear();
    ComPtr<IStream> again;
    EXPECT_EQ(stg->OpenStream(L"A", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &again),
              STG_E_ACCESSDENIED);
    EXPECT_EQ(stg->OpenStream(L"None", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &again),
              STG_E_FILENOTFOUND);
    writeAll(s.get(), pattern(10, 3));
    // Ends the exclusive use, after which the same stream can be opened again.
    s.reset();
    ASSERT_EQ(stg->OpenStream(L"a", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &again), S_OK);
    EXPECT_EQ(again->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
    again.reset();
    stg.reset();
    // Once the root is gone its children are reverted.
    ASSERT_EQ(
        StgOpenStorage(wpath("f.stg").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg),
        S_OK);
    ASSERT_EQ(stg->OpenStream(L"A", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &again), S_OK);
    EXPECT_EQ(readAll(again.get()), pattern(10, 3));
    // The root was opened for reading, so asking for a writable stream in it is refused.
    EXPECT_EQ(stg->CreateStream(L"New", STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s),
              STG_E_ACCESSDENIED);
    // The stream pointer outlives its root on purpose: calls on it still return, but with
    // STG_E_REVERTED.
    stg.reset();
    BYTE b;
    EXPECT_EQ(again->Read(&b, 1, nullptr), STG_E_REVERTED);
}

TEST_F(StorageTest, TransactedRevertDropsUncommittedWork) {
    ComPtr<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(wpath("t.stg").c_str(), 0x11012, 0, &stg), S_OK);
    ComPtr<IStream> s;
    ASSERT_EQ(stg->CreateStream(L"Kept", 0x1011, 0, 0, &s), S_OK);
    writeAll(s.get(), pattern(100, 1));
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    ComPtr<IStream> dropped;
    ASSERT_EQ(stg->CreateStream(L"Dropped", 0x1011, 0, 0, &dropped), S_OK);
    // Goes back to the last Commit, which had "Kept" and not yet "Dropped".
    ASSERT_EQ(stg->Revert(), S_OK);
    // A stream pointer from the discarded work remains callable but is cut off from the storage.
    EXPECT_EQ(dropped->Write("x", 1, nullptr), STG_E_REVERTED);
    EXPECT_EQ(stg->OpenStream(L"Dropped", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &dropped),
              STG_E_FILENOTFOUND);
    ASSERT_EQ(stg->OpenStream(L"Kept", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s), S_OK);
    EXPECT_EQ(readAll(s.get()), pattern(100, 1));
}

TEST_F(StorageTest, OtherFilesAreRefusedAndDamageIsDetected) {
    ComPtr<IStorage> stg;
    EXPECT_EQ(StgOpenStorage(wpath("absent.stg").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                             0, &stg),
              STG_E_FILENOTFOUND);
    kivo::test::writeFile(dir_ + "/text.txt", std::string(2000, 'x'));
    // This code means that the file exists but is no compound file, while a missing file gives
    // STG_E_FILENOTFOUND.
    EXPECT_EQ(StgOpenStorage(wpath("text.txt").c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                             &stg),
              STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgIsStorageFile(wpath("text.txt").c_str()), S_FALSE);

    ASSERT_EQ(StgCreateDocfile(wpath("d.stg").c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                               &stg),
              S_OK);
    ComPtr<IStream> s;
    ASSERT_EQ(stg->CreateStream(L"Data", STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s), S_OK);
    // Long enough to bypass the mini stream: 20000 bytes take a FAT chain of 40 sectors of 512
    // bytes.
    writeAll(s.get(), pattern(20000, 5));
    s.reset();
    stg.reset();
    std::string bytes = kivo::test::readFile(dir_ + "/d.stg");
    // Point the first FAT entry of the stream's chain at itself: a loop.
    std::string looped = bytes;
    // Takes the FAT to start right after the 512-byte header, at four bytes an entry, so entry 2
    // is at 512 + 8 = 520. The bytes 2, 0, 0, 0 are the number 2 in little-endian order.
    for (int k = 0; k < 4; ++k) looped[512 + 4 * 2 + k] = k == 0 ? 2 : 0;  // sector 2 -> 2
    kivo::test::writeFile(dir_ + "/loop.stg", looped);
    // Cut the file short.
    kivo::test::writeFile(dir_ + "/cut.stg", bytes.substr(0, 1024));
    // The cut file keeps only the header and one sector of 512 bytes.
    for (const char* name : {"loop.stg", "cut.stg"}) {
        SCOPED_TRACE(name);
        HRESULT hr =
            StgOpenStorage(wpath(name).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg);
        // Damage may be noticed when the file is opened or only when the stream is, and both are
        // accepted.
        if (SUCCEEDED(hr)) {
            // The directory may still read; the stream's data must not.
            hr = stg->OpenStream(L"Data", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s);
            // The contents are read only if the stream opened, as the left side settles the matter
            // otherwise.
            EXPECT_TRUE(FAILED(hr) || readAll(s.get()) != pattern(20000, 5));
        } else {
            EXPECT_EQ(hr, STG_E_DOCFILECORRUPT);
        }
    }
}

TEST_F(StorageTest, CopyToAndMoveElementToCarryWholeSubtrees) {
    const CLSID kClass = {0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}};
    ComPtr<IStorage> src, dst;
    const DWORD create = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    ASSERT_EQ(StgCreateDocfile(wpath("src.stg").c_str(), create, 0, &src), S_OK);
    ASSERT_EQ(StgCreateDocfile(wpath("dst.stg").c_str(), create, 0, &dst), S_OK);
    ASSERT_EQ(src->SetClass(kClass), S_OK);
    ComPtr<IStream> s;
    ASSERT_EQ(src->CreateStream(L"Top", create, 0, 0, &s), S_OK);
    writeAll(s.get(), pattern(300, 1));
    ASSERT_EQ(src->CreateStream(L"Skipped", create, 0, 0, &s), S_OK);
    ComPtr<IStorage> sub;
    ASSERT_EQ(src->CreateStorage(L"Sub", create, 0, 0, &sub), S_OK);
    ASSERT_EQ(sub->CreateStream(L"Deep", create, 0, 0, &s), S_OK);
    writeAll(s.get(), pattern(5000, 2));
    // Lets go of "Deep" and "Sub" before the copy, so that neither is still held open.
    s.reset();
    sub.reset();

    OLECHAR skipped[] = L"skipped";
    // The list of names ends with a null pointer. The entry is in lower case while the stream is
    // "Skipped", so the match has to ignore case.
    OLECHAR* exclude[] = {skipped, nullptr};
    ASSERT_EQ(src->CopyTo(0, nullptr, exclude, dst.get()), S_OK);
    // Runs after CopyTo, so the target ends up with the same data twice, as "Top" and as "Moved".
    ASSERT_EQ(src->MoveElementTo(L"Top", dst.get(), L"Moved", STGMOVE_MOVE), S_OK);
    EXPECT_EQ(src->OpenStream(L"Top", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s), STG_E_FILENOTFOUND);
    // A copy fails as well, since the move has taken the stream out of the source.
    EXPECT_EQ(src->MoveElementTo(L"Top", dst.get(), L"Again", STGMOVE_COPY), STG_E_FILENOTFOUND);
    STATSTG st;
    ASSERT_EQ(dst->Stat(&st, STATFLAG_NONAME), S_OK);
    // The class id is copied along with the elements.
    EXPECT_EQ(st.clsid, kClass);
    src.reset();
    dst.reset();
    saveBytes(dir_ + "/top.bin", pattern(300, 1));
    saveBytes(dir_ + "/deep.bin", pattern(5000, 2));
    EXPECT_EQ(olefileCheck(dir_, dir_ + "/dst.stg",
                           "Top=" + dir_ + "/top.bin Moved=" + dir_ + "/top.bin Sub/Deep=" + dir_ +
                               "/deep.bin !Skipped"),
              0);
}

TEST(MemoryStreamTest, SeeksGrowsClonesAndCopies) {
    ComPtr<IStream> s = kivo::com::createMemoryStream();
    writeAll(s.get(), {1, 2, 3, 4, 5});
    LARGE_INTEGER move;
    ULARGE_INTEGER pos;
    move.QuadPart = -2;
    ASSERT_EQ(s->Seek(move, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 3u);
    // From position 3 this would lead to -7. The seek is refused and the position stays at 3, as
    // the next read shows by returning the last two bytes.
    move.QuadPart = -10;
    EXPECT_EQ(s->Seek(move, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
    BYTE buf[8] = {};
    ULONG got = 0;
    // Fewer bytes than asked for is still S_OK; only the count tells.
    ASSERT_EQ(s->Read(buf, 8, &got), S_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buf[0], 4);
    move.QuadPart = 8;
    // Seeking past the end is allowed and leaves the size at 5; the write that follows makes it 9.
    ASSERT_EQ(s->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    writeAll(s.get(), {9});  // writing past the end fills the gap with zeros
    EXPECT_EQ(kivo::com::streamContents(s.get()), (std::vector<BYTE>{1, 2, 3, 4, 5, 0, 0, 0, 9}));
    ComPtr<IStream> clone;
    ASSERT_EQ(s->Clone(&clone), S_OK);
    writeAll(clone.get(), {7});  // shares the data, has its own position (9 here)
    // The nine bytes and the one that the clone appended, seen through the first stream.
    EXPECT_EQ(kivo::com::streamContents(s.get()).size(), 10u);
    ULARGE_INTEGER size;
    size.QuadPart = 3;
    ASSERT_EQ(s->SetSize(size), S_OK);
    ComPtr<IStream> dest = kivo::com::createMemoryStream();
    // From position 1 of the three bytes that remain, 2 and 3 are left to copy.
    move.QuadPart = 1;
    ASSERT_EQ(s->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER want, read, written;
    // More than there is: the copy stops at the end of the source and succeeds, with both counts
    // at 2.
    want.QuadPart = 100;
    ASSERT_EQ(s->CopyTo(dest.get(), want, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 2u);
    EXPECT_EQ(written.QuadPart, 2u);
    EXPECT_EQ(kivo::com::streamContents(dest.get()), (std::vector<BYTE>{2, 3}));
    STATSTG st;
    ASSERT_EQ(dest->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(st.cbSize.QuadPart, 2u);
    // STATFLAG_NONAME leaves the name null, so there is nothing to free.
    EXPECT_EQ(st.pwcsName, nullptr);
}

}  // namespace

// The file writer's placing of a byte stream's samples: a sample stamped with the byte range it fills
// goes there; one stamped with stream times, or without times, follows the one before it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestFilters.h"
#include "dshow/registration.h"
#include "dshow/systemfilters.h"
#include "kivotest/TestEnv.h"
#include "win/strings.h"

using namespace dstest;

namespace {

// Feeds chosen samples through a real graph into the file writer and compares the finished file
// byte for byte. A Piece describes one sample as a fill byte, a length and optional times, and
// PiecesSource passes its list to PiecesPin, which sends the pieces until the list runs out.
// writeThrough builds the graph, waits for completion, stops it and only then reads the file and
// its allocated size. Start and stop mean file offsets in one case and stream times in the other,
// and the writer has to tell them apart.
struct Piece {
    char byte;
    LONG length;
    bool timed;
    REFERENCE_TIME start, stop;
};

// Delivers the pieces in order, each as one sample of MEDIATYPE_Stream.
class PiecesPin final : public SourceStream {
  public:
    PiecesPin(BaseFilter* f, std::vector<Piece> pieces)
        : SourceStream(f, L"Out"), pieces_(std::move(pieces)) {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int pos, CMediaType* pmt) override {
        if (pos != 0) return VFW_S_NO_MORE_ITEMS;
        *pmt = streamType(MEDIASUBTYPE_MPEG2_PROGRAM);
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
        // A piece must fit in one buffer of 4096 bytes, because fillBuffer does not split it; the
        // longest used here is 3000.
        ALLOCATOR_PROPERTIES want{2, 4096, 1, 0}, got{};
        return a->SetProperties(&want, &got);
    }
    HRESULT fillBuffer(IMediaSample* s) override {
        // S_FALSE ends the stream. The index is not rewound, so a source plays its pieces once.
        if (next_ >= pieces_.size()) return S_FALSE;
        const Piece& p = pieces_[next_++];
        BYTE* data = nullptr;
        s->GetPointer(&data);
        std::memset(data, p.byte, static_cast<size_t>(p.length));
        s->SetActualDataLength(p.length);
        // SetTime takes pointers to non-const values, so the times are copied out of the const
        // piece. Null pointers leave the sample without times.
        REFERENCE_TIME a = p.start, b = p.stop;
        s->SetTime(p.timed ? &a : nullptr, p.timed ? &b : nullptr);
        return S_OK;
    }

  private:
    std::vector<Piece> pieces_;
    size_t next_ = 0;
};

class PiecesSource final : public BaseFilter {
  public:
    explicit PiecesSource(std::vector<Piece> pieces) : BaseFilter(GUID_NULL), pin_(this, std::move(pieces)) {}
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    ULONG miscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  private:
    PiecesPin pin_;
};

// Runs the pieces into a file writer to the end of the stream and returns the file.
std::string writeThrough(const std::vector<Piece>& pieces, off_t* allocated) {
    const std::string file = kivo::test::freshDir("writer") + "/out.bin";
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(S_OK,
              CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph));
    ComPtr<IBaseFilter> writer;
    EXPECT_EQ(S_OK,
              CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &writer));
    ComPtr<IFileSinkFilter> sink;
    EXPECT_EQ(S_OK, writer->QueryInterface(IID_IFileSinkFilter, &sink));
    EXPECT_EQ(S_OK, sink->SetFileName(kivo::win::toWide(file).c_str(), nullptr));
    auto source = make<PiecesSource>(pieces);
    EXPECT_EQ(S_OK, graph->AddFilter(source.get(), L"Pieces"));
    EXPECT_EQ(S_OK, graph->AddFilter(writer.get(), L"Writer"));
    ComPtr<IPin> in;
    EXPECT_EQ(S_OK, writer->FindPin(L"in", &in));
    EXPECT_EQ(S_OK, graph->ConnectDirect(source->pin(0), in.get(), nullptr));
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(&control);
    graph.As(&events);
    ComPtr<IMediaFilter> mf;
    graph.As(&mf);
    // Without a clock nothing waits for stream times; the second case has stamps nine seconds in
    // and would otherwise come close to the ten-second limit below.
    mf->SetSyncSource(nullptr);
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    EXPECT_EQ(S_OK, events->WaitForCompletion(10000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    // The graph is stopped before the file is examined, so that the writer is finished with it.
    control->Stop();
    struct stat st {};
    // st_blocks counts units of 512 bytes, so the result is the space really allocated, which for
    // a file with holes is less than its length.
    stat(file.c_str(), &st);
    *allocated = st.st_blocks * 512;
    return kivo::test::readFile(file);
}

class FileWriterTest : public ::testing::Test {
  protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    // The registrations are cleared while COM is still initialised.
    void TearDown() override {
        kivo::dshow::testing::reset();
        kivo::com::testing::reset();
        CoUninitialize();
    }
};

}  // namespace

TEST_F(FileWriterTest, ByteRangesPlaceSamplesAndStreamTimesAppendThem) {
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        std::string file;
    };
    // Reference time counts units of 100 nanoseconds, so a second is 10,000,000.
    const REFERENCE_TIME second = 10000000;
    // In the first case each range is as long as its data, so B goes to offset 4 before A fills
    // offset 0. In the second a range of 10,000,000 cannot describe 3000 bytes, so the pieces land
    // at 0, 3000, 6000 and 6010, giving 6015 bytes.
    const Case cases[] = {
        {"byte ranges, out of order",
         {{'B', 4, true, 4, 8}, {'A', 4, true, 0, 4}, {'C', 4, true, 8, 12}},
         "AAAABBBBCCCC"},
        {"stream times of a second each, an instant and none",
         {{'A', 3000, true, 0, second},
          {'B', 3000, true, 5 * second, 6 * second},
          {'C', 10, true, 9 * second, 9 * second},
          {'D', 5, false, 0, 0}},
         std::string(3000, 'A') + std::string(3000, 'B') + std::string(10, 'C') + std::string(5, 'D')},
    };
    for (const Case& c : cases) {
        off_t allocated = 0;
        const std::string got = writeThrough(c.pieces, &allocated);
        EXPECT_EQ(c.file, got) << c.what;
        // Taking stream times for offsets would put C at 90,000,000 and leave a long file with few
        // allocated blocks. The 65536 is slack for small files.
        EXPECT_GE(allocated + 65536, static_cast<off_t>(got.size())) << c.what << ": not sparse";
    }
}

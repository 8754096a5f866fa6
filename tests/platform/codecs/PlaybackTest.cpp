// Playback: a recording read back through the reader, splitter and decoders; damaged input; refused types.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CodecSession.h"
#include "CodecTestSupport.h"
#include "dshow/base/renderer.h"
#include "win/clock.h"

using namespace codectest;
using namespace kivo::codecs;

namespace {

// Records a computed test pattern to a program stream, plays it back and checks what reaches the
// end of the chain. Playback::record builds the encoding graph, runs it, takes its filters out
// again and returns the file name; the same graph object then gets the reader, a splitter and
// whatever the test hangs behind it. FrameSink collects decoded pictures and sound,
// TimedPictureRenderer the times of shown pictures, PacketSink undecoded packets and flushes,
// while CodedFeeder replaces reader and splitter as a source. The tests borrow raw pointers to
// sinks that a ComPtr owns. The last tests look filters up by type or offer encoders types they
// must refuse.
CMediaType makeTestVideo(const GUID& subtype, int width, int height) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    v->AvgTimePerFrame = 400000;
    v->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    v->bmiHeader.biWidth = width;
    v->bmiHeader.biHeight = height;
    // The depth of planar 4:2:0 (8 bits of luma and 4 of chroma per pixel), written for each
    // subtype, so the RGB8 type made further down has a 12 here too.
    v->bmiHeader.biBitCount = 12;
    // For subtypes built on a FourCC, such as YV12, the first GUID field is that FourCC, which is
    // what biCompression holds.
    v->bmiHeader.biCompression = subtype.Data1;
    return mt;
}

// At 400000 units of 100 ns a picture, 30 pictures last 1.2 s. The tests derive durations, seek
// targets and picture numbers from this.
constexpr int kWidth = 352, kHeight = 288, kFrames = 30;

// The sinks are members, so the raw pointers that play hands out stay valid until the fixture goes
// or play is called again. Encoding and playback share one graph, one after the other.
class Playback : public GraphFixture {
  protected:
    // A PAL MPEG-2 recording of the pattern through our chain.
    std::string record(int mpegType = 2) {
        PatternSettings s;
        s.width = kWidth;
        s.height = kHeight;
        s.frames = kFrames;
        s.subtype = MEDIASUBTYPE_I420;
        ComPtr<IBaseFilter> src = makePatternSource(s);
        graph->AddFilter(src.get(), L"Source");
        auto venc = add(CLSID_KivoVideoEncoder, L"V");
        auto aenc = add(CLSID_KivoAudioEncoder, L"A");
        auto mux = add(CLSID_KivoMux, L"M");
        auto dump = add(CLSID_DumpFile, L"D");
        // EXPECT and not ASSERT throughout this method: it returns a string, and gtest's fatal
        // assertions compile only in functions returning void.
        EXPECT_EQ(S_OK, connect(src.get(), L"Video", venc.get(), nullptr));
        EXPECT_EQ(S_OK, connect(src.get(), L"Audio", aenc.get(), nullptr));
        EXPECT_EQ(S_OK, connect(venc.get(), nullptr, mux.get(), L"Video In"));
        EXPECT_EQ(S_OK, connect(aenc.get(), nullptr, mux.get(), L"Audio In"));
        EXPECT_EQ(S_OK, connect(mux.get(), nullptr, dump.get(), nullptr));
        // The parameters are set once the pins are connected and before the graph runs. mpegType
        // sets both the encoder's and the multiplexer's kind, which have to agree: 1 gives an
        // MPEG-1 system stream, the default 2 an MPEG-2 stream.
        ComPtr<IMPGVEnc> v;
        venc->QueryInterface(&v);
        v->setBitRate(mpegType == 1 ? 1800000 : 6000000);
        v->setFrameRate(25.0f);
        v->setMpegType(mpegType);
        ComPtr<IMpgMuxer> m;
        mux->QueryInterface(&m);
        m->setStreamType(mpegType == 1 ? MUX_MPEG1 : MUX_MPEG2);
        std::string file = testFile("rec.mpg");
        ComPtr<IFileSinkFilter> sink;
        dump->QueryInterface(&sink);
        sink->SetFileName(wide(file).c_str(), nullptr);
        EXPECT_EQ(EC_COMPLETE, runToCompletion());
        // Playback is built in this same graph, so the encoding chain has to leave it first;
        // otherwise the next run would start the source and encoders again.
        for (auto* f : {src.get(), venc.get(), aenc.get(), mux.get(), dump.get()}) graph->RemoveFilter(f);
        return file;
    }
    // The file reader, added and loaded with the file.
    ComPtr<IBaseFilter> addReader(const std::string& file) {
        auto reader = add(CLSID_AsyncReader, L"KivoReader");
        ComPtr<IFileSourceFilter> load;
        EXPECT_EQ(S_OK, reader->QueryInterface(&load));
        // The file has to be loaded before the reader's output is connected, since the reader has
        // no stream to offer until then.
        EXPECT_EQ(S_OK, load->Load(wide(file).c_str(), nullptr));
        return reader;
    }
    // Reads a file through reader, splitter and decoders into two sinks.
    void play(const std::string& file, const CLSID& splitterClsid, FrameSink** video, FrameSink** audio,
              LONGLONG seekTo = -1) {
        // The sinks are created before the first ASSERT. A fatal assertion leaves only this method
        // and the caller runs on, so the caller's pointers are set even when a connection fails.
        auto reader = addReader(file);
        auto splitter = add(splitterClsid, L"KivoMpegSplliter2");
        auto vdec = add(CLSID_KivoVideoDecoder, L"Mpeg Video Decoder");
        auto adec = add(CLSID_CMpegAudioCodec, L"MsMpegAudio");
        *video = new FrameSink(false);
        *audio = new FrameSink(true);
        // attach takes over the reference that new started with, without adding one. The ComPtr
        // owns the sink from here on, and the caller's pointer is borrowed.
        videoSink.attach(static_cast<IBaseFilter*>(*video));
        audioSink.attach(static_cast<IBaseFilter*>(*audio));
        graph->AddFilter(videoSink.get(), L"VideoSink");
        graph->AddFilter(audioSink.get(), L"AudioSink");
        ASSERT_EQ(S_OK, connect(reader.get(), nullptr, splitter.get(), L"Input"));
        ASSERT_EQ(S_OK, connect(splitter.get(), L"Video", vdec.get(), nullptr));
        ASSERT_EQ(S_OK, connect(splitter.get(), L"Audio", adec.get(), nullptr));
        ASSERT_EQ(S_OK, connect(vdec.get(), nullptr, videoSink.get(), nullptr));
        ASSERT_EQ(S_OK, connect(adec.get(), nullptr, audioSink.get(), nullptr));
        ComPtr<IMediaSeeking> seek;
        // Seeking is asked of the splitter's video output pin, not of the graph. That works before
        // the graph has run, as soon as the splitter is connected to the reader.
        ASSERT_EQ(S_OK, pinByName(splitter.get(), L"Video")->QueryInterface(&seek));
        ASSERT_EQ(S_OK, seek->GetDuration(&duration));
        // The default of -1 means no seek. A position of 0 or more is set before the run, so the
        // first packets delivered already belong to it.
        if (seekTo >= 0) {
            ASSERT_EQ(S_OK, seek->SetPositions(&seekTo, AM_SEEKING_AbsolutePositioning, nullptr,
                                               AM_SEEKING_NoPositioning));
        }
        ASSERT_EQ(EC_COMPLETE, runToCompletion());
        // Set after a complete run only. The snapshot test reads the last picture from this
        // decoder, so it must be the instance that has just decoded the file.
        decoder = vdec;
    }
    ComPtr<IBaseFilter> videoSink, audioSink, decoder;
    LONGLONG duration = 0;
};

TEST_F(Playback, DecodedPicturesMatchThePatternThatWasRecorded) {
    std::string file = record();
    FrameSink* video = nullptr;
    FrameSink* audio = nullptr;
    play(file, CLSID_KivoMpegSplitter2, &video, &audio);
    // No picture may be missing, which includes those the decoder still held back for reordering
    // when the stream ended.
    ASSERT_EQ(static_cast<size_t>(kFrames), video->pictures_.size());
    for (const Picture& pic : video->pictures_) {
        // Rounds to the nearest picture, since times may be off by a little after the trip through
        // the stream: a start of 1199990 gives 1399990 / 400000 = 3, where plain division would
        // give 2.
        int index = static_cast<int>((pic.start + 200000) / 400000);
        std::vector<uint8_t> want(pic.luma.size());
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // patternYuv fills in all three components, but only luma is compared; the chroma
                // values are dropped.
                uint8_t u, v;
                patternYuv(index, x, y, kHeight, &want[static_cast<size_t>(y) * kWidth + x], &u, &v);
            }
        // The coding is lossy, so the pictures are compared by signal-to-noise ratio. A picture
        // carrying its neighbour's time would be compared with the wrong pattern.
        EXPECT_GT(psnr(pic.luma, want), 30.0) << "picture " << index;
    }
    // About the recorded 1.2 s of 48 kHz stereo sound came out.
    EXPECT_NEAR(kFrames * 0.04 * 48000 * 4, audio->audioBytes_, 48000 * 4 * 0.1);

    // The decoder's snapshot is a bottom-up 24-bit DIB of the picture size.
    ComPtr<IVideoSet> set;
    ASSERT_EQ(S_OK, decoder->QueryInterface(&set));
    LONG size = 0;
    // With a null buffer the call only reports the size needed.
    ASSERT_EQ(S_OK, set->getCurrentImage(&size, nullptr));
    // 40 bytes of header and 352 * 3 * 288 = 304128 of pixels make 304168. A row of 1056 bytes is
    // already a multiple of 4, so the DIB needs no row padding.
    EXPECT_EQ(static_cast<LONG>(sizeof(BITMAPINFOHEADER) + kWidth * 3 * kHeight), size);
    std::vector<BYTE> dib(static_cast<size_t>(size));
    // One byte short has to be refused. The size goes in through a variable of its own, which
    // leaves the right value in size for the call after it.
    LONG small = size - 1;
    EXPECT_EQ(E_OUTOFMEMORY, set->getCurrentImage(&small, dib.data()));
    ASSERT_EQ(S_OK, set->getCurrentImage(&size, dib.data()));
    auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    EXPECT_EQ(kWidth, bih->biWidth);
    EXPECT_EQ(kHeight, bih->biHeight);
    EXPECT_EQ(24, bih->biBitCount);
}

TEST_F(Playback, SplitterReportsTheDurationAndStartsWhereItWasSought) {
    std::string file = record();
    FrameSink* video = nullptr;
    FrameSink* audio = nullptr;
    // 8000000 is 0.8 s, the time of picture 20 (8000000 / 400000).
    play(file, CLSID_KivoMpegSplitter2, &video, &audio, 8000000);
    // 30 pictures make 12000000; the reported duration may differ by 0.1 s, or two and a half
    // pictures.
    EXPECT_NEAR(kFrames * 400000.0, static_cast<double>(duration), 1000000.0);
    // Decoding starts at the I picture before 0.8 s (at most one GOP of 12 back); the times count from
    // the sought position, where the graph's stream time starts anew.
    ASSERT_FALSE(video->pictures_.empty());
    // Had the seek been ignored, all 30 pictures would have come out.
    EXPECT_LT(video->pictures_.size(), static_cast<size_t>(kFrames));
    EXPECT_GE(video->pictures_.front().start, -12 * 400000);
    // The last picture, number 29, was recorded at 11600000, which is 3600000 after the sought
    // position; one picture's length of difference is allowed.
    EXPECT_NEAR(static_cast<double>((kFrames - 1) * 400000 - 8000000),
                static_cast<double>(video->pictures_.back().start), 400000.0);
}

// A stream that starts later than 0, decoded with a sequence header from its type: every picture keeps
// its time, the first one too.
TEST_F(Playback, DecodedPicturesKeepTheirTimesFromTheFirstOn) {
    PatternSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.frames = 8;
    s.audio = false;
    // The first picture is stamped 2 s. A decoder that counted from 0, or gave the first picture
    // no time of its own, would miss the times expected at the end.
    s.firstTime = 2 * 10000000LL;
    s.subtype = MEDIASUBTYPE_I420;
    ComPtr<IBaseFilter> src = makePatternSource(s);
    graph->AddFilter(src.get(), L"Source");
    auto venc = add(CLSID_KivoVideoEncoder, L"V");
    auto vdec = add(CLSID_KivoVideoDecoder, L"D");
    auto* video = new FrameSink(false);
    videoSink.attach(static_cast<IBaseFilter*>(video));
    graph->AddFilter(videoSink.get(), L"VideoSink");
    ASSERT_EQ(S_OK, connect(src.get(), L"Video", venc.get(), nullptr));
    // The type carries a sequence header, as a live capture's does: 352x288, 4:3, 25 Hz, main profile.
    const BYTE header[] = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x23, 0x0E, 0xA6, 0x23,
                           0x80, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
    CMediaType coded(&MEDIATYPE_Video);
    coded.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    coded.SetFormatType(&FORMAT_MPEG2Video);
    // dwSequenceHeader is declared as a one-element array that the real header overruns, so the
    // size is counted from its offset. The 2 bytes added to the header's 22 make 24, a whole
    // number of DWORDs.
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(
        coded.AllocFormatBuffer(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sizeof header + 2));
    // Clears the fields not set below and the two padding bytes behind the header.
    std::memset(info, 0, coded.cbFormat);
    info->hdr.AvgTimePerFrame = 400000;
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = kWidth;
    info->hdr.bmiHeader.biHeight = kHeight;
    // Counts the 22 header bytes without the padding.
    info->cbSequenceHeader = sizeof header;
    std::memcpy(info->dwSequenceHeader, header, sizeof header);
    // The type is passed in, so the pins are joined with this one and its sequence header, not
    // with a type they would agree on between themselves.
    ASSERT_EQ(S_OK, graph->ConnectDirect(firstPin(venc.get(), PINDIR_OUTPUT).get(),
                                         firstPin(vdec.get(), PINDIR_INPUT).get(), &coded));
    ASSERT_EQ(S_OK, connect(vdec.get(), nullptr, videoSink.get(), nullptr));
    ASSERT_EQ(EC_COMPLETE, runToCompletion());
    ASSERT_EQ(8u, video->pictures_.size());
    // Picture 0 is expected at 20000000 and picture 7 at 22800000, each within 0.1 ms. That is far
    // less than a picture's length, so times shifted by one picture would fail.
    for (size_t i = 0; i < video->pictures_.size(); ++i)
        EXPECT_NEAR(2e7 + 400000.0 * static_cast<double>(i), static_cast<double>(video->pictures_[i].start),
                    1000.0)
            << "picture " << i;
}

// Hands coded video to the pin it is connected to, a sample at a time, as a demultiplexer does.
class CodedFeeder final : public kivo::dshow::BaseFilter {
  public:
    class Out final : public kivo::dshow::BaseOutputPin {
      public:
        Out(CodedFeeder* f, CMediaType type) : BaseOutputPin(f, L"Out"), type_(std::move(type)) {}
        // Compares the subtype alone; size and format block are not looked at.
        HRESULT checkMediaType(const CMediaType* pmt) override {
            return pmt->subtype == type_.subtype ? S_OK : S_FALSE;
        }
        // Offers exactly one type. Any later position ends the enumeration.
        HRESULT getMediaType(int position, CMediaType* pmt) override {
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *pmt = type_;
            return S_OK;
        }
        // Sets its own buffers and ignores what the input pin asked for. Whatever is passed to
        // send in one call must fit into 512 KiB.
        HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
            ALLOCATOR_PROPERTIES want{2, 512 * 1024, 1, 0}, got{};
            return a->SetProperties(&want, &got);
        }

      private:
        CMediaType type_;
    };
    // The class id is borrowed from FrameSink. It serves as an identity here, as the object is
    // made with new and not looked up by that id.
    explicit CodedFeeder(CMediaType type) : BaseFilter(CLSID_FrameSink) {
        out_ = std::make_unique<Out>(this, std::move(type));
    }
    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int i) override { return i == 0 ? out_.get() : nullptr; }
    // Copies the bytes into a sample from the allocator and delivers it on the caller's thread, so
    // the test itself is the streaming thread. The data need not be a whole picture. The graph
    // must be paused or running, as a stopped filter's allocator gives out no buffers.
    HRESULT send(const uint8_t* data, size_t size, const REFERENCE_TIME* time) {
        ComPtr<IMediaSample> sample;
        if (HRESULT hr = out_->getDeliveryBuffer(&sample, nullptr, nullptr, 0); FAILED(hr)) return hr;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::memcpy(p, data, size);
        sample->SetActualDataLength(static_cast<LONG>(size));
        // A null time leaves the sample unstamped, as for the later pieces of a picture whose
        // first piece carried the time.
        if (time) {
            REFERENCE_TIME t = *time;
            sample->SetTime(&t, nullptr);
        }
        return out_->deliver(sample.get());
    }
    HRESULT end() { return out_->deliverEndOfStream(); }

  private:
    std::unique_ptr<Out> out_;
};

// The first picture of a stream is shown as soon as it has come whole, not a picture later when the
// decoder would hand it out; the decoder's own copy of it is not shown a second time.
TEST_F(Playback, FirstPictureComesOutAsSoonAsItIsWholeAndOnlyOnce) {
    constexpr int kCount = 7;
    CodecSession encoder;
    ASSERT_EQ(S_OK, encoder.open(avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO), [](AVCodecContext* ctx) {
        ctx->width = kWidth;
        ctx->height = kHeight;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->time_base = {1, 25};
        ctx->framerate = {25, 1};
        ctx->gop_size = 12;
        // Two B pictures between references make coding order differ from display order, which is
        // what keeps a decoder from handing out the first picture at once.
        ctx->max_b_frames = 2;
        ctx->bit_rate = 4000000;
    }));
    struct Coded {
        std::vector<uint8_t> data;
        int64_t pts;
    };
    std::vector<Coded> coded;
    // Copies the bytes, so they outlive the packet that the encoder passes in. Packets are stored
    // in coding order, each with its display time.
    auto keep = [&](AVPacket* p) {
        coded.push_back({{p->data, p->data + p->size}, p->pts});
        return S_OK;
    };
    for (int i = 0; i < kCount; ++i) {
        FramePtr f(av_frame_alloc());
        f->width = kWidth;
        f->height = kHeight;
        f->format = AV_PIX_FMT_YUV420P;
        ASSERT_EQ(0, av_frame_get_buffer(f.get(), 32));
        // Fills each plane with one grey value that depends on the picture: luma is 0 for picture
        // 0 and 29 for picture 1, a difference the last check relies on. The fill covers whole
        // lines with their padding, and half as many lines for chroma.
        for (int plane = 0; plane < 3; ++plane)
            std::memset(f->data[plane], (i * 29 + plane * 60) & 0xff,
                        static_cast<size_t>(f->linesize[plane]) * (plane ? kHeight / 2 : kHeight));
        // Counted in the time base of 1/25 s, so one step is 400000 units of 100 ns.
        f->pts = i;
        ASSERT_EQ(S_OK, encoder.encode(f.get(), keep));
    }
    // A null frame drains the encoder; without it the pictures held back for the B pictures would
    // be missing from coded.
    ASSERT_EQ(S_OK, encoder.encode(nullptr, keep));
    ASSERT_EQ(static_cast<size_t>(kCount), coded.size());
    // The packets come as pictures 0, 3, 1, 2 and so on. If the second packet were picture 1 there
    // would be no reordering, and the test would prove nothing.
    ASSERT_GT(coded[1].pts, 1) << "the second coded picture is the P after B pictures";

    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    type.SetFormatType(&FORMAT_MPEG2Video);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(type.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
    // Leaves cbSequenceHeader at 0: this type carries no sequence header, so the decoder has to
    // take it from the first coded picture.
    std::memset(info, 0, type.cbFormat);
    info->hdr.AvgTimePerFrame = 400000;
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = kWidth;
    info->hdr.bmiHeader.biHeight = kHeight;
    auto* feeder = new CodedFeeder(type);
    ComPtr<IBaseFilter> source;
    source.attach(static_cast<IBaseFilter*>(feeder));
    graph->AddFilter(source.get(), L"Feeder");
    auto vdec = add(CLSID_KivoVideoDecoder, L"D");
    auto* video = new FrameSink(false);
    videoSink.attach(static_cast<IBaseFilter*>(video));
    graph->AddFilter(videoSink.get(), L"VideoSink");
    ASSERT_EQ(S_OK, connect(source.get(), nullptr, vdec.get(), nullptr));
    ASSERT_EQ(S_OK, connect(vdec.get(), nullptr, videoSink.get(), nullptr));
    // Pausing is enough for samples to be accepted. No streaming thread feeds the decoder; each
    // step below happens when the test sends it.
    ASSERT_EQ(S_OK, control->Pause());
    auto timeOf = [](int64_t pts) { return REFERENCE_TIME{pts * 400000}; };
    REFERENCE_TIME first = timeOf(coded[0].pts);
    ASSERT_EQ(S_OK, feeder->send(coded[0].data.data(), coded[0].data.size(), &first));
    // The next picture's start code ends the first one for the parser.
    REFERENCE_TIME second = timeOf(coded[1].pts);
    // These 4 bytes also carry the second picture's time, which has to be kept for the rest of its
    // data.
    ASSERT_EQ(S_OK, feeder->send(coded[1].data.data(), 4, &second));
    {
        // There is no waiting here: the picture must have reached the sink by the time send
        // returned. The block gives the sink's lock back before more is sent.
        std::lock_guard<std::mutex> g(video->lock_);
        ASSERT_EQ(1u, video->pictures_.size()) << "the first picture waits for the next";
        EXPECT_EQ(first, video->pictures_[0].start);
    }
    // The rest of the second picture, without a time since its first piece brought one.
    ASSERT_EQ(S_OK, feeder->send(coded[1].data.data() + 4, coded[1].data.size() - 4, nullptr));
    for (size_t i = 2; i < coded.size(); ++i) {
        REFERENCE_TIME t = timeOf(coded[i].pts);
        ASSERT_EQ(S_OK, feeder->send(coded[i].data.data(), coded[i].data.size(), &t));
    }
    ASSERT_EQ(S_OK, feeder->end());
    std::lock_guard<std::mutex> g(video->lock_);
    // An eighth picture would be the decoder's own copy of the first one, shown again.
    ASSERT_EQ(static_cast<size_t>(kCount), video->pictures_.size());
    // The times must run 0, 1, 2 and so on in display order, although the packets went in by
    // coding order.
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(timeOf(i), video->pictures_[static_cast<size_t>(i)].start) << i;
    // Picture 1 must not be the first one's content under a new time.
    EXPECT_NE(video->pictures_[0].luma, video->pictures_[1].luma);
}

// A renderer of decoded pictures that keeps the times of those it showed, each at its time.
class TimedPictureRenderer final : public kivo::dshow::BaseRenderer {
  public:
    TimedPictureRenderer() : BaseRenderer(CLSID_FrameSink, L"In") {}
    // Takes just the two planar 4:2:0 layouts, so the decoder has to connect with one of them.
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_Video &&
                       (pmt->subtype == MEDIASUBTYPE_YV12 || pmt->subtype == MEDIASUBTYPE_I420)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT doRenderSample(IMediaSample* s) override {
        REFERENCE_TIME a = 0, b = 0;
        s->GetTime(&a, &b);
        // Pictures arrive on a streaming thread while the test reads the list, hence the lock here
        // and the copy that shown returns.
        std::lock_guard<std::mutex> g(lock_);
        shown_.push_back(a);
        return S_OK;
    }
    std::vector<REFERENCE_TIME> shown() {
        std::lock_guard<std::mutex> g(lock_);
        return shown_;
    }

  private:
    std::mutex lock_;
    std::vector<REFERENCE_TIME> shown_;
};

// A seek while the renderer waits for a picture's time drops that picture: the graph's stream time
// starts anew at the seek, so a picture of the old position would be held for as long as it lay from
// the start. The next picture shown is of the sought position.
TEST_F(Playback, SeekWhileRunningDropsThePictureTheRendererWaitsFor) {
    namespace vc = kivo::win::testing;
    std::string file = record();
    // Installed after the recording, which therefore runs without anyone having to move the clock,
    // and before the playback graph picks its clock.
    vc::installVirtualClock();
    struct ClockBack {
        // Runs on every way out of the test, a failed ASSERT included, so that later tests do not
        // inherit a clock that stands still.
        ~ClockBack() { vc::removeVirtualClock(); }
    } clockBack;
    // Streaming threads reach a state in real time: bounded polling, never a timing assertion.
    auto eventually = [](const std::function<bool()>& pred, int tries = 2000) {
        // The default of 2000 tries of 5 ms gives a state about 10 s to come about; with 4 tries
        // it is about 20 ms.
        for (int i = 0; i < tries && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return pred();
    };
    auto reader = addReader(file);
    auto splitter = add(CLSID_KivoMpegSplitter2, L"Splitter");
    auto vdec = add(CLSID_KivoVideoDecoder, L"Decoder");
    auto* renderer = new TimedPictureRenderer;
    ComPtr<IBaseFilter> rendererFilter;
    rendererFilter.attach(static_cast<IBaseFilter*>(renderer));
    ASSERT_EQ(S_OK, graph->AddFilter(rendererFilter.get(), L"Renderer"));
    ASSERT_EQ(S_OK, connect(reader.get(), nullptr, splitter.get(), L"Input"));
    ASSERT_EQ(S_OK, connect(splitter.get(), L"Video", vdec.get(), nullptr));
    ASSERT_EQ(S_OK, connect(vdec.get(), nullptr, rendererFilter.get(), nullptr));
    ASSERT_EQ(S_OK, graph->SetDefaultSyncSource());

    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // Six pictures (0 to 0.2 s) are shown; the renderer waits for the seventh's time.
    for (int ms = 0; ms < 230; ms += 10) {
        // Time moves only once a thread is waiting for it, so no picture falls due before the
        // renderer has got to it. The 23 steps end at 230 ms, between the sixth picture's time
        // (200) and the seventh's (240).
        ASSERT_TRUE(vc::waitForVirtualClockWaiters(1));
        vc::advanceVirtualClock(10);
    }
    auto shownCount = [&] { return renderer->shown().size(); };
    ASSERT_TRUE(eventually([&] { return shownCount() == 6; })) << shownCount();
    // The seek has to come while the renderer is waiting for the seventh picture; this makes sure
    // that it is.
    ASSERT_TRUE(vc::waitForVirtualClockWaiters(1));

    // Back to the start (a seek elsewhere shows nothing before the next sequence header).
    ComPtr<IMediaSeeking> seeking;
    // This time the seek goes through the graph, which is running and has to start its stream time
    // anew.
    ASSERT_EQ(S_OK, graph->QueryInterface(&seeking));
    LONGLONG to = 0;
    ASSERT_EQ(S_OK,
              seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    // The first picture of the stream is due at once; the waited-for one (0.24 s) would be in 10 ms.
    for (int ms = 0; ms < 100 && shownCount() == 6; ++ms) {
        // The result is not checked: a picture due at once may be shown without anyone waiting on
        // the clock. The bound of 1000 keeps the loop moving in that case.
        vc::waitForVirtualClockWaiters(1, 1000);
        vc::advanceVirtualClock(1);
        // Gives the streaming thread a little real time to show the picture before the clock moves
        // on another millisecond.
        eventually([&] { return shownCount() > 6; }, 4);
    }
    ASSERT_GT(shownCount(), 6u);
    // Entries 0 to 5 are from before the seek, so entry 6 is the first one after it. It must be
    // the picture at 0; the dropped one would read 2400000.
    EXPECT_LT(renderer->shown()[6], 400000) << "a picture from before the seek was shown after it";
    control->Stop();
}

// Takes a splitter's packets as they come and logs what reaches it. While held it keeps each sample
// it is given, as a paused renderer does, until a flush or a stop lets it go.
class PacketSink final : public kivo::dshow::BaseFilter {
  public:
    struct Event {
        enum Kind { Sample, Segment, BeginFlush, EndFlush, End } kind;
        // Set for samples and segments; the other kinds leave it at 0.
        REFERENCE_TIME time = 0;
    };
    class Input final : public kivo::dshow::BaseInputPin {
      public:
        explicit Input(PacketSink* f) : BaseInputPin(f, L"In"), owner_(f) {}
        HRESULT checkMediaType(const CMediaType*) override { return S_OK; }
        // Logs the sample first and then waits, so a test can see a packet that is still being
        // held. While it waits, the thread that delivered the packet is blocked.
        HRESULT receive(IMediaSample* s) override {
            REFERENCE_TIME a = -1, b = -1;
            s->GetTime(&a, &b);
            std::unique_lock<std::mutex> g(owner_->lock_);
            owner_->logLocked(Event::Sample, a);
            // The wait gives up lock_, so flushes and segments can still be logged from other
            // threads. Flushing and stopped are states outside this lock; the notify in logLocked
            // and in wake is what gets them looked at again.
            owner_->changed_.wait(g, [&] { return !owner_->held_ || isFlushing() || owner_->isStopped(); });
            return S_OK;
        }
        HRESULT onEndOfStream() override { return owner_->log(Event::End); }
        HRESULT onBeginFlush() override { return owner_->log(Event::BeginFlush); }
        HRESULT onEndFlush() override { return owner_->log(Event::EndFlush); }
        // The base class records the segment first, then its start goes into the log, where the
        // seek test compares it with the sought position.
        STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override {
            BasePin::NewSegment(start, stop, rate);
            return owner_->log(Event::Segment, start);
        }
        HRESULT inactive() override {
            owner_->wake();  // the filter is stopped: a held sample goes
            return BaseInputPin::inactive();
        }

      private:
        PacketSink* owner_;
    };
    explicit PacketSink(bool held) : BaseFilter(CLSID_FrameSink), held_(held) {
        in_ = std::make_unique<Input>(this);
    }
    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int i) override { return i == 0 ? in_.get() : nullptr; }

    // Letting go also frees a sample that is already being held, not just those to come.
    void hold(bool held) {
        std::lock_guard<std::mutex> g(lock_);
        held_ = held;
        changed_.notify_all();
    }
    // Changes nothing by itself; it makes a waiting receive test its condition again.
    void wake() {
        std::lock_guard<std::mutex> g(lock_);
        changed_.notify_all();
    }
    // Waits for what the sink is sent, not for a time: the bound only ends a test that would hang.
    bool waitFor(const std::function<bool(const std::vector<Event>&)>& pred) {
        // pred runs with lock_ held, so it must work on the list it is given. Calling events or
        // another method of the sink that locks would deadlock, as the mutex is not recursive.
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::seconds(30), [&] { return pred(events_); });
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> g(lock_);
        return events_;
    }
    // Empties the log between runs, so that counts and first entries belong to the next run alone.
    void forget() {
        std::lock_guard<std::mutex> g(lock_);
        events_.clear();
    }

  private:
    HRESULT log(Event::Kind kind, REFERENCE_TIME time = 0) {
        std::lock_guard<std::mutex> g(lock_);
        logLocked(kind, time);
        return S_OK;
    }
    // The caller must hold lock_. receive needs this form, because it logs and then waits under
    // one and the same lock.
    void logLocked(Event::Kind kind, REFERENCE_TIME time) {
        events_.push_back({kind, time});
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    bool held_;
    // Declared last and so destroyed first, while the lock and condition variable that the pin
    // uses through owner_ still exist.
    std::unique_ptr<Input> in_;
};

size_t countOf(const std::vector<PacketSink::Event>& e, PacketSink::Event::Kind kind) {
    return static_cast<size_t>(std::count_if(e.begin(), e.end(), [&](auto& x) { return x.kind == kind; }));
}

// The splitter's pins straight into packet sinks, the sound's held as a paused renderer holds it.
class SplitterDelivery : public Playback {
  protected:
    // Holding is set before the graph starts, so the very first packet is held. The recording
    // comes first because it uses the same graph and then clears it.
    void build(bool holdVideo, bool holdSound) {
        file = record();
        auto reader = addReader(file);
        splitter = add(CLSID_KivoMpegSplitter2, L"Splitter");
        video = new PacketSink(holdVideo);
        sound = new PacketSink(holdSound);
        videoFilter.attach(static_cast<IBaseFilter*>(video));
        soundFilter.attach(static_cast<IBaseFilter*>(sound));
        ASSERT_EQ(S_OK, graph->AddFilter(videoFilter.get(), L"VideoPackets"));
        ASSERT_EQ(S_OK, graph->AddFilter(soundFilter.get(), L"SoundPackets"));
        ASSERT_EQ(S_OK, connect(reader.get(), nullptr, splitter.get(), L"Input"));
        ASSERT_EQ(S_OK, connect(splitter.get(), L"Video", videoFilter.get(), nullptr));
        ASSERT_EQ(S_OK, connect(splitter.get(), L"Audio", soundFilter.get(), nullptr));
    }
    // True once the end of stream is the latest entry. An empty log, as after forget, does not
    // count as ended.
    static bool ended(const std::vector<PacketSink::Event>& e) {
        return !e.empty() && e.back().kind == PacketSink::Event::End;
    }
    std::string file;
    ComPtr<IBaseFilter> splitter, videoFilter, soundFilter;
    PacketSink *video = nullptr, *sound = nullptr;
};

// How many picture packets the file has before its n-th sound packet, in ffprobe's packet order.
size_t picturePacketsBeforeSound(const std::string& file, int n) {
    std::string out;
    kivo::test::runCommand("ffprobe -v error -show_entries packet=codec_type -of csv=p=0 '" + file + "'",
                           &out);
    std::istringstream in(out);
    std::string line;
    size_t pictures = 0;
    int sounds = 0;
    // Stops at the n-th sound line before counting anything behind it: for video, audio, video,
    // video, audio and n = 2 the result is 3. With fewer than n sounds in the file all picture
    // packets are counted.
    while (std::getline(in, line) && !(line == "audio" && ++sounds == n))
        if (line == "video") ++pictures;
    return pictures;
}

// The sound's downstream holding its first packet holds back no picture: the video goes on while the
// sound's queue takes the next two (on the reader's thread it would stop before the first picture).
constexpr int kSoundsTaken = 3;

TEST_F(SplitterDelivery, HeldSoundHoldsBackNoPicture) {
    build(false, true);
    // One sound packet is held in the sink and two wait in the queue, so the reader gets stuck at
    // the fourth. All pictures in front of that one must still arrive.
    const size_t pictures = picturePacketsBeforeSound(file, kSoundsTaken + 1);
    // Without a picture between the first and the fourth sound, a splitter that stopped at the
    // first would pass as well.
    ASSERT_GT(pictures, picturePacketsBeforeSound(file, 1)) << "no picture among the first sounds";
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    EXPECT_TRUE(video->waitFor([&](auto& e) { return countOf(e, PacketSink::Event::Sample) >= pictures; }))
        << countOf(video->events(), PacketSink::Event::Sample) << " of " << pictures << " packets";
    // The sink has seen just the packet it holds; the others are still queued inside the splitter.
    EXPECT_EQ(1u, countOf(sound->events(), PacketSink::Event::Sample));
    control->Stop();
}

// A seek while the sound is held (and the reader waits for room in its queue) flushes what the queues hold:
// after the flush each pin's first word is the new segment, and no packet from before the seek follows.
TEST_F(SplitterDelivery, SeekWhileSoundIsHeldLeavesNoPacketFromBeforeIt) {
    build(false, true);
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    // Waiting for the pictures in front of the second sound makes sure that the splitter has read
    // past the first one.
    const size_t beforeSecondSound = picturePacketsBeforeSound(file, 2);
    ASSERT_TRUE(
        video->waitFor([&](auto& e) { return countOf(e, PacketSink::Event::Sample) >= beforeSecondSound; }));
    // One entry in all: the held packet, with no segment or flush in front of it.
    ASSERT_EQ(1u, sound->events().size());

    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, pinByName(splitter.get(), L"Video")->QueryInterface(&seeking));
    // 0.4 s, the time of picture 10.
    LONGLONG to = 4000000;
    ASSERT_EQ(S_OK,
              seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    using E = PacketSink::Event;
    // Looks for a sample behind the end of the flush, so the packets logged before the seek do not
    // count.
    auto sampleAfterFlush = [](const std::vector<E>& e) {
        auto flush = std::find_if(e.begin(), e.end(), [](auto& x) { return x.kind == E::EndFlush; });
        return flush != e.end() && std::any_of(flush, e.end(), [](auto& x) { return x.kind == E::Sample; });
    };
    // The sound sink is still holding, but the flush frees its old packet and receive logs the new
    // one before it waits again.
    ASSERT_TRUE(sound->waitFor(sampleAfterFlush));
    ASSERT_TRUE(video->waitFor(sampleAfterFlush));
    for (PacketSink* sink : {video, sound}) {
        auto e = sink->events();
        auto flush = std::find_if(e.begin(), e.end(), [](auto& x) { return x.kind == E::BeginFlush; });
        ASSERT_NE(e.end(), flush);
        // The seek was made on the video pin alone, yet each pin must be flushed, and just once.
        EXPECT_EQ(1u, countOf(e, E::BeginFlush));
        // The four entries from the start of the flush on are read by position below, so they have
        // to be there. A leftover packet would stand between them and shift the kinds.
        ASSERT_GE(e.end() - flush, 4);
        EXPECT_EQ(E::EndFlush, flush[1].kind);
        EXPECT_EQ(E::Segment, flush[2].kind);
        EXPECT_EQ(to, flush[2].time);
        EXPECT_EQ(E::Sample, flush[3].kind);
        // Times count from the sought position: the first packet lies at most a group of pictures before.
        EXPECT_LT(std::abs(flush[3].time), 6000000) << "first packet after the seek at " << flush[3].time;
    }
    control->Stop();
}

// A stop while both streams are held returns, and leaves nothing behind: the next start delivers the
// whole stream again, each pin's packets as in a free run.
TEST_F(SplitterDelivery, StopWhileBothAreHeldLeavesNothingBehind) {
    build(false, false);
    using E = PacketSink::Event;
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_TRUE(video->waitFor(ended));
    ASSERT_TRUE(sound->waitFor(ended));
    // A copy, since the log is emptied before the next runs. It is the measure for the last run.
    const auto freeRun = video->events();
    const size_t pictures = countOf(freeRun, E::Sample), sounds = countOf(sound->events(), E::Sample);
    control->Stop();

    // Set while the graph is stopped, so the next start is held from its first packet on.
    video->hold(true);
    sound->hold(true);
    video->forget();
    sound->forget();
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    // Once the sound has logged something, its delivery is stuck in the sink and the stop has to
    // get it out of there.
    ASSERT_TRUE(sound->waitFor([](auto& e) { return !e.empty(); }));
    control->Stop();

    video->hold(false);
    sound->hold(false);
    // Drops what the held run logged, which would otherwise be counted with the last run.
    video->forget();
    sound->forget();
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_TRUE(video->waitFor(ended));
    ASSERT_TRUE(sound->waitFor(ended));
    // Packets left over from the held run would raise these counts, and packets lost at the stop
    // would lower them.
    EXPECT_EQ(pictures, countOf(video->events(), E::Sample));
    EXPECT_EQ(sounds, countOf(sound->events(), E::Sample));
    const auto e = video->events();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(E::Sample, e.front().kind) << "the first thing after the start is a packet of the start";
    // The same first time as in the free run shows that delivery began at the start of the file,
    // not where the held run had got to.
    EXPECT_EQ(freeRun.front().time, e.front().time);
    control->Stop();
}

TEST_F(Playback, MpegOneSystemStreamPlaysThroughTheMpegOneSplitter) {
    std::string file = record(1);
    auto v = probe(file, "v:0", "stream=codec_name");
    // Checks the recording itself first, so that a wrong encoder setting is not mistaken for a
    // playback error.
    ASSERT_EQ("mpeg1video", v["codec_name"]);
    FrameSink* video = nullptr;
    FrameSink* audio = nullptr;
    play(file, CLSID_KivoSplitter1, &video, &audio);
    ASSERT_EQ(static_cast<size_t>(kFrames), video->pictures_.size());
    // One picture from the middle stands for the rest, its number taken from its rounded start
    // time as in the MPEG-2 test.
    int index = static_cast<int>((video->pictures_[10].start + 200000) / 400000);
    std::vector<uint8_t> want(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t u, v2;
            patternYuv(index, x, y, kHeight, &want[static_cast<size_t>(y) * kWidth + x], &u, &v2);
        }
    // The limit is 28 dB against 30 in the MPEG-2 test, whose recording has more than three times
    // the bit rate.
    EXPECT_GT(psnr(video->pictures_[10].luma, want), 28.0);
    EXPECT_GT(audio->audioBytes_, 0);
}

TEST_F(Playback, SplittersAndDecodersAreFoundByTheMapperAboveTheSearchFloor) {
    struct Case {
        const char* what;
        GUID major, sub;
        CLSID expected;
    };
    const Case cases[] = {
        {"program stream", MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_KivoMpegSplitter2},
        {"program stream, platform splitter", MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MMSPLITTER},
        {"system stream", MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System, CLSID_KivoSplitter1},
        {"MPEG-2 video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, CLSID_KivoVideoDecoder},
        {"MPEG-1 video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, CLSID_KivoVideoDecoder},
        {"MPEG audio", MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, CLSID_CMpegAudioCodec},
        {"AC-3 audio", MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, CLSID_CMpegAudioCodec},
    };
    for (const Case& c : cases) {
        auto found =
            kivo::dshow::matchingFilters(0x400000, true, c.major, c.sub, false, false, GUID_NULL, GUID_NULL);
        // The expected filter may stand anywhere in the result; its rank among the others is not
        // checked. That is how two splitters can both be expected for a program stream.
        bool seen = false;
        for (const auto& r : found) seen = seen || r.clsid == c.expected;
        EXPECT_TRUE(seen) << c.what;
    }
    // Encoders and the multiplexer are never picked by intelligent connect.
    auto raw = kivo::dshow::matchingFilters(0x400000, true, MEDIATYPE_Video, MEDIASUBTYPE_YUY2, false, false,
                                            GUID_NULL, GUID_NULL);
    for (const auto& r : raw) EXPECT_NE(CLSID_KivoVideoEncoder, r.clsid);
}

TEST_F(Playback, DamagedStreamLosesOnlyTheDamagedPictures) {
    std::string file = record();
    std::vector<char> bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Makes sure that the damaged stretch lies well inside the file: with 100000 bytes it would
    // run from 40000 to 46000.
    ASSERT_GT(bytes.size(), 100000u);
    // Garbage over a stretch in the middle, start codes included.
    for (size_t i = bytes.size() * 2 / 5, e = i + 6000; i < e; ++i)
        bytes[i] = static_cast<char>((i * 37) & 0xFF);
    std::string damaged = testFile("damaged.mpg");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the reader opens it.
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FrameSink* video = nullptr;
    FrameSink* audio = nullptr;
    play(damaged, CLSID_KivoMpegSplitter2, &video, &audio);
    // Half the pictures may go, not just those under the garbage: a picture predicted from a
    // damaged one cannot be decoded properly either.
    EXPECT_GE(video->pictures_.size(), static_cast<size_t>(kFrames / 2));
    EXPECT_GT(audio->audioBytes_, 0);
}

TEST_F(Playback, SecondVendorEncodersHaveNoParameterInterfaces) {
    auto v = createFilter(CLSID_IviVideoEncoder);
    auto a = createFilter(CLSID_IviAudioEncoder);
    // The filters must exist; the refusals below then mean a missing interface, not a missing
    // filter.
    ASSERT_TRUE(v && a);
    ComPtr<IMPGVEnc> venc;
    ComPtr<IM1AEnc> aenc;
    ComPtr<IM1AEnc2> aenc2;
    EXPECT_EQ(E_NOINTERFACE, v->QueryInterface(&venc));
    EXPECT_EQ(E_NOINTERFACE, a->QueryInterface(&aenc));
    EXPECT_EQ(E_NOINTERFACE, a->QueryInterface(&aenc2));
}

TEST_F(Playback, EncodersRefuseTypesTheyCannotTake) {
    struct Case {
        const char* what;
        CLSID encoder;
        CMediaType type;
    };
    // 4:2:0 keeps one chroma sample for two pixels across, so a width of 351 has no whole chroma
    // width.
    CMediaType oddWidth = makeTestVideo(MEDIASUBTYPE_YV12, 351, 288);
    // Has a subtype but no format block, so there is no picture size to read.
    CMediaType noFormat(&MEDIATYPE_Video);
    noFormat.SetSubtype(&MEDIASUBTYPE_YUY2);
    CMediaType rgb8 = makeTestVideo(MEDIASUBTYPE_RGB8, 352, 288);
    CMediaType eightBit(&MEDIATYPE_Audio);
    eightBit.SetSubtype(&MEDIASUBTYPE_PCM);
    eightBit.SetFormatType(&FORMAT_WaveFormatEx);
    // Two channels of 8 bits make 2 bytes a frame, and 48000 frames make 96000 bytes a second. The
    // header is consistent, so the sample depth is what is left to refuse.
    auto* w = reinterpret_cast<WAVEFORMATEX*>(eightBit.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *w = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 96000, 2, 8, 0};
    // The copy needs a format block of its own, since the next statement overwrites it while
    // eightBit is still used. Six channels of 16 bits make 12 bytes a frame and 576000 a second.
    CMediaType sixChannels = eightBit;
    *reinterpret_cast<WAVEFORMATEX*>(sixChannels.pbFormat) =
        WAVEFORMATEX{WAVE_FORMAT_PCM, 6, 48000, 576000, 12, 16, 0};
    const Case cases[] = {
        {"odd-width planar video", CLSID_KivoVideoEncoder, oddWidth},
        {"video without a format", CLSID_KivoVideoEncoder, noFormat},
        {"palette video", CLSID_KivoVideoEncoder, rgb8},
        {"sound on the video encoder", CLSID_KivoVideoEncoder, eightBit},
        {"8-bit sound", CLSID_KivoAudioEncoder, eightBit},
        {"six channels", CLSID_KivoAudioEncoder, sixChannels},
        {"video on the audio encoder", CLSID_KivoAudioEncoder, rgb8},
    };
    PatternSettings s;
    ComPtr<IBaseFilter> src = makePatternSource(s);
    graph->AddFilter(src.get(), L"Source");
    // Serves as the other end of the connection in every case, for sound types too; what is on
    // trial is the type passed along with it.
    ComPtr<IPin> from = pinByName(src.get(), L"Video");
    for (const Case& c : cases) {
        auto enc = add(c.encoder, L"Encoder");
        ComPtr<IPin> in = firstPin(enc.get(), PINDIR_INPUT);
        // Calls the input pin directly, past the graph and the source's own checks, so that the
        // answer is the encoder's.
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, in->ReceiveConnection(from.get(), &c.type)) << c.what;
        // The same verdict in another form: QueryAccept answers a type it does not take with
        // S_FALSE, which is not a failure code.
        EXPECT_EQ(S_FALSE, in->QueryAccept(&c.type)) << c.what;
        // Each case starts with a fresh encoder, so nothing carries over from the refusal before
        // it.
        graph->RemoveFilter(enc.get());
    }
}

}  // namespace

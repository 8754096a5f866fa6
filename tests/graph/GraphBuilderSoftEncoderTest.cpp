// The software encoder chain: the encoders, multiplexer and dump that the codec helper adds, the
// parameters they get from the settings (read back from the recordings with ffprobe), the time-shift
// pair of these graphs, and the ASF branch with its profile table.
#include <climits>
#include <sstream>

#include "../platform/codecs/PatternSource.h"
#include "dshow/base/filter.h"
#include "DecoderChain.h"
#include "Encode_Out_Setting.h"
#include "FilterTools.h"
#include "GraphBuilderSoftEncoder.h"
#include "GraphTestSupport.h"
#include "IHardwareProp.h"
#include "codecs/AsfWriter.h"
#include "codecs/CodecGuids.h"
#include "codecs/CodecInterfaces.h"
#include "dshow/uuids.h"
#include "kivotest/TestEnv.h"
#include "win/strings.h"

namespace graphtest {
namespace {

using namespace kivo::codecs;

// Stored as the audio output mode in SetUp; the recordings are then checked for two channels.
constexpr int STEREO = 6892;

// A splitter node of a given kind, for the time-shift choice.
class KindNode final : public ISplitterFilterNode {
  public:
    // The kind is the only answer that differs from node to node. All other methods give the same
    // empty or constant reply, so a choice that changes between cases can only come from the kind.
    explicit KindNode(int kind) : kind_(kind) {}
    int getStreamFormatId() override { return 5; }
    bool selectVideoDecoder(int) override { return false; }
    bool selectAudioDecoder(int) override { return false; }
    bool selectVideoDecoderByGuid(const char*) override { return false; }
    bool selectAudioDecoderByGuid(const char*) override { return false; }
    ICFilterIDName* getSelectedVideoDecoder() override { return nullptr; }
    ICFilterIDName* getSelectedAudioDecoder() override { return nullptr; }
    StringRegData* getVideoGuidSetting() override { return nullptr; }
    StringRegData* getAudioGuidSetting() override { return nullptr; }
    ICFilterIDName* getSplitter() override { return nullptr; }
    int getSplitterKind() override { return kind_; }
    const char* getRegistryKey() override { return ""; }
    int getVideoDecoderCount() override { return 0; }
    int getAudioDecoderCount() override { return 0; }
    ICFilterIDName* getVideoDecoder(int) override { return nullptr; }
    ICFilterIDName* getAudioDecoder(int) override { return nullptr; }
    void loadFromRegistry() override {}
    void saveToRegistry() override {}
    bool selectDefaultVideoDecoder() override { return false; }
    bool selectDefaultAudioDecoder() override { return false; }
    bool hasSelectedDecoders() override { return false; }
    void addVideoDecoder(ICFilterIDName*) override {}
    void addAudioDecoder(ICFilterIDName*) override {}

  private:
    int kind_;
};

// Looks a pin up by name and direction. A null filter or an unknown name gives an empty pointer
// rather than an error, so the failure shows at the connection. The returned pointer holds a
// reference, which keeps the pin valid until the end of a statement that uses it as a temporary.
ComPtr<IPin> pinNamed(IBaseFilter* f, const char* name, PIN_DIRECTION dir) {
    ComPtr<IPin> p;
    if (f) findPinByName(ComPtr<IBaseFilter>(f), name, dir, p);
    return p;
}

// Wires a raw source as the analog builders do: capture pins to the encoders, the encoders to the
// multiplexer, its output to the dump.
class TestSoftBuilder final : public GraphBuilderSoftEncoder {
  public:
    using GraphBuilderSoftEncoder::acmWrapper;
    using GraphBuilderSoftEncoder::acmWrapperClsid;
    using GraphBuilderSoftEncoder::audioEncoder;
    using GraphBuilderSoftEncoder::codec;
    using GraphBuilderSoftEncoder::dump;
    using GraphBuilderSoftEncoder::GraphBuilderSoftEncoder;
    using GraphBuilderSoftEncoder::mux;
    using GraphBuilderSoftEncoder::pciUsbAudio;
    using GraphBuilderSoftEncoder::videoEncoder;
    using GraphBuilderSoftEncoder::videoResampler;

    // Must be set before build is called; the test keeps the choice of size, length and sample
    // rate.
    ComPtr<IBaseFilter> source;
    bool withResampler = false;
    // Takes the multiplexer's output in place of the dump when set (a time-shift sink).
    IBaseFilter* ringSink = nullptr;

    // Adds all filters first and connects them from the source downwards, since pins can only be
    // joined inside the graph. It stops at the first failure and returns false, leaving what was
    // already added in the graph. The splitter node is ignored because the input is always the raw
    // source.
    bool build(ISplitterFilterNode*) override {
        if (graph->AddFilter(source.get(), L"Source") != S_OK) return false;
        // The dump is requested only when no ring sink is set, so the multiplexer's output has
        // exactly one taker.
        if (!codec->addEncoderFilters(graph, ringSink == nullptr)) return false;
        if (ringSink != nullptr && graph->AddFilter(ringSink, L"Ring") != S_OK) return false;
        ComPtr<IPin> video = pinNamed(source.get(), "Video", PINDIR_OUTPUT);
        if (withResampler) {
            // The resampler goes into the builder's own slot, so the codec helper can find it when
            // the parameters are set, and the destructor releases it.
            if (addFilterByClsid(graph, CLSID_CLResampler, GB_CL_RESAMPLER_NAME, &videoResampler) != S_OK)
                return false;
            if (!connectPinToFilter(graph, video, videoResampler)) return false;
            // From here video means the resampler's output, so the encoder connection below is the
            // same with and without it. If no pin is called Output, an output pin of whatever type
            // is taken.
            video = pinNamed(videoResampler, "Output", PINDIR_OUTPUT);
            if (!video)
                findPinByMajorType(ComPtr<IBaseFilter>(videoResampler), GUID_NULL, PINDIR_OUTPUT, video);
        }
        if (!connectPinToFilter(graph, video, videoEncoder)) return false;
        if (!connectPinToFilter(graph, pinNamed(source.get(), "Audio", PINDIR_OUTPUT), audioEncoder))
            return false;
        ComPtr<IPin> vOut, aOut;
        // GUID_NULL accepts every major type, so these lookups depend on the direction alone and
        // not on the encoders' pin names.
        findPinByMajorType(ComPtr<IBaseFilter>(videoEncoder), GUID_NULL, PINDIR_OUTPUT, vOut);
        findPinByMajorType(ComPtr<IBaseFilter>(audioEncoder), GUID_NULL, PINDIR_OUTPUT, aOut);
        // ConnectDirect puts no filter in between, so the multiplexer receives exactly what the
        // encoder delivers. The pins are named because the multiplexer has separate inputs for
        // video and audio.
        if (graph->ConnectDirect(vOut.get(), pinNamed(mux, "Video In", PINDIR_INPUT).get(), nullptr) != S_OK)
            return false;
        if (graph->ConnectDirect(aOut.get(), pinNamed(mux, "Audio In", PINDIR_INPUT).get(), nullptr) != S_OK)
            return false;
        if (!connectPinToFilter(graph, pinNamed(mux, "Output", PINDIR_OUTPUT), ringSink ? ringSink : dump))
            return false;
        // The parameters are handed over last, when every slot is filled and the chain is
        // connected.
        codec->setEncoderParams(false, 0);
        return true;
    }
};

class SoftEncoderChain : public GraphkitFixture {
  protected:
    void SetUp() override {
        GraphkitFixture::SetUp();
        rec = prop->getEncoderChipStatus();
        ASSERT_NE(rec, nullptr);
        rec->audioOutputMode = STEREO;
        // Mode 0 is constant bit rate here; the recording cases with vbr set to 1 override it.
        rec->bitRateMode = 0;
        // This only notes the path that the tests read back. The name the dump gets comes from the
        // record file name setting.
        recordFile = folder + "/Rec.mpg";
    }
    std::unique_ptr<TestSoftBuilder> builder() {
        return std::make_unique<TestSoftBuilder>(graph.get(), sinkGraph.get(), nullptr, prop, status,
                                                 nullptr);
    }
    // Makes a source that matches the current settings, so size and palFlag must be set before the
    // call. The sample rate is a separate argument, which lets a test feed a rate other than the
    // one it records.
    ComPtr<IBaseFilter> pattern(int frames, int sampleRate = 48000) {
        codectest::PatternSettings s;
        s.width = rec->resolution / 1000;
        s.height = rec->resolution % 1000;
        s.frameTime = rec->palFlag ? 400000 : 333667;
        s.frames = frames;
        s.sampleRate = sampleRate;
        return codectest::makePatternSource(s);
    }
    // Returns what the command printed and drops its exit status. A failed command therefore shows
    // up as missing output, unless the command line prints its own status.
    std::string run(const std::string& cmd) {
        std::string out;
        kivo::test::runCommand(cmd, &out);
        return out;
    }
    // key=value lines of one ffprobe query.
    std::map<std::string, std::string> probe(const std::string& file, const std::string& args) {
        std::map<std::string, std::string> m;
        std::istringstream in(
            run("ffprobe -v error " + args + " -of default=nw=1 '" + file + "' 2>/dev/null"));
        for (std::string line; std::getline(in, line);) {
            auto eq = line.find('=');
            // The first value of a key wins, so the map describes the first match when a query
            // returns several.
            if (eq != std::string::npos && !m.count(line.substr(0, eq)))
                m[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return m;
    }
    // A missing key gives -1, which no expected size, rate or count equals, so an absent stream
    // cannot pass as a zero. Unlike indexing, the lookup adds nothing to the map.
    static double num(const std::map<std::string, std::string>& m, const std::string& key) {
        auto it = m.find(key);
        return it == m.end() ? -1 : std::atof(it->second.c_str());
    }

    EncoderChipStatus* rec = nullptr;
    std::string recordFile;
};

// The lists are compared in order: codec 3 adds its audio encoder before the video encoder, the
// others add video first. The multiplexer and the optional dump follow in each case.
TEST_F(SoftEncoderChain, AddsTheVendorsEncodersInTheirOrderThenMuxAndDump) {
    struct Case {
        int softCodec;
        bool withDump;
        std::vector<std::string> names;
    } cases[] = {
        {0, true, {GB_SOFT_VIDEO_ENCODER_NAME, GB_SOFT_AUDIO_ENCODER_NAME, GB_SOFT_MUX_NAME, GB_DUMP_NAME}},
        {1, false, {GB_SOFT_VIDEO_ENCODER_NAME, GB_SOFT_AUDIO_ENCODER_NAME, GB_SOFT_MUX_NAME}},
        {2, true, {GB_SOFT_VIDEO_ENCODER_NAME, GB_SOFT_AUDIO_ENCODER_NAME, GB_SOFT_MUX_NAME, GB_DUMP_NAME}},
        {3, true, {GB_IVI_AUDIO_ENCODER_NAME, GB_IVI_VIDEO_ENCODER_NAME, GB_SOFT_MUX_NAME, GB_DUMP_NAME}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.softCodec);
        graph = ComPtr<IGraphBuilder>();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(graph.getAddressOf())));
        prop->setParam(KIVOPARAM_SOFT_CODEC, c.softCodec);
        // Reading the value back proves that the settings kept it, so a wrong list of names below
        // is not caused by a rejected codec number.
        ASSERT_EQ(c.softCodec, prop->getParam(KIVOPARAM_SOFT_CODEC));
        auto b = builder();
        ASSERT_TRUE(b->codec->addEncoderFilters(graph.get(), c.withDump));
        EXPECT_EQ(filterNames(graph.get()), c.names);
        EXPECT_TRUE(b->videoEncoder && b->audioEncoder && b->mux);
        EXPECT_EQ(b->dump != nullptr, c.withDump);
        // Without a dump there is nothing to name, and setDumpFileName reports that as false.
        EXPECT_EQ(b->codec->setDumpFileName(), c.withDump);
        // The builder's slots hold what the graph holds.
        ComPtr<IBaseFilter> found;
        // FindFilterByName returns a counted reference, held by found, while the builder's slot is
        // a raw pointer. Both must be the same object, not merely a filter of the same name.
        graph->FindFilterByName(kivo::win::toWide(GB_SOFT_MUX_NAME).c_str(), found.getAddressOf());
        EXPECT_EQ(found.get(), b->mux);
    }
    prop->setParam(KIVOPARAM_SOFT_CODEC, 0);
}

TEST_F(SoftEncoderChain, DumpGetsTheWholeRecordNameAndWithoutOneTheGraphFailsToStart) {
    // With its 700 letters the path is well beyond the classic MAX_PATH of 260 characters, so a
    // copy through a buffer of that size would cut it.
    const std::string longName = folder + "/" + std::string(700, 'r') + ".mpg";
    prop->getRecordFileNameSetting()->setValue(longName.c_str());
    auto b = builder();
    // The test never calls setDumpFileName, so addEncoderFilters itself must have given the name
    // to the dump.
    ASSERT_TRUE(b->codec->addEncoderFilters(graph.get(), true));
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK,
              b->dump->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink.getAddressOf())));
    LPOLESTR name = nullptr;
    ASSERT_EQ(S_OK, sink->GetCurFile(&name, nullptr));
    EXPECT_EQ(kivo::win::toUtf8(name), longName);
    // GetCurFile allocates the string, and the caller has to free it with CoTaskMemFree.
    CoTaskMemFree(name);

    // An empty name is refused: the dump has no file, and it will not pause.
    graph = ComPtr<IGraphBuilder>();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(graph.getAddressOf())));
    prop->getRecordFileNameSetting()->setValue("");
    auto empty = builder();
    // Adding the filters still succeeds with an empty name; the failure appears only when the dump
    // is asked to pause.
    ASSERT_TRUE(empty->codec->addEncoderFilters(graph.get(), true));
    EXPECT_TRUE(FAILED(empty->dump->Pause()));
    // Brings the dump back to the stopped state after the failed pause, before the builder and the
    // graph let go of it.
    empty->dump->Stop();
}

TEST_F(SoftEncoderChain, PciUsbAudioFollowsTheHardwareSetting) {
    IHardwareProp* hardware = tunerCom_getHardwareProp();
    ASSERT_NE(hardware, nullptr);
    // Every value other than 0 counts as on, including -1.
    for (int value : {0, 1, 2, -1}) {
        SCOPED_TRACE(value);
        hardware->setParam(HWPARAM_PCI_USB_AUDIO, value);
        ASSERT_EQ(value, hardware->getParam(HWPARAM_PCI_USB_AUDIO));
        // The flag is read from a freshly made builder, so it is set during construction. A
        // builder made before a change of the setting would not show the new value.
        EXPECT_EQ(builder()->pciUsbAudio, value != 0);
    }
    EXPECT_EQ(builder()->acmWrapperClsid, CLSID_ACMWrapper);
}

TEST_F(SoftEncoderChain, EncoderParamsReachTheFiltersAndTheResamplerOnlyWhenThere) {
    rec->format = OUTPUT_TYPE_DVD;
    rec->resolution = 352576;
    rec->palFlag = 1;
    rec->videoBitRate = 2400;
    rec->audioBitRate = 9;  // index 160 kbit/s: the encoder takes 224, and so must the multiplexer
    rec->audioSampleRate = 1;
    // The first round leaves the resampler slot null, and setEncoderParams must then still serve
    // the other three filters.
    for (bool withResampler : {false, true}) {
        SCOPED_TRACE(withResampler);
        graph = ComPtr<IGraphBuilder>();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(graph.getAddressOf())));
        auto b = builder();
        // Three pictures are enough because the graph is only connected and never run in this
        // test.
        b->source = pattern(3);
        b->withResampler = withResampler;
        ASSERT_TRUE(b->build(nullptr));
        ComPtr<IMPGVEnc> v;
        ComPtr<IMpgMuxer> m;
        ComPtr<IM1AEnc> a;
        b->videoEncoder->QueryInterface(kivo::com::uuidOf<IMPGVEnc>(),
                                        reinterpret_cast<void**>(v.getAddressOf()));
        b->mux->QueryInterface(kivo::com::uuidOf<IMpgMuxer>(), reinterpret_cast<void**>(m.getAddressOf()));
        b->audioEncoder->QueryInterface(kivo::com::uuidOf<IM1AEnc>(),
                                        reinterpret_cast<void**>(a.getAddressOf()));
        // The results of the queries are not looked at one by one; a filter without its interface
        // leaves a null pointer, which stops the test here.
        ASSERT_TRUE(v && m && a);
        // All start at 0, so a getter that writes nothing fails the comparison instead of passing
        // on a leftover.
        int bps = 0, type = 0, muxKbps = 0, encKbps = 0;
        v->getBitRate(&bps);
        m->getStreamType(&type);
        m->getAudioBitRate(&muxKbps);
        a->getBitRate(&encKbps);
        // The video code counts in steps of 2500 bit/s: 2400 * 2500 = 6000000.
        EXPECT_EQ(bps, 6000000);
        EXPECT_EQ(type, MUX_MPEG2);
        EXPECT_EQ(encKbps, 224);
        // The multiplexer must be told the rate the encoder really uses, not the one the index
        // stands for, or the two would disagree about the stream.
        EXPECT_EQ(muxKbps, 224);
        if (withResampler) {
            ComPtr<ICLResample> r;
            b->videoResampler->QueryInterface(kivo::com::uuidOf<ICLResample>(),
                                              reinterpret_cast<void**>(r.getAddressOf()));
            ASSERT_TRUE(r);
            int w = 0, h = 0;
            r->getOutputSize(&w, &h);
            // The output size is the recording's: 352576 splits into 352 and 576.
            EXPECT_EQ(w, 352);
            EXPECT_EQ(h, 576);
        }
    }
}

// The time-shift servers of the pull and push pairs.
void registerTimeShiftPairs() {
    for (const char* module : {"lagdrainpull", "lagfeedpull", "lagdrainpush", "lagfeedpush"}) {
        const std::string path = kivo::test::binDir() + "/lib" + module + ".so";
        HMODULE lib = LoadLibraryA(path.c_str());
        ASSERT_NE(nullptr, lib) << path;
        auto reg = reinterpret_cast<HRESULT (*)()>(
            reinterpret_cast<void*>(GetProcAddress(lib, "DllRegisterServer")));
        ASSERT_TRUE(reg != nullptr && reg() == S_OK) << path;
    }
}

TEST_F(SoftEncoderChain, TimeShiftPairBySplitterKind) {
    registerTimeShiftPairs();
    struct Case {
        int kind;
        int sinkKind, sourceKind;  // 0: nothing stored or created
    } cases[] = {{1, 25, 20}, {3, 25, 20}, {10, 25, 20}, {2, 15, 10}, {13, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // 7 is a marker that differs from every type in the table. If it is still there
        // afterwards, chooseTimeShiftKinds stored nothing.
        status->setCaptureOutputTypes(7, 7);
        KindNode node(c.kind);
        auto b = builder();
        IBaseFilter* sink = nullptr;
        IBaseFilter* source = nullptr;
        b->chooseTimeShiftKinds(&node, &sink, &source);
        // A 0 in the table means untouched, so for kinds 13 and 0 the marker itself is expected.
        EXPECT_EQ(status->getCaptureOutputTypeA(), c.sinkKind ? c.sinkKind : 7);
        EXPECT_EQ(status->getCaptureOutputTypeB(), c.sourceKind ? c.sourceKind : 7);
        EXPECT_EQ(sink != nullptr, c.sinkKind != 0);
        EXPECT_EQ(source != nullptr, c.sourceKind != 0);
        // The filters come back with a reference that belongs to the caller, so the test has to
        // release them.
        if (sink) sink->Release();
        if (source) source->Release();
    }
    status->setCaptureOutputTypes(7, 7);
    IBaseFilter* sink = nullptr;
    IBaseFilter* source = nullptr;
    // Without a node no kind is known: both pointers stay null and the marker stays in place.
    builder()->chooseTimeShiftKinds(nullptr, &sink, &source);
    EXPECT_TRUE(sink == nullptr && source == nullptr);
    EXPECT_EQ(status->getCaptureOutputTypeA(), 7);
}

TEST_F(SoftEncoderChain, TimeShiftSinksWriteTheChainsProgramStreamIntoTheRing) {
    registerTimeShiftPairs();
    // A preview: the sink opens the ring, not the record file.
    status->setPreviewMode();
    ASSERT_FALSE(status->isRecording());
    // The same DVD settings as in the parameter test, so 352 x 576 at 25 pictures a second with
    // 224 kbit/s sound is expected in the ring.
    rec->format = OUTPUT_TYPE_DVD;
    rec->resolution = 352576;
    rec->palFlag = 1;
    rec->videoBitRate = 2400;
    rec->audioBitRate = 9;
    rec->audioSampleRate = 1;
    const std::string ring = folder + "/Pause.mpg";
    const int frames = 40;
    for (int kind : {1, 2}) {  // the pull pair, then the push pair
        SCOPED_TRACE(kind);
        graph = ComPtr<IGraphBuilder>();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(graph.getAddressOf())));
        KindNode node(kind);
        IBaseFilter* sink = nullptr;
        IBaseFilter* source = nullptr;
        {
            // The inner scope ends the builder before the ring is read and before the test drops
            // its own references.
            auto b = builder();
            b->chooseTimeShiftKinds(&node, &sink, &source);
            ASSERT_TRUE(sink != nullptr && source != nullptr);
            b->source = pattern(frames);
            // ringSink is a plain pointer without a reference of its own; the one returned by
            // chooseTimeShiftKinds keeps the sink alive until the Release below.
            b->ringSink = sink;
            ASSERT_TRUE(b->build(nullptr));
            ASSERT_EQ(EC_COMPLETE, runToEnd());
            // Leaving the graph closes the ring, and its last part block reaches the file.
            ASSERT_EQ(S_OK, graph->RemoveFilter(sink));
        }
        sink->Release();
        source->Release();
        auto fmt = probe(ring, "-show_entries format=format_name");
        EXPECT_EQ(fmt["format_name"], "mpeg");
        auto v = probe(ring,
                       "-select_streams v:0 -count_frames -show_entries "
                       "stream=codec_name,width,height,r_frame_rate,nb_read_frames");
        EXPECT_EQ(v["codec_name"], "mpeg2video");
        EXPECT_EQ(num(v, "width"), 352);
        EXPECT_EQ(num(v, "height"), 576);
        EXPECT_EQ(v["r_frame_rate"], "25/1");
        // All 40 pictures must be decoded from the ring, so a tail that never reached the file
        // would show up here as a lower count.
        EXPECT_EQ(num(v, "nb_read_frames"), frames);
        auto a = probe(ring, "-select_streams a:0 -show_entries stream=codec_name,sample_rate,bit_rate");
        EXPECT_EQ(a["codec_name"], "mp2");
        EXPECT_EQ(num(a, "sample_rate"), 48000);
        // ffprobe reports bits per second. Audio index 9 becomes 224 kbit/s, as in the parameter
        // test.
        EXPECT_EQ(num(a, "bit_rate"), 224000);
    }
}

// Filters that note when their last reference goes, to see the builder's release order.
std::vector<std::string>& releases() {
    static std::vector<std::string> log;
    return log;
}
class NotingFilter final : public kivo::dshow::BaseFilter {
  public:
    explicit NotingFilter(std::string name) : BaseFilter(GUID_NULL), name_(std::move(name)) {}
    // Runs when the last reference goes, so the log shows the order of the builder's releases only
    // as long as nobody else holds the filter.
    ~NotingFilter() override { releases().push_back(name_); }
    int pinCount() override { return 0; }
    kivo::dshow::BasePin* pin(int) override { return nullptr; }

  private:
    std::string name_;
};

TEST_F(SoftEncoderChain, DestructorReleasesTheSlotsInOrder) {
    releases().clear();
    {
        auto b = builder();
        // detach passes the single reference from makeObject to the slot without adding another,
        // so the builder's Release is the one that destroys the filter.
        auto put = [](IBaseFilter*& slot, const char* name) {
            slot = kivo::com::makeObject<NotingFilter>(name).detach();
        };
        put(b->acmWrapper, "acm");
        put(b->videoResampler, "resampler");
        put(b->dump, "dump");
        put(b->mux, "mux");
        put(b->audioEncoder, "audio");
        put(b->videoEncoder, "video");
    }
    // Each name must appear once and in this order. A slot the destructor skipped would be missing
    // from the log.
    EXPECT_EQ(releases(), (std::vector<std::string>{"video", "audio", "mux", "dump", "resampler", "acm"}));
}

struct ChainCase {
    const char* name;
    // The three codes are setting values, not rates. size packs the picture as width * 1000 +
    // height, so 352288 is 352 x 288.
    int format, size, pal, vbr, videoCode, audioCode, rateCode;
    const char* codec;
    const char* rate;
    // maxVideoBps is a ceiling in bit/s for the measured average, above the rate that is asked
    // for; audioKbps is in thousands of bits.
    double maxVideoBps;
    int audioKbps, sampleRate;
    bool mpeg1Packs;
};

// GoogleTest finds this by argument lookup and prints the case's name in messages instead of the
// raw bytes of the struct.
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class SoftEncoderRecording : public SoftEncoderChain, public ::testing::WithParamInterface<ChainCase> {};

// Records one case from start to end and checks the file alone: container, video, picture pattern,
// audio, pack header and, for DVD, whether dvdauthor accepts it.
TEST_P(SoftEncoderRecording, FfprobeReadsTheSettingsBack) {
    const ChainCase& c = GetParam();
    rec->format = c.format;
    rec->resolution = c.size;
    rec->palFlag = c.pal;
    rec->bitRateMode = c.vbr;
    rec->videoBitRate = c.videoCode;
    rec->audioBitRate = c.audioCode;
    rec->audioSampleRate = c.rateCode;
    const int frames = 40;
    {
        auto b = builder();
        // The source runs at another rate than the one recorded: 44100 for the 48000 cases, 48000
        // for those at 44100 and 32000. A matching rate in the file must therefore come from the
        // settings and not from the input.
        b->source = pattern(frames, c.sampleRate == 48000 ? 44100 : 48000);
        ASSERT_TRUE(b->build(nullptr));
        ASSERT_EQ(EC_COMPLETE, runToEnd());
    }
    // The duration is worked out from the picture count: 40 pictures last 1.6 s in PAL and about
    // 1.33 s in NTSC.
    const double seconds = frames * (c.pal ? 0.04 : 0.0333667);
    auto fmt = probe(recordFile, "-show_entries format=format_name");
    EXPECT_EQ(fmt["format_name"], "mpeg");
    auto v = probe(recordFile,
                   "-select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate,bit_rate");
    EXPECT_EQ(v["codec_name"], c.codec);
    EXPECT_EQ(num(v, "width"), c.size / 1000);
    EXPECT_EQ(num(v, "height"), c.size % 1000);
    EXPECT_EQ(v["r_frame_rate"], c.rate);
    // Formats 0 and 1 have one set rate whatever the code says: VcdPal carries 460, which would be
    // 1150000, yet 1152000 is expected. The others scale the code, so 600 asks for 1500000 bit/s.
    const double asked = c.format == 0 ? 1152000 : c.format == 1 ? 2400000 : c.videoCode * 2500.0;
    // The stated rate is compared only in constant mode, within one per cent. Variable cases have
    // to meet just the ceiling on the measured average below.
    if (!c.vbr) EXPECT_NEAR(num(v, "bit_rate"), asked, asked * 0.01);
    std::istringstream sizes(run(
        "ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + recordFile + "'"));
    double bytes = 0;
    for (std::string line; std::getline(sizes, line);) bytes += std::atof(line.c_str());
    EXPECT_GT(bytes, 0);
    // For DvdPal the ceiling of 6200000 bit/s over 1.6 s allows 1240000 bytes of video packets.
    EXPECT_LE(bytes * 8 / seconds, c.maxVideoBps);

    // GOP: an I-picture every 13 (PAL) or 16 (NTSC, SVCD and MPEG-2) pictures, two B before each P.
    const std::string types =
        run("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" + recordFile +
            "' | cut -c1 | tr -d '\\n'");
    // Among the PAL cases only VCD, MPEG-1 and DVD use 13; SvcdPalVbr and Mpeg2PalVbr stay at 16
    // like the NTSC ones.
    const size_t gop = (c.pal && c.format != 1 && c.format != 3) ? 13 : 16;
    // An ASSERT, because types[gop] is read below and must lie inside the string.
    ASSERT_GT(types.size(), gop) << types;
    EXPECT_EQ(types[0], 'I') << types;
    EXPECT_EQ(types[gop], 'I') << types;
    // The search starts at 1 to pass over the opening I-picture. Together with the check above,
    // this pins the distance to exactly gop and not a divisor of it.
    EXPECT_EQ(types.substr(0, gop).find('I', 1), std::string::npos) << types;
    EXPECT_EQ(types.substr(1, 3), "BBP") << types;

    auto a = probe(recordFile,
                   "-select_streams a:0 -show_entries stream=codec_name,sample_rate,channels,bit_rate");
    EXPECT_EQ(a["codec_name"], "mp2");
    // Rate code 0 appears with 44100 in the table, 1 with 48000 and 2 with 32000.
    EXPECT_EQ(num(a, "sample_rate"), c.sampleRate);
    EXPECT_EQ(num(a, "channels"), 2);
    // Several audio codes meet at one rate: 9, 10 and 11 read back as 224 kbit/s, 12 and 14 as
    // 384, and 8 as 128.
    EXPECT_EQ(num(a, "bit_rate"), c.audioKbps * 1000);

    // The pack headers name the system: MPEG-1 for VCD and MPEG-1, MPEG-2 for the others.
    const std::string head = kivo::test::readFile(recordFile).substr(0, 5);
    // The length is given explicitly because the start code begins with zero bytes, at which a
    // plain string literal would end.
    ASSERT_EQ(head.substr(0, 4), std::string("\0\0\1\xBA", 4));
    // After the start code an MPEG-1 pack header begins with the bits 0010 and an MPEG-2 one with
    // 01, so a byte of 0x21 means MPEG-1 and 0x44 means MPEG-2.
    EXPECT_EQ((static_cast<unsigned char>(head[4]) & 0xF0) == 0x20, c.mpeg1Packs);

    // This part needs dvdauthor on the machine; where it is not installed, the DVD cases end with
    // the checks above.
    if (c.format == OUTPUT_TYPE_DVD && kivo::test::runCommand("command -v dvdauthor >/dev/null") == 0) {
        const std::string dir = kivo::test::freshDir("dvd");
        // The command prints its own exit status because run drops it, and error output is merged
        // in so that the messages can be searched.
        const std::string out =
            run(std::string("VIDEO_FORMAT=") + (c.pal ? "PAL" : "NTSC") + " dvdauthor -o '" + dir +
                "/disc' -t '" + recordFile + "' 2>&1; echo rc=$?");
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
        // The exit status alone does not decide: an ERR message fails the case even when dvdauthor
        // returns 0.
        EXPECT_EQ(out.find("ERR"), std::string::npos) << out;
    }
}

// The values follow the field order of ChainCase, so a field added or moved there has to be
// matched in every row. Each ceiling lies above the rate asked for, as with DvdNtscVbr: 3200 *
// 2500 = 8000000 against 9600000.
const ChainCase kChainCases[] = {
    {"VcdPal", 0, 352288, 1, 0, 460, 11, 0, "mpeg1video", "25/1", 1160000, 224, 44100, true},
    {"VcdNtsc", 0, 352240, 0, 0, 460, 8, 0, "mpeg1video", "30000/1001", 1160000, 128, 44100, true},
    {"SvcdNtsc", 1, 480480, 0, 0, 960, 9, 0, "mpeg2video", "30000/1001", 2600000, 224, 44100, false},
    {"SvcdPalVbr", 1, 480576, 1, 1, 960, 12, 0, "mpeg2video", "25/1", 2600000, 384, 44100, false},
    {"Mpeg1Ntsc", 4, 352240, 0, 0, 600, 8, 1, "mpeg1video", "30000/1001", 1600000, 128, 48000, true},
    {"Mpeg1PalVbr", 4, 352288, 1, 1, 600, 10, 2, "mpeg1video", "25/1", 1600000, 224, 32000, true},
    {"Mpeg2PalVbr", 3, 720576, 1, 1, 2000, 14, 1, "mpeg2video", "25/1", 7100000, 384, 48000, false},
    {"Mpeg2Ntsc", 3, 352480, 0, 0, 1200, 12, 1, "mpeg2video", "30000/1001", 3100000, 384, 48000, false},
    {"DvdPal", 5, 720576, 1, 0, 2400, 10, 1, "mpeg2video", "25/1", 6200000, 224, 48000, false},
    {"DvdNtscVbr", 5, 720480, 0, 1, 3200, 12, 1, "mpeg2video", "30000/1001", 9600000, 384, 48000, false},
};
INSTANTIATE_TEST_SUITE_P(Formats, SoftEncoderRecording, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& i) {
                             // The name becomes the last part of the test's name, so it must be
                             // unique in the table and use only letters, digits and underscores.
                             return std::string(i.param.name);
                         });

}  // namespace
}  // namespace graphtest

// The decoder finder over registered test splitters and decoders: which candidates are tried, which
// are recorded, and the stored choice.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "CFindDecoders.h"
#include "DecoderChain.h"
#include "GuidText.h"
#include "StreamFilterList.h"
#include "ToolTestFilters.h"
#include "dshow/base/asyncreader.h"
#include "dshow/registration.h"
#include "kivotest/TestEnv.h"
#include "kivotest/FakeKivoProp.h"
#include "win/files.h"

namespace dstools_test {
namespace {

// Runs the decoder finder against a made-up set of splitters and decoders and checks both what it
// records and what it creates on the way. Each double is entered twice, as a creator in the class
// table and as a record in the filter registry, and the creators count into one process-wide map.
// The fixture resets the counts and registers the decoders; a test then adds its splitters and,
// where needed, sets the program directory before calling findDecoders. Results are read from the
// list that was passed in, so they outlast the finder.
KIVO_DEFINE_GUID_TEXT(CLSID_GoodVideo, "{5D7A0201-3C1B-4E2A-9B0D-7E11D4000201}");
KIVO_DEFINE_GUID_TEXT(CLSID_RefusingVideo, "{5D7A0202-3C1B-4E2A-9B0D-7E11D4000202}");
KIVO_DEFINE_GUID_TEXT(CLSID_LowMeritVideo, "{5D7A0203-3C1B-4E2A-9B0D-7E11D4000203}");
KIVO_DEFINE_GUID_TEXT(CLSID_GoodAudio, "{5D7A0204-3C1B-4E2A-9B0D-7E11D4000204}");
KIVO_DEFINE_GUID_TEXT(CLSID_NamedOutAudio, "{5D7A0205-3C1B-4E2A-9B0D-7E11D4000205}");
KIVO_DEFINE_GUID_TEXT(CLSID_OtherPsSplitter, "{5D7A0206-3C1B-4E2A-9B0D-7E11D4000206}");
KIVO_DEFINE_GUID_TEXT(CLSID_Mpeg1Other, "{5D7A0207-3C1B-4E2A-9B0D-7E11D4000207}");

// Creations per class, counted by the registered creators.
std::map<std::string, int> g_created;

// The text form of a class id serves as the map key, so counts can be looked up by CLSID in the
// tests.
std::string key(const GUID& g) {
    return guidToString(g);
}

// The time-shift filters of kinds 3 and 5 as the finder needs them: a program-stream output and IKivo.
class StreamSourceDouble final : public BaseFilter, public IKivo {
  public:
    explicit StreamSourceDouble(const CLSID& clsid)
        : BaseFilter(clsid),
          out_(std::make_unique<ToolOutputPin>(
              this, PinSpec{L"Output", PINDIR_OUTPUT, {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}}})) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)
    int pinCount() override { return 1; }
    // One output only; an index other than 0 gives null.
    BasePin* pin(int i) override { return i == 0 ? out_.get() : nullptr; }

    STDMETHODIMP openPlayback(IKivoProp*) override { return S_OK; }
    STDMETHODIMP openBuffer(IKivoProp* p, bool record) override {
        // Records true only for a call that brings a settings object and does not ask for
        // recording. Every call adds an entry, so a test can check that calls were made at all and
        // that each had the right form.
        opened.push_back(p != nullptr && !record);
        return S_OK;
    }
    STDMETHODIMP reserved1() override { return S_OK; }
    STDMETHODIMP getBufferStatus(int*, int*) override { return S_OK; }
    STDMETHODIMP reserved2() override { return S_OK; }
    STDMETHODIMP getFilterKind(int*) override { return S_OK; }
    STDMETHODIMP getTimeRange(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP getReadTime(REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP seekToTime(const REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP closeBuffer() override { return S_OK; }
    STDMETHODIMP pauseGraph(int) override { return S_OK; }
    STDMETHODIMP jumpToLive(int) override { return S_OK; }
    STDMETHODIMP waitWhileAtLiveEdge(int) override { return S_OK; }
    // Static because the finder creates the filters itself and the test cannot reach the
    // instances; SetUp clears it.
    static inline std::vector<bool> opened;  // ring buffer opened with the settings object

  protected:
    // Lets the finder get IKivo from what it otherwise sees as a plain filter. The AddRef belongs
    // to the pointer handed out.
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IKivo) {
            *ppv = static_cast<IKivo*>(this);
            AddRef();
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    std::unique_ptr<ToolOutputPin> out_;
};

// The sample-file splitter: reads its input itself (from the file reader), like the outside filter.
class SampleFileSplitterDouble final : public BaseFilter {
  public:
    SampleFileSplitterDouble()
        : BaseFilter(CLSID_SampleFileSplitter),
          in_(std::make_unique<In>(this)),
          video_(std::make_unique<ToolOutputPin>(
              this, PinSpec{L"Video", PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}}})),
          audio_(std::make_unique<ToolOutputPin>(
              this, PinSpec{L"Audio 0", PINDIR_OUTPUT, {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO}}})) {}
    int pinCount() override { return 3; }
    // The pins are input, video, audio, in the order 0, 1, 2. The cast on the first branch gives
    // the conditional a common type, since the pin classes differ.
    BasePin* pin(int i) override {
        return i == 0   ? static_cast<BasePin*>(in_.get())
               : i == 1 ? video_.get()
               : i == 2 ? audio_.get()
                        : nullptr;
    }

  private:
    // A pulling pin: it fetches data through the connected reader instead of waiting for samples
    // to be pushed to it.
    struct In final : PullPin {
        explicit In(BaseFilter* f) : PullPin(f, L"Input") {}
        HRESULT checkMediaType(const CMediaType* pmt) override {
            // Every stream type is taken whatever its subtype, so the connection does not depend
            // on how the reader labels the sample file.
            return pmt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        // Samples are accepted and dropped; the outputs offer their types without having parsed
        // anything.
        HRESULT receive(IMediaSample*) override { return S_OK; }
    };
    std::unique_ptr<In> in_;
    std::unique_ptr<ToolOutputPin> video_, audio_;
};

// Registers a creator that counts and then builds. The id and the factory are captured by value
// because the creator outlives this call.
void registerClass(const CLSID& clsid, std::function<ComPtr<IBaseFilter>()> make) {
    kivo::com::registerInProcessClass(clsid, [clsid, make](IUnknown*, REFIID riid, void** ppv) {
        // Counted before the filter is made, so the number tells how often creation was attempted,
        // even where a later step fails.
        ++g_created[key(clsid)];
        // The factory's pointer is a temporary: QueryInterface takes the caller's reference, after
        // which the temporary gives up its own.
        return make()->QueryInterface(riid, ppv);
    });
}

// Makes a filter both creatable and findable. The registry record repeats the name, merit and pin
// types, so the finder can rule a filter out without creating it; the tests rely on that when they
// expect a count of 0.
void registerFilterClass(const CLSID& clsid, const wchar_t* name, DWORD merit, std::vector<PinSpec> pins) {
    registerClass(clsid, [pins, clsid] { return asFilter(makeFilter(pins, clsid)); });
    FilterRecord record{clsid, name, merit, GUID_NULL, {}};
    // Pin name, direction and types are copied, but not the `accepts` flag. A refusing decoder
    // therefore looks like a working one in the registry and shows its nature only when a
    // connection is tried.
    for (const PinSpec& p : pins) {
        FilterPinRecord pr;
        pr.name = p.name;
        pr.output = p.dir == PINDIR_OUTPUT;
        for (const TypeSpec& t : p.types) pr.types.push_back({t.major, t.sub});
        record.pins.push_back(pr);
    }
    registerFilter(record);
}

const TypeSpec kStream{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM};
const TypeSpec kSystem{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System};
const TypeSpec kVideo{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO};
// A second type on the splitters' video pin, which the good video decoder takes as well. It makes
// that decoder match twice, so the tests can tell that it is recorded once.
const TypeSpec kVideoB{MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload};
const TypeSpec kAudio{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO};

// Without outputs the splitter can still be connected at its input but offers nothing to try
// decoders on.
std::vector<PinSpec> splitterPins(const TypeSpec& in, bool withOutputs) {
    std::vector<PinSpec> pins{{L"Input", PINDIR_INPUT, {in}}};
    if (withOutputs) {
        pins.push_back({L"Video 0", PINDIR_OUTPUT, {kVideo, kVideoB}});
        pins.push_back({L"Audio", PINDIR_OUTPUT, {kAudio}});
    }
    return pins;
}

// An input for the given type and an output of the same major type with no particular subtype.
// With `accepts` false the input still lists the type but refuses it on connection.
std::vector<PinSpec> decoderPins(const TypeSpec& in, bool accepts = true) {
    PinSpec input{L"In", PINDIR_INPUT, {in}};
    input.accepts = accepts;
    return {input, {L"Out", PINDIR_OUTPUT, {{in.major, GUID_NULL}}}};
}

class DecoderFinder : public ::testing::Test {
  protected:
    // Puts the shared state back to a known start and registers the same decoders for each test.
    // Splitters are left to the tests, since they decide what a search finds.
    void SetUp() override {
        g_created.clear();
        StreamSourceDouble::opened.clear();
        for (const CLSID* c : {&CLSID_KivoDelayFilter3, &CLSID_KivoDelayFilter5}) {
            // A copy is taken so that the creator below captures the id itself and not the loop's
            // pointer.
            CLSID clsid = *c;
            registerClass(clsid, [clsid] {
                return ComPtr<IBaseFilter>(kivo::com::makeObject<StreamSourceDouble>(clsid).get());
            });
        }
        // Decoders: one that works (for two of the splitter's types), one that refuses every type, one
        // under the floor merit, the excluded ones, one whose name is excluded.
        registerFilterClass(
            CLSID_GoodVideo, L"Good Video", MERIT_NORMAL,
            {{L"In", PINDIR_INPUT, {kVideo, kVideoB}}, {L"Out", PINDIR_OUTPUT, {{kVideo.major, GUID_NULL}}}});
        registerFilterClass(CLSID_RefusingVideo, L"Refusing Video", MERIT_NORMAL, decoderPins(kVideo, false));
        // Would connect if it were tried, so only its merit can keep it out.
        registerFilterClass(CLSID_LowMeritVideo, L"Low Merit Video", MERIT_DO_NOT_USE, decoderPins(kVideo));
        registerFilterClass(CLSID_ExcludedVideoDecoder, L"Excluded Video", MERIT_NORMAL, decoderPins(kVideo));
        registerFilterClass(CLSID_GoodAudio, L"Good Audio", MERIT_NORMAL, decoderPins(kAudio));
        registerFilterClass(CLSID_ExcludedAudioDecoder, L"Excluded Audio", MERIT_NORMAL, decoderPins(kAudio));
        // Has an ordinary CLSID of its own, an ordinary merit and a fitting input, which leaves
        // the name as the only ground for leaving it out.
        registerFilterClass(CLSID_NamedOutAudio, L"InterVideo Audio Processor 2", MERIT_NORMAL,
                            decoderPins(kAudio));
        pauseDir = kivo::test::freshDir("pause");
        // The folder "sub" does not exist yet; the search has to make it before it can use the
        // pause file.
        prop.pauseFile.setValue((pauseDir + "/sub/pause.mpg").c_str());
        kivo::win::testing::resetMessageBoxes();
    }

    // Returns the ids in list order, so comparing with an expected vector checks the sequence as
    // well as the content.
    std::vector<GUID> splittersOf(IStreamSplitters* s) {
        std::vector<GUID> out;
        for (int i = 0; i < s->getSplitterCount(); ++i)
            out.push_back(s->getSplitter(i)->getSplitter()->getClsid());
        return out;
    }
    static std::vector<GUID> videoOf(ISplitterFilterNode* n) {
        std::vector<GUID> out;
        for (int i = 0; i < n->getVideoDecoderCount(); ++i) out.push_back(n->getVideoDecoder(i)->getClsid());
        return out;
    }
    static std::vector<GUID> audioOf(ISplitterFilterNode* n) {
        std::vector<GUID> out;
        for (int i = 0; i < n->getAudioDecoderCount(); ++i) out.push_back(n->getAudioDecoder(i)->getClsid());
        return out;
    }

    kivo::test::FakeKivoProp prop;
    std::string pauseDir;
};

// Covers a full DVD search: which splitters are recorded and in what order, which decoders each of
// them gets, and whether the selection survives being saved and read back.
TEST_F(DecoderFinder, ProgramStreamSearchRecordsWorkingDecodersAndStoresTheChoice) {
    registerFilterClass(CLSID_MMSPLITTER, L"MPEG-2 Splitter", MERIT_NORMAL, splitterPins(kStream, true));
    // Registered without outputs, so it is recorded as a splitter but ends up with empty decoder
    // lists.
    registerFilterClass(CLSID_PsSplitterC, L"Outside Splitter", MERIT_NORMAL, splitterPins(kStream, false));
    // Has the same type, merit and pins as the preferred splitter, so only its class id can be the
    // reason that it is not accepted.
    registerFilterClass(CLSID_OtherPsSplitter, L"Not Accepted", MERIT_NORMAL, splitterPins(kStream, true));
    // Beside the program: the sample stream, and a sample-file splitter that takes it.
    std::string programDir = kivo::test::freshDir("program");
    ASSERT_EQ(
        0, kivo::test::runCommand("cp '" + kivo::test::binDir() + "/codecFinder.bin' '" + programDir + "/'"));
    // Must be set before the search, which looks for the sample file there. It is put back to
    // empty afterwards so that other tests do not see this folder.
    kivo::win::testing::setProgramDirectory(programDir);
    // Only the creator is registered, with no registry record, so the finder has to reach this
    // class by its id and not by a registry search.
    registerClass(CLSID_SampleFileSplitter, [] {
        return ComPtr<IBaseFilter>(kivo::com::makeObject<SampleFileSplitterDouble>().get());
    });

    StreamFilterList list(false);
    {
        CFindDecoders finder(&prop);
        EXPECT_TRUE(finder.findDecoders(OUTPUT_TYPE_DVD, &list));
    }
    kivo::win::testing::setProgramDirectory("");
    EXPECT_EQ(0, kivo::test::runCommand("test -d '" + pauseDir + "/sub'"));  // the pause folder was made
    // Checked first because the loop below would pass without a single call if the list were
    // empty.
    EXPECT_FALSE(StreamSourceDouble::opened.empty());
    for (bool ringWithSettings : StreamSourceDouble::opened) EXPECT_TRUE(ringWithSettings);

    IStreamSplitters* program = list.getProgramStream();
    // Registered splitters come first, then the demultiplexer, which this fixture does not
    // register, and the sample-file splitter last. The node indexes used further down follow this
    // order.
    std::vector<GUID> expected = {CLSID_MMSPLITTER, CLSID_PsSplitterC, CLSID_MPEG2Demultiplexer,
                                  CLSID_SampleFileSplitter};
    ASSERT_EQ(splittersOf(program), expected);
    // A count of 0 shows that the splitter was ruled out before being created, not dropped after a
    // failed connection.
    EXPECT_EQ(g_created[key(CLSID_OtherPsSplitter)], 0);
    EXPECT_TRUE(kivo::win::testing::messageBeepLog().empty());  // a preferred splitter was registered

    ISplitterFilterNode* splitter = program->getSplitter(0);
    EXPECT_STREQ(splitter->getSplitter()->getName(), "MPEG-2 Splitter");
    // The good video decoder once, although it takes both of the pin's types; the refusing one,
    // the low-merit one and the excluded one never.
    EXPECT_EQ(videoOf(splitter), std::vector<GUID>{CLSID_GoodVideo});
    EXPECT_EQ(audioOf(splitter), std::vector<GUID>{CLSID_GoodAudio});
    // At least one attempt is required, which separates this decoder from the excluded ones below:
    // it was created and left out only after its pin refused.
    EXPECT_GE(g_created[key(CLSID_RefusingVideo)], 1);  // tried, did not connect
    EXPECT_EQ(g_created[key(CLSID_LowMeritVideo)], 0);
    EXPECT_EQ(g_created[key(CLSID_ExcludedAudioDecoder)], 0);
    EXPECT_EQ(g_created[key(CLSID_NamedOutAudio)], 0);

    EXPECT_TRUE(videoOf(program->getSplitter(1)).empty());  // connected, but no named outputs
    EXPECT_TRUE(audioOf(program->getSplitter(1)).empty());
    ISplitterFilterNode* demux = program->getSplitter(2);
    EXPECT_STREQ(demux->getSplitter()->getName(), "MPEG-2 Demultiplexer");
    EXPECT_EQ(videoOf(demux), std::vector<GUID>{CLSID_GoodVideo});
    EXPECT_EQ(audioOf(demux), std::vector<GUID>{CLSID_GoodAudio});
    EXPECT_EQ(videoOf(program->getSplitter(3)), std::vector<GUID>{CLSID_GoodVideo});

    // The default choice is made before the sample-file splitter joins, and it is stored.
    ISplitterFilterNode* chosen = program->getSelectedSplitter();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->getSplitter()->getClsid(), CLSID_MPEG2Demultiplexer);
    ASSERT_NE(chosen->getSelectedVideoDecoder(), nullptr);
    EXPECT_EQ(chosen->getSelectedVideoDecoder()->getClsid(), CLSID_GoodVideo);
    // Saving and then reading through a second list shows that the splitter and both decoder
    // choices come from the store and not from objects still in memory.
    list.saveAll();
    StreamFilterList again(false);
    ISplitterFilterNode* stored = again.getProgramStreamSplitter();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getSplitter()->getClsid(), CLSID_MPEG2Demultiplexer);
    ASSERT_NE(stored->getSelectedVideoDecoder(), nullptr);
    EXPECT_EQ(stored->getSelectedVideoDecoder()->getClsid(), CLSID_GoodVideo);
    ASSERT_NE(stored->getSelectedAudioDecoder(), nullptr);
    EXPECT_EQ(stored->getSelectedAudioDecoder()->getClsid(), CLSID_GoodAudio);
}

// Here the outside splitter has outputs and the MPEG-2 splitter is registered under the floor
// merit. It still has to appear, after the one found by merit.
TEST_F(DecoderFinder, WithoutPreferredSplitterTheMpeg2SplitterIsStillTriedAndABeepSounds) {
    registerFilterClass(CLSID_PsSplitterC, L"Outside Splitter", MERIT_NORMAL, splitterPins(kStream, true));
    registerFilterClass(CLSID_MMSPLITTER, L"MPEG-2 Splitter", MERIT_DO_NOT_USE, splitterPins(kStream, true));
    // An empty program folder means no sample file, so the expected list ends with the
    // demultiplexer.
    kivo::win::testing::setProgramDirectory(kivo::test::freshDir("empty-program"));  // no sample file
    StreamFilterList list(false);
    {
        CFindDecoders finder(&prop);
        EXPECT_TRUE(finder.findDecoders(OUTPUT_TYPE_MPEG2, &list));
    }
    kivo::win::testing::setProgramDirectory("");
    std::vector<GUID> expected = {CLSID_PsSplitterC, CLSID_MMSPLITTER, CLSID_MPEG2Demultiplexer};
    EXPECT_EQ(splittersOf(list.getProgramStream()), expected);
    EXPECT_STREQ(list.getProgramStream()->getSplitter(1)->getSplitter()->getName(), "MPEG-2 Splitter");
    // Exactly one beep of type 0; a beep for each splitter tried would fail the comparison.
    EXPECT_EQ(kivo::win::testing::messageBeepLog(), std::vector<UINT>{0});
}

// The left-out splitter has the higher merit and suitable pins, so merit order alone would have
// put it first. Its count of 0 shows that it is not even created.
TEST_F(DecoderFinder, Mpeg1SearchLeavesOutTheMpeg1StreamSplitter) {
    registerFilterClass(CLSID_MPEG1Splitter, L"MPEG-I Stream Splitter", MERIT_PREFERRED,
                        splitterPins(kSystem, true));
    registerFilterClass(CLSID_Mpeg1Other, L"Other MPEG-1 Splitter", MERIT_NORMAL,
                        splitterPins(kSystem, true));
    StreamFilterList list(false);
    {
        CFindDecoders finder(&prop);
        EXPECT_TRUE(finder.findDecoders(OUTPUT_TYPE_VCD, &list));
    }
    EXPECT_EQ(splittersOf(list.getMpeg1Stream()), std::vector<GUID>{CLSID_Mpeg1Other});
    EXPECT_EQ(g_created[key(CLSID_MPEG1Splitter)], 0);
    // The VCD search fills only the MPEG-1 list; the program-stream list stays empty, without even
    // the demultiplexer.
    EXPECT_TRUE(splittersOf(list.getProgramStream()).empty());
}

TEST_F(DecoderFinder, OtherOutputTypesAndMissingPauseFolderTouchNothing) {
    StreamFilterList list(false);
    // Both lists start with one entry, so a search that cleared or extended either of them would
    // show in the counts.
    list.getProgramStream()->addSplitter(
        new SplitterFilterNode(MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MMSPLITTER, "MPEG-2 Splitter"));
    list.getMpeg1Stream()->addSplitter(
        new SplitterFilterNode(MEDIASUBTYPE_MPEG1System, CLSID_Mpeg1Other, "x"));
    // For these types the call succeeds without doing anything: the lists keep their single
    // entries and no registered class is created.
    for (int type : {OUTPUT_TYPE_MPEG4_ASF, 2, 6, -1}) {
        CFindDecoders finder(&prop);
        EXPECT_TRUE(finder.findDecoders(type, &list)) << type;
    }
    EXPECT_EQ(list.getProgramStream()->getSplitterCount(), 1);
    EXPECT_EQ(list.getMpeg1Stream()->getSplitterCount(), 1);
    EXPECT_TRUE(g_created.empty());

    // A pause file whose folder cannot be made (below a plain file): false, the lists as they were.
    kivo::test::writeFile(pauseDir + "/plain", "x");
    // "plain" is an ordinary file, so no folder can exist at that path and the pause folder cannot
    // be made.
    prop.pauseFile.setValue((pauseDir + "/plain/pause.mpg").c_str());
    CFindDecoders finder(&prop);
    EXPECT_FALSE(finder.findDecoders(OUTPUT_TYPE_DVD, &list));
    // A DVD search would refill this list, so the old entry proves that the failure is noticed
    // before the list is touched.
    EXPECT_EQ(list.getProgramStream()->getSplitterCount(), 1);
    // Without a settings object the search also reports false.
    CFindDecoders noSettings(nullptr);
    EXPECT_FALSE(noSettings.findDecoders(OUTPUT_TYPE_DVD, &list));
}

// The shipped sample is what the finder expects beside the program: an MPEG program stream with
// MPEG-2 video on stream 0xE0 and MPEG audio on 0xC0, read by ffprobe.
TEST(CodecFinderSample, IsAShortMpeg2ProgramStream) {
    std::string out;
    // Needs ffprobe on the path. The compact form prints each stream on one line, so one search
    // text can tie codec, size and id together.
    ASSERT_EQ(0, kivo::test::runCommand(
                     "ffprobe -v error -show_entries format=format_name:stream=codec_name,id,width,"
                     "height,sample_rate -of compact '" +
                         kivo::test::binDir() + "/codecFinder.bin'",
                     &out));
    EXPECT_NE(out.find("format_name=mpeg"), std::string::npos) << out;
    // ffprobe gives the id with the start code prefix, so stream 0xE0 appears as 0x1e0 and the
    // audio stream 0xC0 as 0x1c0.
    EXPECT_NE(out.find("codec_name=mpeg2video|width=720|height=480|id=0x1e0"), std::string::npos) << out;
    EXPECT_NE(out.find("codec_name=mp2|sample_rate=44100|id=0x1c0"), std::string::npos) << out;
}

TEST_F(DecoderFinder, PinMediaTypesAreCollectedUpToTen) {
    std::vector<TypeSpec> types;
    // Twelve types alternate between video at even and audio at odd positions, six of each and two
    // more than the limit.
    for (int i = 0; i < 12; ++i) types.push_back({i % 2 ? MEDIATYPE_Audio : MEDIATYPE_Video, kVideo.sub});
    auto f = makeFilter({{L"Out", PINDIR_OUTPUT, types}});
    CFindDecoders finder(&prop);
    std::vector<DsStreamType> all, audio;
    ComPtr<IPin> pin(f->out(0));
    // GUID_NULL as the major type switches the filter off, so the first ten of the twelve are
    // collected.
    EXPECT_TRUE(finder.collectPinMediaTypes(pin, all, GUID_NULL));
    EXPECT_EQ(all.size(), 10u);
    EXPECT_TRUE(finder.collectPinMediaTypes(pin, audio, MEDIATYPE_Audio));
    // The limit counts the types read, not those kept: positions 0 to 9 hold audio at 1, 3, 5, 7
    // and 9, which makes five. Counting only the matches would have given all six.
    EXPECT_EQ(audio.size(), 5u);
    std::vector<DsStreamType> none;
    // Finding no type of the wanted kind is reported as false.
    EXPECT_FALSE(finder.collectPinMediaTypes(pin, none, MEDIATYPE_Stream));
}

}  // namespace
}  // namespace dstools_test

// Graph kinds 90 and 91 on the boards whose capture filter carries the FM sound (id 602) and on
// boards without FM sound. The machine's heron card has no "Audio Out" pin, so the 602 front end is a
// test filter with that pin; the sound reaches the counting sound renderer from a pattern source.
#include <cstring>

#include "dshow/base/source.h"
#include "GraphBuilder_FM.h"
#include "Graphkit.h"
#include "HwEncoderFixture.h"

namespace graphtest {
namespace {

using dstools_test::makeFilter;

class FmGraph : public HwEncoderFixture {
  protected:
    std::string boardsText() const override { return "none"; }
    int hardwareId() const override { return id; }
    int id = 602;
};

class HeronFmGraph : public FmGraph {};
class OtherFmGraph : public FmGraph {
  protected:
    void SetUp() override {
        id = 835;
        FmGraph::SetUp();
    }
};

// The card's capture function as far as FM goes: a silent PCM "Audio Out" for two seconds.
class FmSoundPin final : public kivo::dshow::SourceStream {
  public:
    explicit FmSoundPin(kivo::dshow::BaseFilter* f) : SourceStream(f, L"Audio Out") {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int pos, CMediaType* pmt) override {
        if (pos != 0) return VFW_S_NO_MORE_ITEMS;
        CMediaType mt(&MEDIATYPE_Audio);
        mt.SetSubtype(&MEDIASUBTYPE_PCM);
        mt.SetFormatType(&FORMAT_WaveFormatEx);
        auto* w = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
        *w = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
        mt.SetSampleSize(4);
        *pmt = mt;
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* p) override {
        ALLOCATOR_PROPERTIES want{4, 19200, 1, 0};
        return a->SetProperties(&want, p);
    }
    HRESULT fillBuffer(IMediaSample* sample) override {
        if (blocks_ >= 20) return S_FALSE;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memset(data, 0, 19200);
        sample->SetActualDataLength(19200);
        REFERENCE_TIME a = blocks_ * 1000000LL, b = a + 1000000LL;
        sample->SetTime(&a, &b);
        ++blocks_;
        return S_OK;
    }

  private:
    int blocks_ = 0;
};

class FmCard final : public kivo::dshow::BaseFilter {
  public:
    FmCard() : BaseFilter(dstools_test::CLSID_ToolFilter), pin_(this) {}
    int pinCount() override { return 1; }
    kivo::dshow::BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }

  private:
    FmSoundPin pin_;
};

TEST_F(HeronFmGraph, TheCapturePinsSoundPlaysAfterTheRadioInputWasChosen) {
    ComPtr<IBaseFilter> card;
    card.attach(static_cast<IBaseFilter*>(new FmCard()));
    device.capture = card;
    status->setPreviewMode();
    ASSERT_TRUE(build(GRAPH_KIND_FM, nullptr));
    const auto inputs = hw.callsOf("selectVideoSource");
    ASSERT_EQ(1u, inputs.size());
    EXPECT_EQ(GB_FM_INPUT, inputs[0].args.at(0));
    EXPECT_EQ(1u, hw.callsOf("refreshVideoDecoder").size());
    runUntil([&] { return audioArrival().bytes > 0; });
    EXPECT_GT(audioArrival().bytes, 0);
}

TEST_F(HeronFmGraph, AFrontEndWithoutTheSoundPinFailsAndRecordingBuildsNothing) {
    device.capture = ComPtr<IBaseFilter>(
        makeFilter({{L"Capture", PINDIR_OUTPUT, {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}}}}).get());
    status->setPreviewMode();
    EXPECT_FALSE(build(GRAPH_KIND_FM2, nullptr));
    // The input was chosen before the pin was looked for.
    EXPECT_EQ(1u, hw.callsOf("selectVideoSource").size());
    hw.clear();
    Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), &hw, prop, status);

    status->setPreviewRecordMode();
    EXPECT_TRUE(build(GRAPH_KIND_FM, nullptr));
    EXPECT_TRUE(filterNames(graph.get()).empty());
    EXPECT_TRUE(hw.callsOf("selectVideoSource").empty());
}

TEST_F(OtherFmGraph, BoardsWithoutFmSoundKeepAnEmptyGraph) {
    device.capture = ComPtr<IBaseFilter>(
        makeFilter({{L"Audio Out", PINDIR_OUTPUT, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}}}).get());
    status->setPreviewMode();
    EXPECT_TRUE(build(GRAPH_KIND_FM, nullptr));
    EXPECT_TRUE(filterNames(graph.get()).empty());
    EXPECT_TRUE(hw.callsOf("selectVideoSource").empty());
}

}  // namespace
}  // namespace graphtest

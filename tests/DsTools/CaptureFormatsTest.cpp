// Resolution codes and the formats set on capture pins through IAMStreamConfig.
#include "CaptureFormats.h"

#include <gtest/gtest.h>

#include "ToolTestFilters.h"

using namespace dstools_test;

namespace {

// Checks how capture formats are chosen and applied, using pins whose stream configuration is a
// plain state object. A test puts a current format or a list of capabilities there, calls the
// function under test and reads back the formats that were set. For video, a resolution code and a
// PAL flag become size, frame time and image size. For audio, a code selects a sample rate and the
// first suitable capability is taken.
CMediaType videoType(int width, int height, WORD bits, REFERENCE_TIME frame) {
    CMediaType mt(&MEDIATYPE_Video);
    // Sixteen bits means YUY2; any other depth is labelled RGB8, so callers should pass only 8 or
    // 16.
    mt.SetSubtype(bits == 16 ? &MEDIASUBTYPE_YUY2 : &MEDIASUBTYPE_RGB8);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    vih->AvgTimePerFrame = frame;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biBitCount = bits;
    return mt;
}

CMediaType waveType(DWORD rate, WORD bits, WORD channels) {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    auto* w = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    w->wFormatTag = WAVE_FORMAT_PCM;
    w->nSamplesPerSec = rate;
    w->wBitsPerSample = bits;
    w->nChannels = channels;
    return mt;
}

// The reference points into the format buffer of the media type, so it is valid only while that
// object lives and keeps its buffer.
const VIDEOINFOHEADER& vih(const CMediaType& mt) {
    return *reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
}

ComPtr<ToolFilter> capturePin() {
    auto f = makeFilter({{L"Capture", PINDIR_OUTPUT, {}}});
    // This state object is what gives the pin its IAMStreamConfig; the bare pins in the tests
    // below leave it out.
    f->out(0)->config = std::make_unique<StreamConfigState>();
    return f;
}

}  // namespace

TEST(ResolutionCode, KnowsTheElevenSizesAndLeavesOthersAlone) {
    struct Case {
        int code, width, height;
    } cases[] = {{320240, 320, 240}, {352240, 352, 240}, {352288, 352, 288}, {352480, 352, 480},
                 {352576, 352, 576}, {480480, 480, 480}, {480576, 480, 576}, {640480, 640, 480},
                 {640576, 640, 576}, {720480, 720, 480}, {720576, 720, 576}, {704480, -7, -7},
                 {0, -7, -7},        {-1, -7, -7}};
    for (const Case& c : cases) {
        // No real size is negative, so a remaining -7 proves that an unknown code wrote nothing.
        // 704480 reads like a size but is not among the known codes.
        int w = -7, h = -7;
        resolutionCodeToSize(c.code, &w, &h);
        EXPECT_EQ(c.width, w) << c.code;
        EXPECT_EQ(c.height, h) << c.code;
    }
}

// The image size is width times height times bytes per pixel: 352 * 288 * 1 = 101376 and 720 * 576
// * 2 = 829440. Frame times are in units of 100 ns, so 400000 is 25 frames per second and 333667
// about 29.97.
TEST(VideoCaptureFormat, SetsSizeRateAndAWholeFrameOfImage) {
    struct Case {
        WORD bits;
        int pal, code;
        int width, height;
        REFERENCE_TIME frame;
        DWORD image;
    } cases[] = {
        {8, 1, 352288, 352, 288, 400000, 101376},   // one byte per pixel
        {16, 0, 720576, 720, 576, 333667, 829440},  // YUY2 needs two
        {16, 1, 704480, 720, 480, 333667, 0},       // unknown code: left as the driver chose
    };
    for (const Case& c : cases) {
        auto f = capturePin();
        // Every case starts from 720 by 480 at 333667. In the third case the PAL flag is set, yet
        // the frame time stays, because an unknown code stops the whole change.
        f->out(0)->config->current = videoType(720, 480, c.bits, 333667);
        setVideoCaptureFormat(ComPtr<IPin>(f->pin(0)), c.pal, c.code);
        const CMediaType& now = f->out(0)->config->current;
        EXPECT_EQ(c.width, vih(now).bmiHeader.biWidth) << c.code;
        EXPECT_EQ(c.height, vih(now).bmiHeader.biHeight) << c.code;
        EXPECT_EQ(c.frame, vih(now).AvgTimePerFrame) << c.code;
        EXPECT_EQ(c.image, vih(now).bmiHeader.biSizeImage) << c.code;
        // The expected image size also tells whether a format should have been set: nonzero means
        // exactly one call, zero means none.
        EXPECT_EQ(c.image ? 1u : 0u, f->out(0)->config->setFormats.size()) << c.code;
    }

    // A pin whose format is not FORMAT_VideoInfo, and a pin without IAMStreamConfig, are left alone.
    auto f = capturePin();
    f->out(0)->config->current = waveType(48000, 16, 2);
    applyVideoCaptureFormat(ComPtr<IPin>(f->pin(0)), 1, 352, 288);
    EXPECT_TRUE(f->out(0)->config->setFormats.empty());
    auto bare = makeFilter({{L"Capture", PINDIR_OUTPUT, {}}});
    // There is no state to inspect here; the call just has to return without a configuration
    // interface.
    applyVideoCaptureFormat(ComPtr<IPin>(bare->pin(0)), 1, 352, 288);
}

TEST(AudioCaptureFormat, TakesTheFirstSixteenBitOrStereoCapabilityOfTheRate) {
    struct Case {
        std::vector<CMediaType> caps;
        int code;
        bool result;
        int chosen;  // index into caps, -1 none
    };
    // The codes seen here select rates: 0 is 44100, 1 is 48000 and 2 is 32000, while 3 selects
    // nothing. A capability needs the right rate and either 16 bits or two channels, so 8-bit mono
    // at 48000 is passed over. In the last case the video entry is skipped and index 1 is taken.
    std::vector<Case> cases = {
        {{waveType(48000, 8, 1), waveType(48000, 16, 2)}, 1, true, 1},
        {{waveType(48000, 8, 1)}, 1, false, -1},
        {{waveType(32000, 8, 2), waveType(32000, 16, 1)}, 2, true, 0},  // stereo counts, first wins
        {{waveType(44100, 16, 1), waveType(48000, 16, 2)}, 0, true, 0},
        {{waveType(44100, 16, 2)}, 3, false, -1},
        {{videoType(720, 480, 16, 400000), waveType(48000, 16, 2)}, 1, true, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto f = capturePin();
        f->out(0)->config->caps = c.caps;
        EXPECT_EQ(c.result, setAudioCaptureFormat(ComPtr<IPin>(f->pin(0)), c.code)) << i;
        const auto& set = f->out(0)->config->setFormats;
        if (c.chosen < 0) {
            EXPECT_TRUE(set.empty()) << i;
        } else {
            ASSERT_EQ(1u, set.size()) << i;
            // The whole media type is compared, so the capability must be set as offered, not
            // rebuilt from its rate.
            EXPECT_TRUE(set[0] == c.caps[static_cast<size_t>(c.chosen)]) << i;
        }
    }
    auto refusing = capturePin();
    refusing->out(0)->config->caps = {waveType(48000, 16, 2)};
    // The capability matches, but the pin rejects it, and that refusal has to reach the caller as
    // false.
    refusing->out(0)->config->setFormatResult = E_FAIL;
    EXPECT_FALSE(setAudioCaptureFormat(ComPtr<IPin>(refusing->pin(0)), 1));
    auto bare = makeFilter({{L"Capture", PINDIR_OUTPUT, {}}});
    EXPECT_FALSE(setAudioCaptureFormat(ComPtr<IPin>(bare->pin(0)), 1));
}

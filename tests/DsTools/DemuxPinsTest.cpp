// Program-stream pins of the platform's MPEG-2 demultiplexer, PID remapping and the DVB-T audio type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "DemuxPins.h"
#include "FilterTools.h"
#include "ToolTestFilters.h"

namespace dstools_test {
namespace {

// Creates the platform's real filter, not a double. EXPECT is used because ASSERT cannot leave a
// function that returns a value; on failure the test is marked failed and an empty pointer goes
// back.
ComPtr<IBaseFilter> makeDemux() {
    ComPtr<IBaseFilter> demux;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                     reinterpret_cast<void**>(demux.getAddressOf())));
    return demux;
}

// The returned interface holds its own reference, so the filter lives on even when the argument
// was a temporary, as in asDemux(makeDemux()). If the filter lacks the interface, the result is
// empty.
ComPtr<IMpeg2Demultiplexer> asDemux(const ComPtr<IBaseFilter>& f) {
    ComPtr<IMpeg2Demultiplexer> d;
    f->QueryInterface(IID_IMpeg2Demultiplexer, reinterpret_cast<void**>(d.getAddressOf()));
    return d;
}

// Owns the format block of a media type for the length of a test. Don't copy it: both copies would
// free the same block.
struct PinType {
    AM_MEDIA_TYPE mt{};
    ~PinType() { FreeMediaType(mt); }
};

// The pin's first offered type (the type it was created with).
void firstType(const ComPtr<IPin>& pin, PinType* out) {
    // ASSERT needs a void function, which is why the type goes out through a parameter.
    ComPtr<IEnumMediaTypes> en;
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(en.getAddressOf()));
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(S_OK, en->Next(1, &mt, nullptr));
    // The plain copy takes over pbFormat, so only the outer structure is freed next. Freeing the
    // whole type here would leave the caller with a dangling format block.
    out->mt = *mt;
    CoTaskMemFree(mt);
}

// Returns the pin's stream-id mappings in the order the enumerator gives them; a pin without any
// gives an empty vector.
std::vector<STREAM_ID_MAP> streamMaps(const ComPtr<IPin>& pin) {
    ComPtr<IMPEG2StreamIdMap> map;
    pin->QueryInterface(IID_IMPEG2StreamIdMap, reinterpret_cast<void**>(map.getAddressOf()));
    ComPtr<IEnumStreamIdMap> en;
    map->EnumStreamIdMap(en.getAddressOf());
    std::vector<STREAM_ID_MAP> out;
    STREAM_ID_MAP m{};
    while (en->Next(1, &m, nullptr) == S_OK) out.push_back(m);
    return out;
}

// Sorted, so that the comparisons don't depend on the order of enumeration.
std::vector<ULONG> pidsOf(const ComPtr<IPin>& pin) {
    ComPtr<IMPEG2PIDMap> map;
    pin->QueryInterface(IID_IMPEG2PIDMap, reinterpret_cast<void**>(map.getAddressOf()));
    ComPtr<IEnumPIDMap> en;
    map->EnumPIDMap(en.getAddressOf());
    std::vector<ULONG> out;
    PID_MAP m{};
    while (en->Next(1, &m, nullptr) == S_OK) out.push_back(m.ulPID);
    std::sort(out.begin(), out.end());
    return out;
}

// The vector is taken by value because MapPID wants a pointer to non-const PIDs.
void mapPids(const ComPtr<IPin>& pin, std::vector<ULONG> pids) {
    ComPtr<IMPEG2PIDMap> map;
    pin->QueryInterface(IID_IMPEG2PIDMap, reinterpret_cast<void**>(map.getAddressOf()));
    ASSERT_EQ(S_OK, map->MapPID(static_cast<ULONG>(pids.size()), pids.data(), MEDIA_ELEMENTARY_STREAM));
}

// Reads bits of an MPEG sequence header, most significant first.
struct Bits {
    const BYTE* p;
    // Counts bits, not bytes, and carries over from one take to the next.
    size_t pos = 0;
    // For the bytes 2D 01 E0, take(12) joins 2D with the upper half of 01 to 0x2D0 = 720, and the
    // next take(12) gives 0x1E0 = 480. Beyond 32 bits the oldest ones are shifted out, so a long
    // take is only good for skipping.
    unsigned take(int n) {
        unsigned v = 0;
        for (int i = 0; i < n; ++i, ++pos) v = (v << 1) | ((p[pos / 8] >> (7 - pos % 8)) & 1);
        return v;
    }
};

TEST(DemuxPins, SmallResolutionChangesTheRectanglesNotTheSequenceHeader) {
    ComPtr<IBaseFilter> demux = makeDemux();
    EncoderChipStatus status{};
    // Width and height are packed in decimal, as width * 1000 + height: 352288 is 352 x 288.
    status.resolution = 352288;
    // Code 1 stands for the 48000 Hz checked below. Setting it matters because the rate in the
    // audio block carries over from earlier calls.
    status.audioSampleRate = 1;
    ComPtr<IPin> video, audio;
    ASSERT_TRUE(configureProgramDemux(demux, video, audio, &status));
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(pinName(video.get()), L"MpegVideo");
    EXPECT_EQ(pinName(audio.get()), L"MpegAudio");

    PinType t;
    firstType(video, &t);
    EXPECT_EQ(t.mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(t.mt.subtype, MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(t.mt.formattype, FORMAT_MPEG2Video);
    EXPECT_TRUE(t.mt.bFixedSizeSamples);
    EXPECT_FALSE(t.mt.bTemporalCompression);
    // The fixed part of MPEG2VIDEOINFO takes 132 bytes before the sequence header. The 86 header
    // bytes and 6 trailing zero bytes make 224.
    ASSERT_EQ(t.mt.cbFormat, 224u);
    // Points into the block owned by t, so it is valid only as long as t is.
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(t.mt.pbFormat);
    EXPECT_EQ(info->hdr.rcSource.right, 352);
    EXPECT_EQ(info->hdr.rcSource.bottom, 288);
    EXPECT_EQ(info->hdr.bmiHeader.biWidth, 352);
    EXPECT_EQ(info->hdr.bmiHeader.biHeight, 288);
    EXPECT_EQ(info->hdr.bmiHeader.biSize, 40u);
    EXPECT_EQ(info->hdr.rcTarget.right, 0);
    EXPECT_EQ(info->hdr.dwBitRate, 4000000u);
    // In units of 100 ns: 10,000,000 / 333,667 is about 29.97 frames a second.
    EXPECT_EQ(info->hdr.AvgTimePerFrame, 333667);
    EXPECT_EQ(info->hdr.dwPictAspectRatioX, 4u);
    EXPECT_EQ(info->hdr.dwPictAspectRatioY, 3u);
    EXPECT_EQ(info->dwStartTimeCode, 455832u);
    EXPECT_EQ(info->dwProfile, 2u);
    EXPECT_EQ(info->dwLevel, 2u);
    // Fatal, because the reads below rely on this length. It is made up of 4 bytes of start code,
    // 8 of fixed fields, 64 of matrix and 10 of sequence extension.
    ASSERT_EQ(info->cbSequenceHeader, 86u);

    // The header still describes 720 x 480 at 4:3 and 29.97 fps, 4 Mbit/s, with one loaded quantiser
    // matrix (the bytes set the non-intra flag), followed by a sequence extension for Main at Main.
    const BYTE* seq = MPEG2_SEQUENCE_INFO(info);
    EXPECT_EQ(0, std::memcmp(seq, "\x00\x00\x01\xb3", 4));
    // Starts behind the four bytes of the start code.
    Bits b{seq + 4};
    EXPECT_EQ(b.take(12), 720u);
    EXPECT_EQ(b.take(12), 480u);
    // Codes rather than plain numbers: aspect code 2 is 4:3, and frame rate code 4 on the next
    // line is 30000/1001.
    EXPECT_EQ(b.take(4), 2u);
    EXPECT_EQ(b.take(4), 4u);
    // The field counts units of 400 bit/s, so 10000 is stored for 4 Mbit/s.
    EXPECT_EQ(b.take(18) * 400, 4000000u);
    EXPECT_EQ(b.take(1), 1u);  // marker
    b.take(10);                // vbv buffer size
    b.take(1);                 // constrained parameters
    // Had this flag been set, 64 matrix bytes would stand before the next flag and every later
    // position would shift.
    EXPECT_EQ(b.take(1), 0u);  // load_intra_quantiser_matrix
    EXPECT_EQ(b.take(1), 1u);  // load_non_intra_quantiser_matrix: 64 bytes follow
    // Only moves the position on; the value returned has no meaning.
    b.take(64 * 8);
    // The fields take 64 bits and the matrix 512, so pos is 576, or 72 bytes. The extension
    // therefore starts at seq + 76 and ends at seq + 86.
    ASSERT_EQ(b.pos % 8, 0u);
    const BYTE* ext = seq + 4 + b.pos / 8;
    EXPECT_EQ(0, std::memcmp(ext, "\x00\x00\x01\xb5", 4));
    EXPECT_EQ(ext[4] >> 4, 1);      // sequence extension
    EXPECT_EQ(ext[4] & 0x0F, 0x4);  // profile/level escape 0, profile Main (4)
    EXPECT_EQ(ext[5] >> 4, 0x8);    // level Main (8)
    EXPECT_EQ(ext + 10, seq + 86);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(seq[86 + i], 0);

    std::vector<STREAM_ID_MAP> maps = streamMaps(video);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].stream_id, 0xE0u);
    EXPECT_EQ(maps[0].dwMediaSampleContent, DWORD(MPEG2_PROGRAM_ELEMENTARY_STREAM));

    PinType a;
    firstType(audio, &a);
    EXPECT_EQ(a.mt.subtype, MEDIASUBTYPE_MPEG2_AUDIO);
    EXPECT_EQ(a.mt.formattype, FORMAT_WaveFormatEx);
    // 18 bytes of WAVEFORMATEX and the 22 extra bytes that cbSize announces.
    ASSERT_EQ(a.mt.cbFormat, 40u);
    const auto* wf = reinterpret_cast<const MPEG1WAVEFORMAT*>(a.mt.pbFormat);
    EXPECT_EQ(wf->wfx.wFormatTag, WAVE_FORMAT_MPEG);
    EXPECT_EQ(wf->wfx.nSamplesPerSec, 48000u);
    // The size of one Layer II frame: 144 * 256000 / 48000 = 768.
    EXPECT_EQ(wf->wfx.nBlockAlign, 768);
    EXPECT_EQ(wf->wfx.cbSize, 22);
    EXPECT_EQ(wf->fwHeadLayer, 2);
    EXPECT_EQ(wf->dwHeadBitrate, 256000u);
    EXPECT_EQ(wf->fwHeadFlags, 0x1C);
    // at() throws on an empty list, so a missing mapping fails the test instead of reading past
    // the end.
    EXPECT_EQ(streamMaps(audio).at(0).stream_id, 0xC0u);
}

TEST(DemuxPins, SamplingRateFollowsKnownCodesOnly) {
    ComPtr<IMpeg2Demultiplexer> demux = asDemux(makeDemux());
    // The order of the steps matters. An unknown code keeps the rate of the step before: 5 stays
    // at the 32000 set by 2, and -1 at the 44100 set by 0. As every step has a new demultiplexer,
    // the rate must be held outside of it.
    struct Step {
        int code;
        DWORD rate;
    } steps[] = {{2, 32000}, {5, 32000}, {0, 44100}, {-1, 44100}, {1, 48000}};
    int n = 0;
    for (const Step& s : steps) {
        ComPtr<IPin> pin;
        // Each pin needs its own name on one demultiplexer: a new demultiplexer per step.
        ComPtr<IMpeg2Demultiplexer> fresh = asDemux(makeDemux());
        ASSERT_TRUE(createDemuxMpegAudioPin(fresh, pin, s.code)) << n;
        PinType t;
        firstType(pin, &t);
        EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(t.mt.pbFormat)->nSamplesPerSec, s.rate) << s.code;
        // 256000 bit/s divided by 8; it stays the same at every sampling rate.
        EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(t.mt.pbFormat)->nAvgBytesPerSec, 32000u);
        ++n;
    }
    EXPECT_EQ(demuxAc3AudioFormatBlock()->wfx.nSamplesPerSec, 48000u);  // the AC-3 block never follows
}

TEST(DemuxPins, Ac3PinUsesPrivateStreamOne) {
    ComPtr<IBaseFilter> demux = makeDemux();
    EncoderChipStatus status{};
    status.resolution = 720480;
    status.ac3Audio = 1;
    ComPtr<IPin> video, audio;
    ASSERT_TRUE(configureProgramDemux(demux, video, audio, &status));
    PinType t;
    firstType(audio, &t);
    EXPECT_EQ(t.mt.subtype, MEDIASUBTYPE_DOLBY_AC3);
    // The pin keeps the MPEG name although it carries AC-3, so code that looks pins up by name
    // finds it either way.
    EXPECT_EQ(pinName(audio.get()), L"MpegAudio");
    std::vector<STREAM_ID_MAP> maps = streamMaps(audio);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].stream_id, DEMUX_AC3_STREAM_ID);
    // Private stream 1 can carry several substreams. The filter value picks one of them, and the
    // data offset skips the bytes in front of the audio data.
    EXPECT_EQ(maps[0].ulSubstreamFilterValue, DEMUX_AC3_SUBSTREAM);
    EXPECT_EQ(maps[0].iDataOffset, DEMUX_AC3_DATA_OFFSET);
}

TEST(DemuxPins, FailuresAndLeftovers) {
    ComPtr<IPin> v, a;
    EncoderChipStatus status{};
    EXPECT_FALSE(configureProgramDemux(ComPtr<IBaseFilter>(), v, a, &status));
    // A filter without pins that lacks the demultiplexer interface: the call must report failure
    // for it just as for the empty pointer above.
    EXPECT_FALSE(configureProgramDemux(asFilter(makeFilter({})), v, a, &status));  // not a demultiplexer
    EXPECT_FALSE(createDemuxVideoPin(ComPtr<IMpeg2Demultiplexer>(), v, 720, 480));
    // A second audio pin of the same name fails; the video pin created first stays.
    ComPtr<IBaseFilter> demux = makeDemux();
    status.resolution = 720480;
    ASSERT_TRUE(configureProgramDemux(demux, v, a, &status));
    ComPtr<IPin> v2, a2;
    EXPECT_FALSE(configureProgramDemux(demux, v2, a2, &status));
}

// Gives each test a new demultiplexer with one video and one audio output and no PIDs mapped. The
// pins are created directly, so these tests don't depend on configureProgramDemux. A fatal failure
// in SetUp keeps the test body from running.
class PidMap : public ::testing::Test {
  protected:
    void SetUp() override {
        demux = makeDemux();
        ComPtr<IMpeg2Demultiplexer> d = asDemux(demux);
        // No format block is attached, so there is nothing to free, and the structure can be
        // reused for the second pin.
        AM_MEDIA_TYPE mt{};
        mt.majortype = MEDIATYPE_Video;
        mt.subtype = MEDIASUBTYPE_MPEG2_VIDEO;
        // A writable array, because CreateOutputPin takes a non-const string.
        WCHAR vname[] = L"Video";
        ASSERT_EQ(S_OK, d->CreateOutputPin(&mt, vname, video.getAddressOf()));
        mt.majortype = MEDIATYPE_Audio;
        mt.subtype = MEDIASUBTYPE_MPEG1Payload;
        WCHAR aname[] = L"Audio";
        ASSERT_EQ(S_OK, d->CreateOutputPin(&mt, aname, audio.getAddressOf()));
    }
    ComPtr<IBaseFilter> demux;
    ComPtr<IPin> video, audio;
};

TEST_F(PidMap, ReplacesEveryMappedPidByTheServices) {
    // Two old PIDs, so that replacing just the first one would be noticed.
    mapPids(audio, {0x100, 0x101});
    mapPids(video, {0x200});
    DVBT_PID_Data service;
    service.videoPid = 0x300;
    // Slot 0 alone reaches the pin. 0x302 must not appear, although audio_Index points at it and
    // audioPidNo counts two.
    service.audio__Pid[0] = 0x301;
    service.audio__Pid[1] = 0x302;
    service.audio_Index = 1;  // not what is mapped
    service.audioPidNo = 2;
    EXPECT_TRUE(mapDemuxPids(video, audio, &service));
    EXPECT_EQ(pidsOf(audio), std::vector<ULONG>{0x301});
    EXPECT_EQ(pidsOf(video), std::vector<ULONG>{0x300});
}

TEST_F(PidMap, EmptyVideoPinAndZeroAudioPid) {
    mapPids(audio, {0x100});
    mapPids(video, {0x200});
    DVBT_PID_Data service;
    service.videoPid = 0x300;
    service.audio__Pid[0] = 0x301;
    // Without a video pin the video part is skipped and the call still succeeds; the real video
    // pin keeps 0x200.
    EXPECT_TRUE(mapDemuxPids(ComPtr<IPin>(), audio, &service));
    EXPECT_EQ(pidsOf(audio), std::vector<ULONG>{0x301});
    EXPECT_EQ(pidsOf(video), std::vector<ULONG>{0x200});

    // A zero PID is not mapped, but the old one is still removed, so the pin ends up with none.
    service.audio__Pid[0] = 0;
    EXPECT_TRUE(mapDemuxPids(ComPtr<IPin>(), audio, &service));
    EXPECT_TRUE(pidsOf(audio).empty());
}

TEST_F(PidMap, MoreThanAListOfPidsIsUnmappedEntirely) {
    std::vector<ULONG> many;
    // 30 PIDs, 0x100 to 0x11D. If the old ones were read in a single short batch, those past it
    // would remain beside 0x44.
    for (ULONG p = 0x100; p < 0x100 + 30; ++p) many.push_back(p);
    mapPids(audio, many);
    DVBT_PID_Data service;
    service.audio__Pid[0] = 0x44;
    EXPECT_TRUE(mapDemuxPids(ComPtr<IPin>(), audio, &service));
    EXPECT_EQ(pidsOf(audio), std::vector<ULONG>{0x44});
}

TEST_F(PidMap, OnFilterUsesTheFirstVideoAndAudioOutputs) {
    DVBT_PID_Data service;
    service.videoPid = 0x30;
    service.audio__Pid[0] = 0x31;
    EXPECT_TRUE(mapDemuxPidsOnFilter(demux, &service));
    EXPECT_EQ(pidsOf(video), std::vector<ULONG>{0x30});
    EXPECT_EQ(pidsOf(audio), std::vector<ULONG>{0x31});
    EXPECT_FALSE(mapDemuxPids(video, ComPtr<IPin>(), &service));  // the audio pin is required
}

TEST_F(PidMap, AudioTypeSetsTheSubtype) {
    // Type 2 comes first because the pin starts out as MPEG-1 payload, so a call that did nothing
    // would fail at once. Each round ends by going back to type 0, which is why the rejected types
    // expect MPEG-1 payload and not AC-3.
    struct Case {
        int type;
        HRESULT hr;
        GUID subtype;
    } cases[] = {
        {2, S_OK, MEDIASUBTYPE_DOLBY_AC3},
        {1, S_OK, MEDIASUBTYPE_MPEG1Payload},  // the first entry, not MPEG-2 audio
        {0, S_OK, MEDIASUBTYPE_MPEG1Payload},
        {3, E_INVALIDARG, MEDIASUBTYPE_MPEG1Payload},  // past the table: nothing changes
        {-1, E_INVALIDARG, MEDIASUBTYPE_MPEG1Payload},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setDemuxAudioPinMediaType(audio, c.type), c.hr) << c.type;
        PinType t;
        firstType(audio, &t);
        EXPECT_EQ(t.mt.subtype, c.subtype) << c.type;
        EXPECT_FALSE(t.mt.bFixedSizeSamples);
        // The format checks hold in every round: the AC-3 type carries the same block, and a
        // rejected type leaves the one from the reset.
        ASSERT_EQ(t.mt.cbFormat, 40u);
        const auto* wf = reinterpret_cast<const MPEG1WAVEFORMAT*>(t.mt.pbFormat);
        EXPECT_EQ(wf->wfx.nBlockAlign, 384);
        EXPECT_EQ(wf->wfx.nChannels, 2);
        EXPECT_EQ(wf->wfx.nAvgBytesPerSec, 0u);
        EXPECT_EQ(wf->fwHeadLayer, 0);
        // Back to a known type before the next case.
        setDemuxAudioPinMediaType(audio, 0);
    }
    // S_FALSE counts as success for SUCCEEDED(), so a caller that must notice the empty pin has to
    // compare the value itself.
    EXPECT_EQ(setDemuxAudioPinMediaType(ComPtr<IPin>(), 0), S_FALSE);
}

TEST(DemuxPins, FindsNamedOutputsOnly) {
    const TypeSpec video{MEDIATYPE_Video, SUBTYPE_ToolA};
    // The input named "Video" comes first and must be passed over for its direction. "video 0" and
    // "AUDIO" show that case and a trailing number don't matter. All the pins offer a video type,
    // so the audio pin can only be found by its name.
    auto f = makeFilter({{L"Video", PINDIR_INPUT, {video}},
                         {L"video 0", PINDIR_OUTPUT, {video}},
                         {L"AUDIO", PINDIR_OUTPUT, {video}}});
    ComPtr<IPin> pin;
    ASSERT_TRUE(findDemuxVideoPin(pin, asFilter(f).get()));
    EXPECT_EQ(pin.get(), static_cast<IPin*>(f->out(1)));
    pin.reset();
    ASSERT_TRUE(findDemuxAudioPin(pin, asFilter(f).get()));
    EXPECT_EQ(pin.get(), static_cast<IPin*>(f->out(2)));

    auto onlyInputs = makeFilter({{L"Video", PINDIR_INPUT, {video}}, {L"Audio 0", PINDIR_INPUT, {video}}});
    pin.reset();
    EXPECT_FALSE(findDemuxVideoPin(pin, asFilter(onlyInputs).get()));
    EXPECT_FALSE(findDemuxAudioPin(pin, asFilter(onlyInputs).get()));
}

}  // namespace
}  // namespace dstools_test

// Stand-in MPEG decoders for the graph tests: a video decoder that turns each MPEG-2 video sample into
// one grey RGB32 picture, and an audio decoder that turns MPEG audio into silent PCM.
#pragma once

#include <atomic>
#include <cstring>

#include "ToolTestFilters.h"
#include "dshow/base/transform.h"
#include "dshow/registration.h"

namespace dstools_test {

// Provides two fake decoders that pass through the usual filter steps: the input type is checked,
// a single output type is offered, buffers are sized for it, and transform then fills each output
// buffer with constant bytes. Neither looks at the content of its input; the samples counters tell
// a test that data arrived. registerTestDecoders makes both creatable by class and findable by
// media type, and has to run before a graph can pick them up.
KIVO_DEFINE_GUID_TEXT(CLSID_TestVideoDecoder, "{5D7A0101-3C1B-4E2A-9B0D-7E11D4000101}");
KIVO_DEFINE_GUID_TEXT(CLSID_TestAudioDecoder, "{5D7A0102-3C1B-4E2A-9B0D-7E11D4000102}");

// The output format, the buffer size and the fill in transform are all computed from these two
// constants, so they stay in step: one picture is 720 * 480 * 4 = 1382400 bytes.
inline constexpr LONG kTestPictureWidth = 720;
inline constexpr LONG kTestPictureHeight = 480;

class TestVideoDecoder final : public TransformFilter {
  public:
    TestVideoDecoder() : TransformFilter(CLSID_TestVideoDecoder, L"Video In", L"Video Out") {}
    // Judges only the major type and subtype; the format block isn't looked at, so the input's
    // picture size has no effect.
    HRESULT checkInputType(const CMediaType* in) override {
        return in->majortype == MEDIATYPE_Video && in->subtype == MEDIASUBTYPE_MPEG2_VIDEO
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT checkTransform(const CMediaType*, const CMediaType* out) override {
        return out->majortype == MEDIATYPE_Video && out->subtype == MEDIASUBTYPE_RGB32
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getOutputType(int position, CMediaType* out) override {
        // Position 0 is the one type on offer; any higher position ends the enumeration.
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        VIDEOINFOHEADER vih{};
        vih.rcSource = {0, 0, kTestPictureWidth, kTestPictureHeight};
        // In units of 100 ns, so 10000000 / 333667 gives about 29.97 pictures a second.
        vih.AvgTimePerFrame = 333667;
        vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih.bmiHeader.biWidth = kTestPictureWidth;
        // A positive height means the rows run bottom-up, which makes no difference to an evenly
        // grey picture.
        vih.bmiHeader.biHeight = kTestPictureHeight;
        vih.bmiHeader.biPlanes = 1;
        vih.bmiHeader.biBitCount = 32;
        vih.bmiHeader.biSizeImage = kTestPictureWidth * kTestPictureHeight * 4;
        out->InitMediaType();
        out->SetType(&MEDIATYPE_Video);
        out->SetSubtype(&MEDIASUBTYPE_RGB32);
        out->SetFormatType(&FORMAT_VideoInfo);
        out->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
        out->SetSampleSize(vih.bmiHeader.biSizeImage);
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES*) override {
        // Two buffers of one whole picture each, with alignment 1 and no prefix. transform writes
        // a full picture, so a smaller size would be overrun.
        ALLOCATOR_PROPERTIES want{2, kTestPictureWidth * kTestPictureHeight * 4, 1, 0}, got{};
        return alloc->SetProperties(&want, &got);
    }
    HRESULT transform(IMediaSample* in, IMediaSample* out) override {
        BYTE* p = nullptr;
        out->GetPointer(&p);
        // The same value in each colour byte gives mid grey; the fourth byte of each pixel is
        // filled with it too.
        std::memset(p, 0x80, size_t(kTestPictureWidth) * kTestPictureHeight * 4);
        out->SetActualDataLength(kTestPictureWidth * kTestPictureHeight * 4);
        // An empty input still yields a picture but isn't counted.
        samples += in->GetActualDataLength() > 0 ? 1 : 0;
        return S_OK;
    }
    // Atomic so that a test can read it while the graph is streaming on another thread.
    std::atomic<int> samples{0};
};

// Each input sample, whatever its length, becomes one block of 1152 silent stereo frames: 1152 * 4
// = 4608 bytes, or about 26 ms at 44100 Hz.
class TestAudioDecoder final : public TransformFilter {
  public:
    TestAudioDecoder() : TransformFilter(CLSID_TestAudioDecoder, L"XForm In", L"XForm Out") {}
    HRESULT checkInputType(const CMediaType* in) override {
        return in->majortype == MEDIATYPE_Audio &&
                       (in->subtype == MEDIASUBTYPE_MPEG2_AUDIO || in->subtype == MEDIASUBTYPE_MPEG1Payload)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT checkTransform(const CMediaType*, const CMediaType* out) override {
        return out->subtype == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getOutputType(int position, CMediaType* out) override {
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        WAVEFORMATEX wf{};
        wf.wFormatTag = WAVE_FORMAT_PCM;
        wf.nChannels = 2;
        wf.nSamplesPerSec = 44100;
        wf.wBitsPerSample = 16;
        // Two channels of two bytes each make a 4-byte frame, which the byte rate and the 1152 * 4
        // block size also build on.
        wf.nBlockAlign = 4;
        wf.nAvgBytesPerSec = 44100 * 4;
        out->InitMediaType();
        out->SetType(&MEDIATYPE_Audio);
        out->SetSubtype(&MEDIASUBTYPE_PCM);
        out->SetFormatType(&FORMAT_WaveFormatEx);
        out->SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof wf);
        out->SetSampleSize(4);
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES*) override {
        // Each buffer holds exactly the block that transform writes.
        ALLOCATOR_PROPERTIES want{4, 1152 * 4, 1, 0}, got{};
        return alloc->SetProperties(&want, &got);
    }
    HRESULT transform(IMediaSample*, IMediaSample* out) override {
        BYTE* p = nullptr;
        out->GetPointer(&p);
        // Zero is silence in signed 16-bit PCM.
        std::memset(p, 0, 1152 * 4);
        out->SetActualDataLength(1152 * 4);
        // Counts every call, unlike the video decoder, which leaves out empty samples.
        ++samples;
        return S_OK;
    }
    std::atomic<int> samples{0};
};

// Registers both with the class lookup and the filter mapper.
inline void registerTestDecoders(DWORD merit = MERIT_NORMAL) {
    // The temporary object lives until the statement ends; the reference added by a successful
    // QueryInterface is what keeps it alive for the caller.
    kivo::com::registerInProcessClass(CLSID_TestVideoDecoder, [](IUnknown*, REFIID riid, void** ppv) {
        return kivo::com::makeObject<TestVideoDecoder>()->QueryInterface(riid, ppv);
    });
    kivo::com::registerInProcessClass(CLSID_TestAudioDecoder, [](IUnknown*, REFIID riid, void** ppv) {
        return kivo::com::makeObject<TestAudioDecoder>()->QueryInterface(riid, ppv);
    });
    // The class registration above only makes the filter creatable; this record lets it be found
    // by type, with merit deciding its rank among other candidates.
    FilterRecord video{CLSID_TestVideoDecoder, L"Test Video Decoder", merit, GUID_NULL, {}};
    FilterPinRecord vin;
    vin.name = L"Video In";
    // Must agree with checkInputType, or the filter would be proposed for types it then refuses.
    vin.types = {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}};
    FilterPinRecord vout;
    vout.name = L"Video Out";
    vout.output = true;
    vout.types = {{MEDIATYPE_Video, MEDIASUBTYPE_RGB32}};
    video.pins = {vin, vout};
    registerFilter(video);
    FilterRecord audio{CLSID_TestAudioDecoder, L"Test Audio Decoder", merit, GUID_NULL, {}};
    FilterPinRecord ain;
    ain.name = L"XForm In";
    // Lists the same two subtypes that the audio decoder's checkInputType accepts.
    ain.types = {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO}, {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload}};
    FilterPinRecord aout;
    aout.name = L"XForm Out";
    aout.output = true;
    aout.types = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    audio.pins = {ain, aout};
    registerFilter(audio);
}

}  // namespace dstools_test

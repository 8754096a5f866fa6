// Capture pin formats and the resolution codes.
#include "CaptureFormats.h"

#include <algorithm>
#include <cstdint>
#include <vector>

using kivo::com::ComPtr;

namespace {

// Sets the stream format of a capture pin through its IAMStreamConfig interface. For video it
// takes the pin's current format, patches size, frame time and image size into it and hands it
// back; for audio it walks the formats the pin offers and sets the first that suits. Both get the
// interface from one helper and change nothing when the pin lacks it. Resolution codes become
// sizes by table lookup, and an unknown code leaves the outputs alone, so callers preset them to
// zero.
struct Resolution {
    int code;
    int width;
    int height;
};
constexpr Resolution kResolutions[] = {
    {320240, 320, 240}, {352240, 352, 240}, {352288, 352, 288}, {352480, 352, 480},
    {352576, 352, 576}, {480480, 480, 480}, {480576, 480, 576}, {640480, 640, 480},
    {640576, 640, 576}, {720480, 720, 480}, {720576, 720, 576},
};

// Frame times are in units of 100 ns: 10,000,000 / 400000 is 25 frames a second, and 10,000,000 /
// 333667 is about 29.97.
constexpr REFERENCE_TIME kFrame25 = 400000;
constexpr REFERENCE_TIME kFrame2997 = 333667;

ComPtr<IAMStreamConfig> streamConfigOf(const ComPtr<IPin>& pin) {
    ComPtr<IAMStreamConfig> config;
    if (!pin ||
        pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(config.getAddressOf())) != S_OK)
        config.reset();
    return config;
}

// A frame must hold a whole picture of the format's bit count (at least one byte per pixel), or the
// allocator's buffers come out too small for 16- and 32-bit formats.
DWORD imageSize(const BITMAPINFOHEADER& h, int width, int height) {
    uint64_t bits = h.biBitCount > 8 ? h.biBitCount : 8;
    // Multiplied in 64 bits and capped only afterwards. For 720 x 576 at 16 bits this gives 720 *
    // 576 * 16 / 8 = 829440 bytes; a bit count of 0 is taken as 8 and gives 414720.
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bits / 8;
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
}

}  // namespace

void resolutionCodeToSize(int code, int* width, int* height) {
    for (const Resolution& r : kResolutions) {
        if (r.code != code) continue;
        if (width) *width = r.width;
        if (height) *height = r.height;
        return;
    }
}

void setVideoCaptureFormat(const ComPtr<IPin>& pin, int pal, int resolutionCode) {
    int width = 0, height = 0;
    resolutionCodeToSize(resolutionCode, &width, &height);
    // The sizes are still zero after an unknown code, and the pin then keeps its format.
    if (width == 0 || height == 0) return;
    applyVideoCaptureFormat(pin, pal, width, height);
}

void applyVideoCaptureFormat(const ComPtr<IPin>& pin, int pal, int width, int height) {
    ComPtr<IAMStreamConfig> config = streamConfigOf(pin);
    if (!config) return;
    AM_MEDIA_TYPE* mt = nullptr;
    if (FAILED(config->GetFormat(&mt)) || mt == nullptr) return;
    // The cast below needs a block of this type and at least this length; other formats are just
    // freed.
    if (mt->formattype == FORMAT_VideoInfo && mt->pbFormat != nullptr &&
        mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
        vih->AvgTimePerFrame = pal ? kFrame25 : kFrame2997;
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biSizeImage = imageSize(vih->bmiHeader, width, height);
        config->SetFormat(mt);
    }
    // GetFormat allocates the type and its format block, so they are freed here whether or not
    // SetFormat ran.
    DeleteMediaType(mt);
}

bool setAudioCaptureFormat(const ComPtr<IPin>& pin, int samplingCode) {
    ComPtr<IAMStreamConfig> config = streamConfigOf(pin);
    if (!config) return false;
    DWORD rate = 0;
    switch (samplingCode) {
        case 0:
            rate = 44100;
            break;
        case 1:
            rate = 48000;
            break;
        case 2:
            rate = 32000;
            break;
        default:
            return false;
    }
    int count = 0, size = 0;
    if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return false;
    // Room for whatever structure the pin writes, not less than the audio one.
    size_t capsSize = std::max<size_t>({sizeof(AUDIO_STREAM_CONFIG_CAPS), sizeof(VIDEO_STREAM_CONFIG_CAPS),
                                        size > 0 ? static_cast<size_t>(size) : 0});
    std::vector<BYTE> caps(capsSize);
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        std::fill(caps.begin(), caps.end(), 0);
        if (config->GetStreamCaps(i, &mt, caps.data()) != S_OK || mt == nullptr) {
            if (mt) DeleteMediaType(mt);
            continue;
        }
        bool chosen = false;
        // The trailing cbSize word is not read, so a 16-byte block without it is accepted too.
        if (mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat != nullptr &&
            mt->cbFormat >= sizeof(WAVEFORMATEX) - sizeof(WORD)) {
            const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
            // The rate must match exactly, but either 16 bits or two channels is enough: for code
            // 1, 48000 Hz mono at 16 bits passes.
            chosen = (wfx->wBitsPerSample == 16 || wfx->nChannels == 2) && wfx->nSamplesPerSec == rate;
        }
        HRESULT hr = chosen ? config->SetFormat(mt) : S_OK;
        DeleteMediaType(mt);
        // The first match ends the search even if SetFormat refuses it.
        if (chosen) return hr == S_OK;
    }
    return false;
}

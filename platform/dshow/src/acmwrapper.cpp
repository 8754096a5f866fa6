// The ACM wrapper: PCM rate and channel conversion behind IAMStreamConfig.
#include "dshow/acmwrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dshow/analog.h"
#include "dshow/base/transform.h"

namespace kivo::dshow {

namespace {

// Converts 16-bit mono or stereo PCM between sample rates and channel counts by linear
// interpolation. An application may fix the output format through IAMStreamConfig, which is
// reached from the output pin; the choice is kept in set_, and checkTransform and getOutputType
// hold the connection to it. With no choice made, the input's own type is offered. While
// streaming, transform carries its position and the last input frame from one buffer to the next,
// and onStop or a discontinuity clears them. The format readers depend on waveOf, which gives null
// unless the type holds a complete WAVEFORMATEX, and on isPcm16, which accepts that null and
// answers false.
const WAVEFORMATEX* waveOf(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX) || !mt.pbFormat)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

bool isPcm16(const WAVEFORMATEX* w) {
    return w && w->wFormatTag == WAVE_FORMAT_PCM && w->wBitsPerSample == 16 && w->nChannels >= 1 &&
           w->nChannels <= 2 && w->nSamplesPerSec >= 8000 && w->nSamplesPerSec <= 96000;
}

// Builds the complete type from rate and channels alone, so that derived fields agree with each
// other: 44100 Hz stereo gives a block of 4 bytes and 44100 * 2 * 2 = 176400 bytes per second.
// SetFormat rebuilds the caller's type through it before storing it.
CMediaType pcmType(DWORD rate, WORD channels) {
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wf{
        WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, static_cast<WORD>(channels * 2), 16, 0};
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof(wf));
    mt.SetSampleSize(channels * 2u);
    return mt;
}

const DWORD kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

class AcmWrapper final : public TransformFilter, public IAMStreamConfig {
  public:
    AcmWrapper() : TransformFilter(CLSID_ACMWrapper, L"Input", L"Output") {}
    KIVO_DS_FORWARD_UNKNOWN(TransformFilter)

    HRESULT checkInputType(const CMediaType* in) override {
        return in->majortype == MEDIATYPE_Audio && isPcm16(waveOf(*in)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT checkTransform(const CMediaType*, const CMediaType* out) override {
        if (out->majortype != MEDIATYPE_Audio || !isPcm16(waveOf(*out))) return VFW_E_TYPE_NOT_ACCEPTED;
        // Once a format has been set, any other type is refused even if it is valid PCM; otherwise
        // the downstream filter could settle on something the application did not ask for.
        if (set_.IsValid() && !mediaTypesEqual(*out, set_)) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT getOutputType(int pos, CMediaType* out) override {
        // There is a single type to offer, so each position but 0 ends the enumeration.
        if (pos != 0) return VFW_S_NO_MORE_ITEMS;
        *out = set_.IsValid() ? set_ : input_->mediaType();
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        const WAVEFORMATEX* in = waveOf(input_->mediaType());
        const WAVEFORMATEX* out = waveOf(output_->mediaType());
        com::ComPtr<IMemAllocator> up = input_->allocator();
        ALLOCATOR_PROPERTIES upProps{};
        // Used when there is no upstream allocator or it reports no buffer size.
        LONG inBytes = 65536;
        if (up && SUCCEEDED(up->GetProperties(&upProps)) && upProps.cbBuffer > 0) inBytes = upProps.cbBuffer;
        // Output bytes per input byte, covering rate and channels at once. From 48000 Hz stereo to
        // 8000 Hz mono it is 16000 / 192000 = 1/12, so a 65536-byte input needs 5461 bytes, and
        // the 16 spare frames of 2 bytes make 5493. The spare covers rounding and the position
        // carried over from the buffer before.
        double ratio = static_cast<double>(out->nAvgBytesPerSec) / in->nAvgBytesPerSec;
        ALLOCATOR_PROPERTIES want{std::max<LONG>(props->cBuffers, 4),
                                  static_cast<LONG>(inBytes * ratio) + 16 * out->nBlockAlign, 1, 0},
            got{};
        HRESULT hr = alloc->SetProperties(&want, &got);
        // The allocator may have granted other values than those requested, so its answer is
        // passed back.
        if (SUCCEEDED(hr)) *props = got;
        return hr;
    }

    // Linear interpolation between input frames, carrying the phase and the last frame across buffers.
    HRESULT transform(IMediaSample* in, IMediaSample* out) override {
        const WAVEFORMATEX* wi = waveOf(input_->mediaType());
        const WAVEFORMATEX* wo = waveOf(output_->mediaType());
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        size_t frames = static_cast<size_t>(in->GetActualDataLength()) / wi->nBlockAlign;
        // The carried frame belongs to sound that no longer adjoins this buffer, so interpolating
        // from it would mix unrelated audio. Position 0 restarts on the buffer's first frame.
        if (in->IsDiscontinuity() == S_OK) {
            phase_ = 0;
            havePrev_ = false;
        }
        // Reads frame f as output channel ch sees it: mono input feeds every output channel,
        // stereo input is averaged for mono output, and otherwise channels map one to one.
        auto sampleAt = [&](size_t f, int ch) -> int {
            const auto* s = reinterpret_cast<const int16_t*>(src + f * wi->nBlockAlign);
            if (wi->nChannels == 1) return s[0];
            if (wo->nChannels == 1) return (s[0] + s[1]) / 2;
            return s[ch];
        };
        // Input frames advanced per output frame: 8000 Hz to 16000 Hz gives 0.5, and 48000 Hz to
        // 16000 Hz gives 3.
        double step = static_cast<double>(wi->nSamplesPerSec) / wo->nSamplesPerSec;
        size_t cap = static_cast<size_t>(out->GetSize()) / wo->nBlockAlign, n = 0;
        auto* o = reinterpret_cast<int16_t*>(dst);
        // Position -1 is the previous buffer's last frame.
        while (n < cap && frames > 0) {
            double pos = phase_;
            // Past the last frame the right-hand neighbour is in the next buffer, so the rest
            // waits for it. With 4 input frames and a step of 0.5, positions 0 to 3.0 give 7
            // frames, and 3.5 is left over.
            if (pos > static_cast<double>(frames - 1)) break;
            // floor is needed because a plain cast rounds toward zero: -0.5 has to give frame -1
            // with a fraction of 0.5, not frame 0 with a negative fraction.
            long i0 = static_cast<long>(std::floor(pos));
            double frac = pos - i0;
            for (int ch = 0; ch < wo->nChannels; ++ch) {
                double a = i0 < 0 ? (havePrev_ ? prev_[ch] : sampleAt(0, ch))
                                  : sampleAt(static_cast<size_t>(i0), ch);
                // The index is limited to the last frame; when pos is exactly frames - 1 the
                // fraction is 0, so b has no effect.
                double b = sampleAt(std::min(static_cast<size_t>(std::max<long>(i0 + 1, 0)), frames - 1), ch);
                o[n * wo->nChannels + ch] =
                    static_cast<int16_t>(std::clamp(a + (b - a) * frac, -32768.0, 32767.0));
            }
            ++n;
            phase_ += step;
        }
        if (frames > 0) {
            // Moves the position into the next buffer's coordinates: the leftover 3.5 after 4
            // frames becomes -0.5, halfway between prev_ and that buffer's first frame. An empty
            // buffer skips this block and leaves the carried state alone.
            phase_ -= static_cast<double>(frames);
            // Stored after channel mapping, so prev_ can be used directly as an output channel
            // value; with mono output both entries hold the same one.
            for (int ch = 0; ch < 2; ++ch) prev_[ch] = sampleAt(frames - 1, std::min(ch, wo->nChannels - 1));
            havePrev_ = true;
        }
        return out->SetActualDataLength(static_cast<LONG>(n * wo->nBlockAlign));
    }

    // IAMStreamConfig on the output pin
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (!isStopped()) return VFW_E_NOT_STOPPED;
        if (!pmt) {
            // A null type withdraws the choice, after which the input's type is offered again.
            set_ = CMediaType();
            return S_OK;
        }
        if (pmt->majortype != MEDIATYPE_Audio || !isPcm16(waveOf(*pmt))) return VFW_E_INVALIDMEDIATYPE;
        const WAVEFORMATEX* w = waveOf(*pmt);
        CMediaType want = pcmType(w->nSamplesPerSec, w->nChannels);
        if (output_->isConnected() && !mediaTypesEqual(output_->mediaType(), want)) {
            // A new format needs a new connection downstream, as the graph's Reconnect would make.
            com::ComPtr<IPin> peer(output_->connected());
            // The peer was fetched first because the pin forgets it on disconnecting. Both ends
            // are disconnected, since each pin keeps its own connection state.
            output_->Disconnect();
            peer->Disconnect();
            // Has to precede Connect, because checkTransform compares with set_ and would refuse
            // the new type while the old one was still stored.
            set_ = want;
            HRESULT hr = output_->Connect(peer.get(), &want);
            if (FAILED(hr)) return hr;
            return S_OK;
        }
        set_ = want;
        return S_OK;
    }
    // The connected output type takes precedence over the stored choice, and that over the input's
    // type. The caller gets its own allocated copy to free.
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override {
        if (!ppmt) return E_POINTER;
        std::lock_guard<std::recursive_mutex> g(lock_);
        CMediaType mt;
        if (output_->isConnected())
            mt = output_->mediaType();
        else if (set_.IsValid())
            mt = set_;
        else if (input_->isConnected())
            mt = input_->mediaType();
        else
            return VFW_E_NOT_CONNECTED;
        *ppmt = CreateMediaType(&mt);
        return *ppmt ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override {
        if (!piCount || !piSize) return E_POINTER;
        *piCount = static_cast<int>(std::size(kRates) * 2);
        *piSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override {
        if (!ppmt || !pSCC) return E_POINTER;
        if (iIndex < 0 || iIndex >= static_cast<int>(std::size(kRates) * 2)) return S_FALSE;
        // Each rate takes two indices, stereo first: 0 is 8000 Hz stereo, 1 is 8000 Hz mono and 13
        // is 48000 Hz mono.
        DWORD rate = kRates[static_cast<size_t>(iIndex) / 2];
        WORD ch = static_cast<WORD>(iIndex % 2 == 0 ? 2 : 1);
        CMediaType mt = pcmType(rate, ch);
        *ppmt = CreateMediaType(&mt);
        if (!*ppmt) return E_OUTOFMEMORY;
        // Minimum and maximum are equal because each entry describes one exact format and not a
        // range.
        AUDIO_STREAM_CONFIG_CAPS caps{MEDIATYPE_Audio, ch, ch, 1, 16, 16, 8, rate, rate, 1};
        std::memcpy(pSCC, &caps, sizeof(caps));
        return S_OK;
    }

    HRESULT queryPinInterface(BasePin* pin, REFIID riid, void** ppv) override {
        if (pin != output_.get() || riid != IID_IAMStreamConfig) return E_NOINTERFACE;
        *ppv = static_cast<IAMStreamConfig*>(this);
        // The returned pointer belongs to the filter and not to the pin, so the filter's own count
        // is raised.
        AddRef();
        return S_OK;
    }

  protected:
    HRESULT onStop() override {
        phase_ = 0;
        havePrev_ = false;
        return S_OK;
    }

  private:
    CMediaType set_;
    double phase_ = 0;
    int prev_[2] = {0, 0};
    bool havePrev_ = false;
};

}  // namespace

HRESULT createAcmWrapper(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<AcmWrapper>(outer, riid, ppv);
}

}  // namespace kivo::dshow

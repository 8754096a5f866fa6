// The default audio renderer.
#include "dshow/audiorenderer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dshow/base/refclock.h"
#include "dshow/base/renderer.h"
#include "dshow/control.h"

namespace kivo::dshow {

namespace {

// With KIVO_AUDIO_OUT naming a file, what the renderer plays goes there as a WAV file (volume applied),
// its header rewritten after each block so that a reader sees a whole file at any time.
class WavTap {
  public:
    ~WavTap() { close(); }
    void open(const WAVEFORMATEX& format, size_t formatSize) {
        // Closing first lets a reconnect call open again, and mode "wb" then starts the file
        // afresh.
        close();
        const char* path = std::getenv("KIVO_AUDIO_OUT");
        if (!path || !*path) return;
        file_ = std::fopen(path, "wb");
        format_.assign(
            reinterpret_cast<const uint8_t*>(&format),
            reinterpret_cast<const uint8_t*>(&format) + std::min(formatSize, sizeof(WAVEFORMATEX)));
        if (format.wFormatTag == WAVE_FORMAT_PCM || format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
            format_.resize(16);  // the plain formats have no extra bytes
        tag_ = format.wFormatTag, bits_ = format.wBitsPerSample;
        data_ = 0;
        writeHeader();
    }
    void write(const BYTE* p, long size, LONG volume) {
        if (!file_ || size <= 0) return;
        // The volume is in hundredths of a decibel: -2000 gives 10^-1, a tenth of the amplitude.
        // put_Volume keeps it at 0 or below, so the gain stays at most 1 and a scaled 16-bit value
        // still fits.
        const double gain = std::pow(10.0, volume / 2000.0);
        // Scaling works on a copy, which leaves the sample's own buffer as it came.
        std::vector<uint8_t> out(p, p + size);
        // Only 16-bit PCM and 32-bit float are scaled; other formats are written as they are. The
        // loop bounds leave an incomplete value at the end untouched.
        if (tag_ == WAVE_FORMAT_PCM && bits_ == 16 && volume != 0) {
            for (size_t i = 0; i + 1 < out.size(); i += 2) {
                int16_t v;
                std::memcpy(&v, &out[i], 2);
                v = static_cast<int16_t>(std::lround(v * gain));
                std::memcpy(&out[i], &v, 2);
            }
        } else if (tag_ == WAVE_FORMAT_IEEE_FLOAT && bits_ == 32 && volume != 0) {
            for (size_t i = 0; i + 3 < out.size(); i += 4) {
                float v;
                std::memcpy(&v, &out[i], 4);
                v = static_cast<float>(v * gain);
                std::memcpy(&out[i], &v, 4);
            }
        }
        // writeHeader leaves the file position just behind the header, so without this seek the
        // block would overwrite earlier data.
        std::fseek(file_, 0, SEEK_END);
        std::fwrite(out.data(), 1, out.size(), file_);
        data_ += static_cast<uint32_t>(out.size());
        writeHeader();
    }
    void close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

  private:
    // Rewrites the header in place. format_ changes only in open, so the header keeps its length
    // and the data behind it stays intact.
    void writeHeader() {
        const uint32_t fmtSize = static_cast<uint32_t>(format_.size());
        // Counts all but the first 8 bytes of the file: the WAVE tag, two 8-byte chunk heads, the
        // format and the data. A 16-byte format with 1000 data bytes gives 1036, in a file of
        // 1044.
        const uint32_t riff = 4 + 8 + fmtSize + 8 + data_;
        std::fseek(file_, 0, SEEK_SET);
        std::fwrite("RIFF", 1, 4, file_);
        std::fwrite(&riff, 4, 1, file_);
        std::fwrite("WAVEfmt ", 1, 8, file_);
        std::fwrite(&fmtSize, 4, 1, file_);
        std::fwrite(format_.data(), 1, format_.size(), file_);
        std::fwrite("data", 1, 4, file_);
        std::fwrite(&data_, 4, 1, file_);
        std::fflush(file_);
    }
    std::FILE* file_ = nullptr;
    std::vector<uint8_t> format_;
    WORD tag_ = 0, bits_ = 0;
    uint32_t data_ = 0;
};

// Renderer and reference clock in one object. Samples arrive in doRenderSample, which paces
// untimed ones and passes the bytes to tap_; the clock side answers from now(), which scheduler_
// uses too.
class AudioRenderer final : public BaseRenderer, public IReferenceClock, public IBasicAudio {
  public:
    explicit AudioRenderer(const CLSID& clsid)
        : BaseRenderer(clsid, L"Audio Input pin (rendered)"), scheduler_([this] { return now(); }) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseRenderer)

    HRESULT checkMediaType(const CMediaType* pmt) override {
        // The size is tested before the cast below, which reads a whole WAVEFORMATEX.
        if (pmt->majortype != MEDIATYPE_Audio || pmt->formattype != FORMAT_WaveFormatEx ||
            pmt->cbFormat < sizeof(WAVEFORMATEX))
            return VFW_E_TYPE_NOT_ACCEPTED;
        auto* wf = reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat);
        bool pcm = wf->wFormatTag == WAVE_FORMAT_PCM || wf->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                   wf->wFormatTag == WAVE_FORMAT_EXTENSIBLE;
        return pcm && wf->nAvgBytesPerSec > 0 && wf->nBlockAlign > 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT onConnected(const CMediaType& mt) override {
        // Relies on checkMediaType having accepted this type, since pbFormat is read here without
        // another size test.
        bytesPerSec_ = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec;
        tap_.open(*reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat), mt.cbFormat);
        return S_OK;
    }
    HRESULT doRenderSample(IMediaSample* s) override {
        REFERENCE_TIME a = 0, b = 0;
        // At 176400 bytes per second, 17640 bytes last 1,000,000 units of 100 ns, which is 100 ms.
        REFERENCE_TIME duration = bytesPerSec_ ? s->GetActualDataLength() * UNITS / bytesPerSec_ : 0;
        if (FAILED(s->GetTime(&a, &b))) {
            // Untimed audio still plays at its rate: each buffer waits for the end of the one before.
            if (!waitUntilStreamTime(untimed_)) return S_FALSE;
            untimed_ += duration;
        } else {
            // Adds the length worked out from the bytes, as a sample may have no stop time. An
            // untimed buffer that follows a timed one carries on from here.
            untimed_ = a + duration;
        }
        bytesPlayed_ += s->GetActualDataLength();
        BYTE* data = nullptr;
        // The volume is read once per block, so a change is heard from the next block on.
        if (SUCCEEDED(s->GetPointer(&data))) tap_.write(data, s->GetActualDataLength(), volume_);
        return S_OK;
    }

    // IReferenceClock: the one clock, running on from where it was (never backwards).
    STDMETHODIMP GetTime(REFERENCE_TIME* t) override {
        if (!t) return E_POINTER;
        *t = now();
        return S_OK;
    }
    STDMETHODIMP AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT h,
                            DWORD_PTR* cookie) override {
        if (!cookie) return E_POINTER;
        // The two parts are added to one absolute time for the scheduler, and that sum must be
        // positive.
        if (base + stream <= 0 || stream < 0) return E_INVALIDARG;
        return scheduler_.adviseTime(base + stream, h, cookie);
    }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE h,
                                DWORD_PTR* cookie) override {
        if (!cookie) return E_POINTER;
        if (start < 0 || period <= 0) return E_INVALIDARG;
        return scheduler_.advisePeriodic(start, period, h, cookie);
    }
    STDMETHODIMP Unadvise(DWORD_PTR cookie) override { return scheduler_.unadvise(cookie); }

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* p) override {
        if (!p) return E_POINTER;
        *p = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // IBasicAudio
    STDMETHODIMP put_Volume(LONG v) override {
        if (v < -10000 || v > 0) return E_INVALIDARG;
        volume_ = v;
        return S_OK;
    }
    STDMETHODIMP get_Volume(LONG* v) override {
        if (!v) return E_POINTER;
        *v = volume_;
        return S_OK;
    }
    STDMETHODIMP put_Balance(LONG b) override {
        if (b < -10000 || b > 10000) return E_INVALIDARG;
        balance_ = b;
        return S_OK;
    }
    STDMETHODIMP get_Balance(LONG* b) override {
        if (!b) return E_POINTER;
        *b = balance_;
        return S_OK;
    }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        void* p = nullptr;
        // With several base classes each interface sits at its own address in the object, so the
        // pointer must be cast before it goes into a void*.
        if (riid == IID_IReferenceClock)
            p = static_cast<IReferenceClock*>(this);
        else if (riid == IID_IBasicAudio)
            p = static_cast<IBasicAudio*>(this);
        if (!p) return BaseRenderer::queryOtherInterface(riid, ppv);
        *ppv = p;
        AddRef();
        return S_OK;
    }
    HRESULT onStop() override {
        // Stream time begins again at 0 on the next run; an old value would make the first untimed
        // buffer wait as long as the last run had played.
        untimed_ = 0;
        return BaseRenderer::onStop();
    }

  private:
    REFERENCE_TIME now() {
        std::lock_guard<std::mutex> g(clockLock_);
        // Keeps the clock from stepping back: if 500 was given out and the system time now reads
        // 480, the answer is 500 again. The lock makes this compare and store one step across
        // threads.
        last_ = std::max(last_, systemReferenceTime());
        return last_;
    }

    std::mutex clockLock_;
    REFERENCE_TIME last_ = 0;
    // Declared after clockLock_ and last_, which its callback uses through now(), so it is
    // destroyed before them.
    ClockScheduler scheduler_;
    DWORD bytesPerSec_ = 0;
    REFERENCE_TIME untimed_ = 0;
    LONGLONG bytesPlayed_ = 0;
    // Atomic because put_Volume can run while the streaming thread reads the value in
    // doRenderSample.
    std::atomic<LONG> volume_{0};
    LONG balance_ = 0;
    WavTap tap_;
};

}  // namespace

HRESULT createAudioRenderer(const CLSID& clsid, IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<AudioRenderer>(outer, riid, ppv, clsid);
}

}  // namespace kivo::dshow

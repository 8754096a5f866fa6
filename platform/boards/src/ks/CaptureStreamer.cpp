// The capture filters' streaming: encoder products to pins.
#include "ks/CaptureStreamer.h"

#include <windows.h>

#include <memory>

namespace kivo::boards::ks {

namespace {

// Damage for tests: in every Nth pack, the first audio or video packet's payload bytes turn to 0xFF
// up to its next start code. Zero and one bytes stay, so every start code survives and a
// demultiplexer stays in step; only the payload is broken, as a bad reception breaks it.
struct PackDamage {
    int every;
    uint32_t window = 0xFFFFFFFFu;
    long long packs = 0;
    bool chosen = false;
    int skip = 0, left = 0;
    std::vector<uint8_t> buffer;

    const uint8_t* apply(const uint8_t* data, size_t size) {
        buffer.assign(data, data + size);
        for (uint8_t& b : buffer) {
            window = (window << 8) | b;
            if ((window >> 8) == 0x000001u) {  // a start code's id byte
                left = 0;
                if (b == 0xBA) {
                    chosen = ++packs % every == 0;
                } else if (chosen && b >= 0xC0 && b <= 0xEF) {
                    skip = 24;  // past the packet's header and time stamps
                    left = 512;
                    chosen = false;
                }
                continue;
            }
            if (left <= 0) continue;
            --left;
            if (skip > 0)
                --skip;
            else if (b > 0x01)
                b = 0xFF;
        }
        return buffer.data();
    }
};

// The bytes of one picture as its format header gives them. The type's sample size is no guide: a
// caller that changes the size through IAMStreamConfig edits the header and leaves the sample size
// at the old picture's, and a 720x576 picture does not fit in a 720x480 one.
size_t pictureBytes(const CMediaType& mt, int width, int rows) {
    int bits = 16;
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const BITMAPINFOHEADER& bih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
        if (bih.biSizeImage > 0) return bih.biSizeImage;
        if (bih.biBitCount > 0) bits = bih.biBitCount;
    }
    return static_cast<size_t>((width * bits + 31) / 32 * 4) * static_cast<size_t>(rows);
}

}  // namespace

HRESULT CaptureStreamer::start(EncoderSettings settings) {
    settings_ = settings;
    EncoderOutputs out;
    StreamPin* stream = pins_.stream;
    StreamPin* video = pins_.video;
    StreamPin* audio = pins_.audio;
    KsFilter* f = filter_;
    if (stream && stream->isConnected()) {
        stream->beginStreaming();
        std::shared_ptr<Board> board = f->board();
        const int every = board ? boardStreamDamage(*board) : 0;
        if (every > 0)
            out.stream = [f, stream, damage = std::make_shared<PackDamage>(PackDamage{every})](
                             const uint8_t* d, size_t n) {
                if (!f->lost()) stream->deliverData(damage->apply(d, n), n, -1, -1, false);
            };
        else
            out.stream = [f, stream](const uint8_t* d, size_t n) {
                if (!f->lost()) stream->deliverData(d, n, -1, -1, false);
            };
    }
    if (video && video->isConnected()) {
        video->beginStreaming();
        out.video = [f, video](const uint8_t* d, size_t n, int64_t pts, bool key) {
            if (!f->lost()) video->deliverData(d, n, pts, pts + 1, key);
        };
    }
    std::vector<StreamPin*> frames;
    for (StreamPin* p : pins_.frames)
        if (p->isConnected()) {
            p->beginStreaming();
            frames.push_back(p);
        }
    frameBuffers_.assign(pins_.frames.size(), {});
    if (!frames.empty())
        out.frame = [this, frames](const Picture& pic, int64_t start) {
            for (StreamPin* p : frames) deliverFrame(p, pic, start);
        };
    if (audio && audio->isConnected()) {
        audio->beginStreaming();
        int rate = settings_.audioRate, ch = settings_.audioChannels;
        out.audio = [f, audio, rate, ch](const int16_t* pcm, int count, int64_t start) {
            if (f->lost()) return;
            REFERENCE_TIME stop = start + 10000000LL * count / rate;
            audio->deliverData(reinterpret_cast<const uint8_t*>(pcm), static_cast<size_t>(count) * ch * 2,
                               start, stop, true);
        };
    }
    ReceptionSource source = source_;
    if (!source) {
        std::weak_ptr<Board> weak = f->board();
        source = [weak] {
            auto b = weak.lock();
            return b ? boardReception(*b) : Reception{};
        };
    }
    bool ok = encoder_.start(settings_, std::move(source), std::move(out));
    if (!ok)
        OutputDebugStringA(("kivoboards: the board's encoder did not start: " + encoder_.error()).c_str());
    return ok ? S_OK : E_FAIL;
}

void takeAudioFormat(const AM_MEDIA_TYPE& format, EncoderSettings& settings) {
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(format.pbFormat);
    if (format.formattype != FORMAT_WaveFormatEx || !wf || format.cbFormat < sizeof(WAVEFORMATEX)) return;
    settings.audioRate = static_cast<int>(wf->nSamplesPerSec);
    settings.audioChannels = wf->nChannels;
}

void takeVideoFormat(const AM_MEDIA_TYPE& format, EncoderSettings& settings) {
    if (format.formattype != FORMAT_VideoInfo || !format.pbFormat ||
        format.cbFormat < sizeof(VIDEOINFOHEADER))
        return;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(format.pbFormat);
    settings.width = vih->bmiHeader.biWidth;
    settings.height = vih->bmiHeader.biHeight;
    const bool pal = vih->AvgTimePerFrame == 400000;
    settings.fpsNum = pal ? 25 : 30000;
    settings.fpsDen = pal ? 1 : 1001;
}

void CaptureStreamer::deliverFrame(StreamPin* pin, const Picture& p, int64_t start) {
    if (filter_->lost()) return;
    int w = 0, h = 0;
    const CMediaType& mt = pin->mediaType();
    if (!rawVideoSize(mt, &w, &h) || w <= 0) return;
    int rows = h < 0 ? -h : h;
    size_t index = 0;
    while (index < pins_.frames.size() && pins_.frames[index] != pin) ++index;
    if (index >= frameBuffers_.size()) return;
    std::vector<uint8_t>& buf = frameBuffers_[index];
    buf.resize(pictureBytes(mt, w, rows));
    if (!convertPictureToRaw(p, *mt.Subtype(), w, rows, buf.data(), static_cast<long>(buf.size()))) return;
    REFERENCE_TIME stop = start + 10000000LL * settings_.fpsDen / settings_.fpsNum;
    pin->deliverData(buf.data(), buf.size(), start, stop, true);
}

}  // namespace kivo::boards::ks

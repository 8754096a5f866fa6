// The MPEG video decoder: parses the elementary stream into pictures, decodes and converts them.
#include "MpegVideoDecoder.h"

#include <algorithm>
#include <cstring>

#include "PictureTools.h"
#include "codecs/CodecGuids.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace kivo::codecs {

namespace {
const char* const kWho = "MpegVideoDecoder";
}  // namespace

MpegVideoDecoder::MpegVideoDecoder() : FfmpegDecoder(CLSID_KivoVideoDecoder) {
    addInput(L"Video In");
    addOutput(L"Video Out");
}

MpegVideoDecoder::~MpegVideoDecoder() {
    resetStream();
}

HRESULT MpegVideoDecoder::queryOtherInterface(REFIID riid, void** ppv) {
    if (riid == com::uuidOf<IVideoSet>()) {
        *ppv = static_cast<IVideoSet*>(this);
        AddRef();
        return S_OK;
    }
    return FfmpegDecoder::queryOtherInterface(riid, ppv);
}

STDMETHODIMP MpegVideoDecoder::getVideoSize(int* width, int* height) {
    if (!width || !height) return E_POINTER;
    CodedVideo v;
    if (!inputPin(0)->isConnected() || !readCodedVideo(inputPin(0)->mediaType(), &v))
        return VFW_E_NOT_CONNECTED;
    *width = v.width;
    *height = v.height;
    return S_OK;
}
STDMETHODIMP MpegVideoDecoder::getFrameRate(float* fps) {
    if (!fps) return E_POINTER;
    CodedVideo v;
    if (!inputPin(0)->isConnected() || !readCodedVideo(inputPin(0)->mediaType(), &v))
        return VFW_E_NOT_CONNECTED;
    *fps = v.frameTime > 0 ? static_cast<float>(static_cast<double>(kUnits) / v.frameTime) : 0.0f;
    return S_OK;
}
STDMETHODIMP MpegVideoDecoder::getAspectRatio(int* code) {
    if (!code) return E_POINTER;
    CodedVideo v;
    if (!inputPin(0)->isConnected() || !readCodedVideo(inputPin(0)->mediaType(), &v))
        return VFW_E_NOT_CONNECTED;
    // The aspect code of the sequence header (1 square, 2 4:3, 3 16:9, 4 2.21:1).
    *code = v.sequenceHeader.size() >= 8 ? v.sequenceHeader[7] >> 4 : 2;
    return S_OK;
}
#define KIVO_VIDEOSET_FLAG(Name, member)                \
    STDMETHODIMP MpegVideoDecoder::set##Name(int on) {  \
        std::lock_guard<std::mutex> g(settingsLock_);   \
        member = on ? 1 : 0;                            \
        return S_OK;                                    \
    }                                                   \
    STDMETHODIMP MpegVideoDecoder::get##Name(int* on) { \
        if (!on) return E_POINTER;                      \
        std::lock_guard<std::mutex> g(settingsLock_);   \
        *on = member;                                   \
        return S_OK;                                    \
    }
KIVO_VIDEOSET_FLAG(Deinterlace, deinterlace_)
KIVO_VIDEOSET_FLAG(SkipBFrames, skipB_)
KIVO_VIDEOSET_FLAG(ErrorConcealment, conceal_)
#undef KIVO_VIDEOSET_FLAG
STDMETHODIMP MpegVideoDecoder::setThreadCount(int count) {
    if (count < 1 || count > 16) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(settingsLock_);
    threads_ = count;
    return S_OK;
}
STDMETHODIMP MpegVideoDecoder::getThreadCount(int* count) {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> g(settingsLock_);
    *count = threads_;
    return S_OK;
}
STDMETHODIMP MpegVideoDecoder::getFramesDecoded(int* count) {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> g(settingsLock_);
    *count = decoded_;
    return S_OK;
}
STDMETHODIMP MpegVideoDecoder::getFramesDropped(int* count) {
    if (!count) return E_POINTER;
    std::lock_guard<std::mutex> g(settingsLock_);
    *count = dropped_;
    return S_OK;
}

STDMETHODIMP MpegVideoDecoder::getCurrentImage(LONG* size, BYTE* buffer) {
    if (!size) return E_POINTER;
    std::vector<BYTE> dib;
    {
        std::lock_guard<std::mutex> g(settingsLock_);
        if (!last_) return E_UNEXPECTED;  // nothing decoded yet
        dib = dibOf(last_.get());
    }
    if (dib.empty()) return E_FAIL;
    LONG need = static_cast<LONG>(dib.size());
    if (!buffer) {
        *size = need;
        return S_OK;
    }
    if (*size < need) return E_OUTOFMEMORY;
    std::memcpy(buffer, dib.data(), dib.size());
    *size = need;
    return S_OK;
}

HRESULT MpegVideoDecoder::checkInputType(int, const CMediaType* pmt) {
    CodedVideo v;
    if (!readCodedVideo(*pmt, &v)) return VFW_E_TYPE_NOT_ACCEPTED;
    return v.width > 0 && v.height > 0 && v.width <= 4096 && v.height <= 4096 ? S_OK
                                                                              : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MpegVideoDecoder::checkOutputType(int, const CMediaType* pmt) {
    RawVideo out;
    CodedVideo in;
    if (!readRawVideo(*pmt, &out) || !readCodedVideo(inputPin(0)->mediaType(), &in))
        return VFW_E_TYPE_NOT_ACCEPTED;
    bool known = false;
    for (int i = 0; rawOutputSubtype(i); ++i) known = known || *rawOutputSubtype(i) == out.subtype;
    return known ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MpegVideoDecoder::getOutputType(int, int position, CMediaType* pmt) {
    const GUID* sub = rawOutputSubtype(position);
    if (!sub) return VFW_S_NO_MORE_ITEMS;
    CodedVideo in;
    if (!readCodedVideo(inputPin(0)->mediaType(), &in)) return VFW_S_NO_MORE_ITEMS;
    *pmt = makeRawVideoType(*sub, in.width, in.height, in.frameTime > 0 ? in.frameTime : 400000);
    return S_OK;
}

void MpegVideoDecoder::outputBuffers(int, LONG* count, LONG* size) {
    *count = 3;
    RawVideo out;
    *size = readRawVideo(outputPin(0)->mediaType(), &out) ? out.imageSize : 4096 * 4096 * 4;
}

void MpegVideoDecoder::resetStream() {
    FfmpegDecoder::resetStream();
    firstPending_ = shownEarly_ = false;
    if (sws_) sws_freeContext(sws_);
    sws_ = nullptr;
    nextTime_ = 0;
}

HRESULT MpegVideoDecoder::chooseCodec(AVCodecID* codec) {
    CodedVideo in;
    if (!readCodedVideo(inputPin(0)->mediaType(), &in)) return VFW_E_INVALIDMEDIATYPE;
    // The MPEG-2 decoder reads MPEG-1 streams too, so one decoder serves either type.
    *codec = AV_CODEC_ID_MPEG2VIDEO;
    return S_OK;
}

void MpegVideoDecoder::configure(AVCodecContext* ctx) {
    CodedVideo in;
    readCodedVideo(inputPin(0)->mediaType(), &in);
    frameTime_ = in.frameTime > 0 ? in.frameTime : 400000;
    // A sequence header from the type lets decoding start before the stream repeats it. It goes to the
    // codec, not through the parser: parsed, it would start the first picture's frame, and that frame
    // would take the header's missing time instead of the picture's own.
    if (!in.sequenceHeader.empty()) {
        const size_t n = in.sequenceHeader.size();
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (ctx->extradata) {
            std::memcpy(ctx->extradata, in.sequenceHeader.data(), n);
            ctx->extradata_size = static_cast<int>(n);
        }
    }
    std::lock_guard<std::mutex> g(settingsLock_);
    ctx->thread_count = threads_;
    ctx->skip_frame = skipB_ ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    ctx->error_concealment = conceal_ ? FF_EC_GUESS_MVS | FF_EC_DEBLOCK : 0;
}

void MpegVideoDecoder::dropped() {
    std::lock_guard<std::mutex> g(settingsLock_);
    ++dropped_;  // a damaged picture: decoding goes on with the next one
}

// The decoder hands out an I or P picture only when the next one has been decoded, since the B pictures
// between them are shown first. The first picture of a stream (a start or a seek) is an I picture that
// nothing precedes: it is decoded once more on its own and shown at once, and the decoder's own copy
// of it is left out when it comes.
HRESULT MpegVideoDecoder::frameParsed(const uint8_t* data, int size, int64_t pts) {
    if (!firstPending_) return S_OK;
    firstPending_ = false;
    if (parser_->pict_type != AV_PICTURE_TYPE_I || !outputPin(0)->isConnected()) return S_OK;
    CodecSession single;
    if (FAILED(single.open(avcodec_find_decoder(codecContext()->codec_id), [this](AVCodecContext* ctx) {
            configure(ctx);
            ctx->thread_count = 1;
            ctx->pkt_timebase = codecContext()->pkt_timebase;
        })))
        return S_OK;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return S_OK;
    packet->data = const_cast<uint8_t*>(data);
    packet->size = size;
    packet->pts = pts;
    HRESULT result = S_OK;
    bool shown = false;
    auto show = [&](AVFrame* frame) {
        if (shown) return S_OK;
        shown = true;
        earlyTime_ = frame->best_effort_timestamp;
        result = deliverPicture(frame);
        return result;
    };
    // At the end of the stream the decoder gives up the picture it holds back.
    if (single.decode(packet.get(), show, [] {}) == S_OK && !shown) single.decode(nullptr, show, [] {});
    packet->data = nullptr;
    packet->size = 0;
    shownEarly_ = shown && result == S_OK;
    return result;
}

HRESULT MpegVideoDecoder::deliverFrame(AVFrame* frame) {
    if (shownEarly_) {
        shownEarly_ = false;
        if (frame->best_effort_timestamp == earlyTime_) return S_OK;
    }
    return deliverPicture(frame);
}

HRESULT MpegVideoDecoder::deliverPicture(AVFrame* frame) {
    int deinterlace;
    {
        std::lock_guard<std::mutex> g(settingsLock_);
        ++decoded_;
        deinterlace = deinterlace_;
    }
    if (deinterlace && frame->interlaced_frame && av_frame_make_writable(frame) >= 0) blendFields(frame);
    {
        std::lock_guard<std::mutex> g(settingsLock_);
        last_.reset(av_frame_clone(frame));
    }
    CodecOutputPin* out = outputPin(0);
    if (!out->isConnected()) return S_OK;
    RawVideo layout;
    if (!readRawVideo(out->mediaType(), &layout)) return E_UNEXPECTED;
    int64_t ts = frame->best_effort_timestamp;
    REFERENCE_TIME start = ts != AV_NOPTS_VALUE ? ts : nextTime_;
    REFERENCE_TIME stop = start + frameTime_;
    nextTime_ = stop;
    com::ComPtr<IMediaSample> sample;
    HRESULT hr = out->getDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    if (!convertPicture(&sws_, frame, layout, p, sample->GetSize())) return E_FAIL;
    sample->SetActualDataLength(layout.imageSize);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    return out->deliver(sample.get());
}

}  // namespace kivo::codecs

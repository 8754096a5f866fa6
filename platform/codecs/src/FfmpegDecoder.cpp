// The shared decoding loop: open on the first sample, parse, decode, hand frames on, drain at the end.
#include "FfmpegDecoder.h"

namespace kivo::codecs {

namespace {
constexpr AVRational kUnitBase{1, static_cast<int>(kUnits)};
}

FfmpegDecoder::~FfmpegDecoder() {
    FfmpegDecoder::resetStream();
}

void FfmpegDecoder::resetStream() {
    ctx_.reset();
    if (parser_) av_parser_close(parser_);
    parser_ = nullptr;
    frame_.reset();
    packet_.reset();
    failed_ = false;
}

HRESULT FfmpegDecoder::openDecoder() {
    AVCodecID id = AV_CODEC_ID_NONE;
    if (HRESULT hr = chooseCodec(&id); FAILED(hr)) return hr;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return E_FAIL;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return E_OUTOFMEMORY;
    configure(ctx.get());
    ctx->pkt_timebase = kUnitBase;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return E_FAIL;
    parser_ = av_parser_init(id);
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!parser_ || !frame_ || !packet_) return E_OUTOFMEMORY;
    ctx_ = std::move(ctx);
    opened();
    return S_OK;
}

HRESULT FfmpegDecoder::decodePacket(const uint8_t* data, int size, int64_t pts) {
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = size;
    packet_->pts = pts;
    packet_->dts = AV_NOPTS_VALUE;
    int rc = avcodec_send_packet(ctx_.get(), data ? packet_.get() : nullptr);
    packet_->data = nullptr;
    packet_->size = 0;
    if (rc < 0 && rc != AVERROR_EOF) dropped();  // decoding goes on with the next packet
    for (;;) {
        rc = avcodec_receive_frame(ctx_.get(), frame_.get());
        if (rc < 0) {
            if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) dropped();
            return S_OK;
        }
        HRESULT hr = deliverFrame(frame_.get());
        av_frame_unref(frame_.get());
        if (hr != S_OK) return hr;
    }
}

HRESULT FfmpegDecoder::receiveSample(int, IMediaSample* sample) {
    std::lock_guard<std::mutex> g(streamMutex_);
    if (failed_) return S_FALSE;
    if (!ctx_) {
        HRESULT hr = openDecoder();
        if (FAILED(hr)) {
            resetStream();
            failed_ = true;
            notifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    int n = sample->GetActualDataLength();
    if (!data || n <= 0) return S_OK;
    REFERENCE_TIME t0 = 0, t1 = 0;
    int64_t pts = SUCCEEDED(sample->GetTime(&t0, &t1)) ? t0 : AV_NOPTS_VALUE;
    if (pts != AV_NOPTS_VALUE) sampleStarts(sample);
    while (n > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        int used = av_parser_parse2(parser_, ctx_.get(), &out, &outSize, data, n, pts, AV_NOPTS_VALUE, 0);
        if (used < 0) break;
        data += used;
        n -= used;
        pts = AV_NOPTS_VALUE;  // the time belongs to the first frame that starts in this sample
        if (outSize > 0) {
            HRESULT hr = decodePacket(out, outSize, parser_->pts);
            if (hr != S_OK) return hr;
        }
        if (used == 0 && outSize == 0) break;
    }
    return S_OK;
}

HRESULT FfmpegDecoder::inputEnded(int) {
    {
        std::lock_guard<std::mutex> g(streamMutex_);
        if (ctx_) {
            uint8_t* out = nullptr;
            int outSize = 0;
            av_parser_parse2(parser_, ctx_.get(), &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                             0);
            if (outSize > 0) decodePacket(out, outSize, parser_->pts);
            decodePacket(nullptr, 0, AV_NOPTS_VALUE);
            resetStream();
        }
    }
    return deliverEndOfStreamAll();
}

}  // namespace kivo::codecs

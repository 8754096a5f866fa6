// The audio decoder: MPEG audio or AC-3 frames found by the parser, decoded and converted (and mixed down)
// to interleaved 16-bit PCM.
#include "MpegAudioDecoder.h"

#include <vector>

#include "codecs/CodecGuids.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace kivo::codecs {

namespace {
constexpr AVRational kUnitBase{1, static_cast<int>(kUnits)};
}

MpegAudioDecoder::MpegAudioDecoder() : CodecFilter(CLSID_CMpegAudioCodec) {
    addInput(L"XForm In");
    addOutput(L"XForm Out");
}

MpegAudioDecoder::~MpegAudioDecoder() {
    resetStream();
}

HRESULT MpegAudioDecoder::checkInputType(int, const CMediaType* pmt) {
    CodedAudio a;
    return readCodedAudio(*pmt, &a) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

PcmAudio MpegAudioDecoder::outputFormat() {
    CodedAudio a;
    readCodedAudio(inputPin(0)->mediaType(), &a);
    PcmAudio p;
    p.sampleRate = a.sampleRate >= 8000 && a.sampleRate <= 48000 ? a.sampleRate : 48000;
    p.channels = a.channels == 1 ? 1 : 2;
    p.bits = 16;
    return p;
}

HRESULT MpegAudioDecoder::checkOutputType(int, const CMediaType* pmt) {
    PcmAudio p, want = outputFormat();
    if (!readPcmAudio(*pmt, &p)) return VFW_E_TYPE_NOT_ACCEPTED;
    return p.sampleRate == want.sampleRate && p.channels == want.channels ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MpegAudioDecoder::getOutputType(int, int position, CMediaType* pmt) {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    PcmAudio p = outputFormat();
    *pmt = makePcmType(p.sampleRate, p.channels, 16);
    return S_OK;
}

void MpegAudioDecoder::outputBuffers(int, LONG* count, LONG* size) {
    *count = 8;
    *size = 1152 * 2 * 2 * 4;  // a few frames' worth of samples after rate conversion
}

void MpegAudioDecoder::resetStream() {
    ctx_.reset();
    if (parser_) av_parser_close(parser_);
    parser_ = nullptr;
    if (swr_) swr_free(&swr_);
    frame_.reset();
    packet_.reset();
    haveTime_ = failed_ = false;
    nextTime_ = 0;
}

HRESULT MpegAudioDecoder::openDecoder() {
    CodedAudio a;
    if (!readCodedAudio(inputPin(0)->mediaType(), &a)) return VFW_E_INVALIDMEDIATYPE;
    const AVCodec* codec = avcodec_find_decoder(a.codec);
    if (!codec) return E_FAIL;
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return E_OUTOFMEMORY;
    ctx->pkt_timebase = kUnitBase;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return E_FAIL;
    parser_ = av_parser_init(a.codec);
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!parser_ || !frame_ || !packet_) return E_OUTOFMEMORY;
    out_ = outputFormat();
    ctx_ = std::move(ctx);
    return S_OK;
}

HRESULT MpegAudioDecoder::decodePacket(const uint8_t* data, int size, int64_t pts) {
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = size;
    packet_->pts = pts;
    avcodec_send_packet(ctx_.get(), data ? packet_.get() : nullptr);  // a damaged frame is dropped
    packet_->data = nullptr;
    packet_->size = 0;
    for (;;) {
        int rc = avcodec_receive_frame(ctx_.get(), frame_.get());
        if (rc < 0) return S_OK;
        // The stream may change its channels or rate between frames: the resampler follows.
        if (swr_ && (frame_->ch_layout.nb_channels != swrChannels_ || frame_->sample_rate != swrRate_ ||
                     frame_->format != swrFormat_))
            swr_free(&swr_);
        if (!swr_) {
            AVChannelLayout outLayout;
            av_channel_layout_default(&outLayout, out_.channels);
            if (swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, out_.sampleRate, &frame_->ch_layout,
                                    static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0,
                                    nullptr) < 0 ||
                swr_init(swr_) < 0) {
                swr_free(&swr_);
                av_frame_unref(frame_.get());
                return E_FAIL;
            }
            swrChannels_ = frame_->ch_layout.nb_channels;
            swrRate_ = frame_->sample_rate;
            swrFormat_ = frame_->format;
        }
        if (frame_->pts != AV_NOPTS_VALUE && !haveTime_) {
            nextTime_ = frame_->pts;
            haveTime_ = true;
        }
        int outMax = swr_get_out_samples(swr_, frame_->nb_samples);
        std::vector<uint8_t> pcm(static_cast<size_t>(std::max(outMax, 0)) * out_.channels * 2);
        uint8_t* planes[1] = {pcm.data()};
        int got = swr_convert(swr_, planes, outMax, const_cast<const uint8_t**>(frame_->extended_data),
                              frame_->nb_samples);
        av_frame_unref(frame_.get());
        if (got <= 0) continue;
        REFERENCE_TIME start = nextTime_;
        REFERENCE_TIME stop = start + av_rescale(got, kUnits, out_.sampleRate);
        nextTime_ = stop;
        HRESULT hr = outputPin(0)->deliverBytes(pcm.data(), static_cast<size_t>(got) * out_.channels * 2,
                                                &start, &stop, nullptr, true);
        if (hr != S_OK) return hr;
    }
}

HRESULT MpegAudioDecoder::receiveSample(int, IMediaSample* sample) {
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
    if (pts != AV_NOPTS_VALUE && sample->IsDiscontinuity() == S_OK) haveTime_ = false;
    while (n > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        int used = av_parser_parse2(parser_, ctx_.get(), &out, &outSize, data, n, pts, AV_NOPTS_VALUE, 0);
        if (used < 0) break;
        data += used;
        n -= used;
        pts = AV_NOPTS_VALUE;
        if (outSize > 0) {
            HRESULT hr = decodePacket(out, outSize, parser_->pts);
            if (hr != S_OK) return hr;
        }
        if (used == 0 && outSize == 0) break;
    }
    return S_OK;
}

HRESULT MpegAudioDecoder::inputEnded(int) {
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

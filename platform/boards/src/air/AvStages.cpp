// Video and audio encoders and the muxer of the boards' encoder and multiplex.
#include "AvStages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kivo::boards {

using codecs::avError;

namespace {

// The stages' sinks say yes or no; a no stops the drain.
codecs::CodecSession::PacketSink asResult(const PacketSink& sink) {
    // The returned sink keeps a reference to the caller's sink, so it is only good for the length
    // of the call it is passed to. S_FALSE is itself a success code, which is why the callers
    // compare with S_OK instead of using SUCCEEDED.
    return [&sink](AVPacket* packet) { return sink(packet) ? S_OK : S_FALSE; };
}

}  // namespace

// ---- video ----

VideoStage::~VideoStage() {
    sws_freeContext(sws_);
}

// Fills the codec context inside the session's callback, then prepares the one frame that encode
// reuses for each picture. On failure it returns false with a message in error.
bool VideoStage::open(const VideoStageSettings& s, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder(s.codec);
    if (!codec) {
        *error = "no MPEG video encoder";
        return false;
    }
    HRESULT hr = session_.open(codec, [&](AVCodecContext* ctx) {
        ctx->width = s.width;
        ctx->height = s.height;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->framerate = s.rate;
        // One tick is one picture, 1001/30000 s at the default rate, so a pts is simply a picture
        // number.
        ctx->time_base = av_inv_q(s.rate);
        ctx->bit_rate = s.bitRate;
        ctx->gop_size = std::max(s.gopN, 1);
        // gopM is the distance between reference pictures, so 3 gives two B pictures and 1 gives
        // none; anything above 5 is held at 4.
        ctx->max_b_frames = std::clamp(s.gopM - 1, 0, 4);
        // The decoder's buffer of the profile, no more than the rate fills in 0.7 s (a constant rate
        // must fill it within the longest delay a picture header can say).
        int64_t buffer = s.codec == AV_CODEC_ID_MPEG1VIDEO ? 40 * 1024 * 8 : 224 * 1024 * 8;
        // A peak above the mean rate gives a variable rate with only a ceiling. Otherwise floor
        // and ceiling are the same and the rate is constant.
        if (s.peakBitRate > s.bitRate) {
            ctx->rc_max_rate = s.peakBitRate;
        } else {
            ctx->rc_max_rate = ctx->rc_min_rate = s.bitRate;
            // The mask rounds down to a multiple of 16384 bits, the unit in which MPEG headers
            // state the buffer size. At 1000000 bit/s the 700000 bits become 688128; at 6000000
            // the profile's 1835008 is the smaller and stays. The product is taken in 64 bits so
            // that high rates don't overflow.
            buffer = std::min<int64_t>(buffer, static_cast<int64_t>(s.bitRate) * 7 / 10) & ~int64_t{16383};
        }
        ctx->rc_buffer_size = static_cast<int>(buffer);
        ctx->rc_initial_buffer_occupancy = static_cast<int>(buffer * 3 / 4);
        if (s.closedGop) ctx->flags |= AV_CODEC_FLAG_CLOSED_GOP;
        // The pixel shape that makes the picture 4:3 on screen: 720x480 gives 8/9. Starting with
        // doubles keeps the division from being cut to an integer.
        ctx->sample_aspect_ratio = av_d2q(4.0 / 3.0 * s.height / s.width, 255);
        ctx->thread_count = std::max(s.threads, 1);
        // Slice threads split one picture among them and add no delay, while frame threads would
        // hold pictures back.
        if (ctx->thread_count > 1) ctx->thread_type = FF_THREAD_SLICE;
        // A fixed group structure, as a hardware encoder keeps: no extra I pictures at scene changes.
        av_opt_set_int(ctx->priv_data, "sc_threshold", 1000000000, 0);
    });
    if (FAILED(hr)) {
        *error = "cannot open the video encoder at " + std::to_string(s.width) + "x" +
                 std::to_string(s.height) + ", " + std::to_string(s.bitRate) +
                 " bit/s: " + avError(session_.error());
        return false;
    }
    frame_.reset(av_frame_alloc());
    if (!frame_) {
        *error = "out of memory";
        return false;
    }
    // Size and format must be set before av_frame_get_buffer, which works out the planes from
    // them.
    frame_->width = s.width;
    frame_->height = s.height;
    frame_->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame_.get(), 32) < 0) {
        *error = "out of memory";
        return false;
    }
    // The scaler writes straight into these planes, so they need their full size beforehand. Until
    // the first encode, scaled() returns a black picture.
    scaled_.allocate(s.width, s.height);
    return true;
}

bool VideoStage::encode(const Picture& picture, int64_t pts, const PacketSink& sink) {
    // The encoder may still hold the previous picture's buffers, for instance while it reorders B
    // pictures. Making the frame writable gives it fresh ones in that case, so the copy below
    // can't alter a picture in use.
    if (!session_.isOpen() || av_frame_make_writable(frame_.get()) < 0) return false;
    const Picture* src = &picture;
    if (picture.width != session_->width || picture.height != session_->height) {
        // The scaler is kept as long as the source size stays the same, since building one for
        // each picture would be costly.
        if (!sws_ || swsW_ != picture.width || swsH_ != picture.height) {
            sws_freeContext(sws_);
            sws_ =
                sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, session_->width,
                               session_->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            swsW_ = picture.width, swsH_ = picture.height;
        }
        if (!sws_) return false;
        const uint8_t* in[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
        // The planes of a Picture are packed, and chroma widths round up: 721 luma columns have
        // 361 chroma columns.
        int inStride[3] = {picture.width, (picture.width + 1) / 2, (picture.width + 1) / 2};
        uint8_t* out[3] = {scaled_.y.data(), scaled_.u.data(), scaled_.v.data()};
        int outStride[3] = {scaled_.width, (scaled_.width + 1) / 2, (scaled_.width + 1) / 2};
        sws_scale(sws_, in, inStride, 0, picture.height, out, outStride);
        src = &scaled_;
    } else {
        // Nothing to scale, but scaled() must still return this picture, so it is copied.
        scaled_ = picture;
    }
    int cw = (src->width + 1) / 2, ch = (src->height + 1) / 2;
    // Copied row by row because the frame's rows may be padded for alignment, while those of the
    // Picture are not.
    for (int row = 0; row < src->height; ++row)
        std::memcpy(frame_->data[0] + row * frame_->linesize[0],
                    &src->y[static_cast<size_t>(row) * src->width], src->width);
    for (int row = 0; row < ch; ++row) {
        std::memcpy(frame_->data[1] + row * frame_->linesize[1], &src->u[static_cast<size_t>(row) * cw], cw);
        std::memcpy(frame_->data[2] + row * frame_->linesize[2], &src->v[static_cast<size_t>(row) * cw], cw);
    }
    // With groups of 15, pictures 0, 15 and 30 are forced to I; for the others the encoder picks
    // the type.
    frame_->pts = pts;
    // Groups start where the pattern says, whatever the encoder's own scene decisions.
    frame_->pict_type = pts % session_->gop_size == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    return session_.encode(frame_.get(), asResult(sink)) == S_OK;
}

// A null frame makes the encoder hand out the packets it still holds. A stage that was not opened
// has none, which counts as success.
bool VideoStage::flush(const PacketSink& sink) {
    return !session_.isOpen() || session_.encode(nullptr, asResult(sink)) == S_OK;
}

// ---- audio ----

bool AudioStage::open(AVCodecID id, int sampleRate, int channels, int bitRate, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) {
        *error = std::string("no ") + avcodec_get_name(id) + " encoder";
        return false;
    }
    HRESULT hr = session_.open(codec, [&](AVCodecContext* ctx) {
        ctx->sample_rate = sampleRate;
        ctx->bit_rate = bitRate;
        // The AC-3 encoder takes planar floats, the others are given interleaved 16-bit samples.
        // encode handles just these two layouts.
        ctx->sample_fmt = id == AV_CODEC_ID_AC3 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&ctx->ch_layout, channels);
        // One tick is one sample, which is how encodeFrame counts.
        ctx->time_base = {1, sampleRate};
    });
    if (FAILED(hr)) {
        *error = std::string("cannot open the ") + avcodec_get_name(id) + " encoder at " +
                 std::to_string(sampleRate) + " Hz, " + std::to_string(bitRate) +
                 " bit/s: " + avError(session_.error());
        return false;
    }
    AVCodecContext* ctx = session_.context();
    frame_.reset(av_frame_alloc());
    if (!frame_) {
        *error = "out of memory";
        return false;
    }
    // The encoder sets frame_size while it opens, for example 1152 samples for MPEG layer II and
    // 1536 for AC-3, so the frame can't be sized earlier.
    frame_->nb_samples = ctx->frame_size;
    frame_->format = ctx->sample_fmt;
    frame_->sample_rate = sampleRate;
    av_channel_layout_copy(&frame_->ch_layout, &ctx->ch_layout);
    if (av_frame_get_buffer(frame_.get(), 0) < 0) {
        *error = "out of memory";
        return false;
    }
    return true;
}

bool AudioStage::encode(const int16_t* pcm, int frames, const PacketSink& sink) {
    if (!session_.isOpen()) return false;
    int channels = session_->ch_layout.nb_channels;
    // frames counts samples per channel. With stereo and a frame size of 1152 a block is 2304
    // values: a first call of 1000 frames encodes nothing, a second encodes one block and leaves
    // 1696 values pending.
    pending_.insert(pending_.end(), pcm, pcm + static_cast<size_t>(frames) * channels);
    size_t block = static_cast<size_t>(session_->frame_size) * channels;
    size_t used = 0;
    bool ok = true;
    while (ok && pending_.size() - used >= block) {
        if (av_frame_make_writable(frame_.get()) < 0) return false;
        const int16_t* in = pending_.data() + used;
        if (session_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<float*>(frame_->data[c]);
                // Splits the channels into their planes and maps -32768 to -1.0 and 32767 to just
                // below 1.0.
                for (int i = 0; i < session_->frame_size; ++i) out[i] = in[i * channels + c] / 32768.0f;
            }
        } else {
            std::memcpy(frame_->data[0], in, block * sizeof(int16_t));
        }
        // Counted before encoding, so a block the encoder or sink refuses is dropped too and not
        // sent again.
        used += block;
        ok = encodeFrame(sink);
    }
    // One erase after the loop moves the remainder once, not once per block.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(used));
    return ok;
}

bool AudioStage::encodeFrame(const PacketSink& sink) {
    // Timestamps run on from call to call, 0, 1152, 2304 for a frame size of 1152, whatever the
    // size of the caller's pieces.
    frame_->pts = nextPts_;
    nextPts_ += session_->frame_size;
    return session_.encode(frame_.get(), asResult(sink)) == S_OK;
}

bool AudioStage::flush(const PacketSink& sink) {
    return !session_.isOpen() || session_.encode(nullptr, asResult(sink)) == S_OK;
}

// ---- muxer ----

namespace {
constexpr int kIoBuffer = 188 * 64;  // whole transport packets per write
}

// Chooses between the two multiplexers. From here on, the other methods take packer_ being set as
// the sign of a program stream, so it is cleared first in case an earlier create left one.
bool MuxStage::create(const char* format, ByteSink sink, std::string* error) {
    packer_.reset();
    if (std::string_view(format) == "mpeg" || std::string_view(format) == "dvd") {
        packer_ = std::make_unique<ProgramStreamPacker>(std::string_view(format) == "dvd", std::move(sink));
        return true;
    }
    HRESULT hr =
        container_.create(format, kIoBuffer, [sink = std::move(sink)](const uint8_t* data, int size) {
            // The sink can't report an error, so the library is told that all bytes were taken.
            // With an empty sink they are discarded.
            if (sink) sink(data, static_cast<size_t>(size));
            return size;
        });
    if (hr == E_OUTOFMEMORY) *error = "out of memory";
    if (FAILED(hr) && hr != E_OUTOFMEMORY) *error = std::string("no ") + format + " muxer";
    return SUCCEEDED(hr);
}

bool MuxStage::addStream(const AVCodecContext* encoder, int id) {
    return packer_ ? packer_->addStream(encoder) : container_.addStream(encoder, id) != nullptr;
}

bool MuxStage::writeHeader(AVDictionary** options, std::string* error) {
    if (packer_) {
        // The rate is read without removing it from the dictionary. No options, no entry or text
        // that isn't a number all give 0.
        const AVDictionaryEntry* rate = options ? av_dict_get(*options, "muxrate", nullptr, 0) : nullptr;
        bool ok = packer_->start(rate ? std::strtoll(rate->value, nullptr, 10) : 0);
        if (!ok) *error = "cannot start the stream: no streams";
        return ok;
    }
    int rc = container_.writeHeader(options);
    if (rc < 0) *error = "cannot start the stream: " + avError(rc);
    // The library may return a positive value on success, so only negative ones are errors.
    return rc >= 0;
}

bool MuxStage::write(int index, AVPacket* packet, AVRational encoderTimeBase) {
    // The packer takes the packet without a time base; only the library's muxer needs it to
    // convert timestamps.
    if (packer_) return packer_->write(index, packet);
    return container_.write(index, packet, encoderTimeBase) >= 0;
}

bool MuxStage::finish() {
    if (packer_) {
        packer_->finish();
        return true;
    }
    return container_.finish() >= 0;
}

}  // namespace kivo::boards

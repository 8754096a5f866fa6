// The boards' hardware encoder: what the board receives, rendered, encoded and multiplexed.
#include "boards/air/HardwareEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "AvStages.h"
#include "SteppedStream.h"
#include "PictureTools.h"
#include "win/debug.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace kivo::boards {

namespace {

// Turns what a source reports as received into picture and sound, one picture period per step, and
// passes them raw to callbacks, encoded, or multiplexed into a byte stream. open() checks the
// settings and builds the stages, step() fills them for picture n, and finish() flushes them
// before close() drops them. start() runs the steps at the picture rate, while encodeFrames() runs
// a given number. Picture and sound times both derive from the picture number, so they cannot
// drift apart.
constexpr int64_t kUnits = 10000000;  // 100 ns units per second

// Returns an empty string for usable settings, else the reason for refusal. It runs before
// anything is built, so later code can divide by fpsNum.
std::string checkSettings(const EncoderSettings& s) {
    // Width and height must be even because the 4:2:0 chroma planes have half the size each way.
    if (s.width < 16 || s.height < 16 || s.width > 1920 || s.height > 1152 || s.width % 2 || s.height % 2)
        return "picture size " + std::to_string(s.width) + "x" + std::to_string(s.height) +
               " cannot be encoded";
    if (s.fpsNum <= 0 || s.fpsDen <= 0) return "frame rate must be above 0";
    if (s.bitRate < 64000 || s.bitRate > 80000000)
        return "video bit rate " + std::to_string(s.bitRate) + " is out of range";
    // M may not exceed N, so N 12 with M 3 passes and N 2 with M 3 is refused.
    if (s.gopN < 1 || s.gopN > 120 || s.gopM < 1 || s.gopM > s.gopN)
        return "GOP N " + std::to_string(s.gopN) + " M " + std::to_string(s.gopM) + " cannot be encoded";
    if (s.audioChannels < 1 || s.audioChannels > 2) return "audio must have 1 or 2 channels";
    if (s.mpegVersion != 1 && s.mpegVersion != 2) return "MPEG version must be 1 or 2";
    return {};
}

// hardware_concurrency() may return 0, which counts as one core. A 352x288 picture (101376 pixels)
// gets up to four threads, a 176x144 one (25344) a single thread.
int threadsFor(const EncoderSettings& s) {
    // Slices spread a standard-definition picture over a few cores, as ffmpeg's own default does.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return s.width * s.height >= 320 * 240 ? static_cast<int>(std::min(cores, 4u)) : 1;
}

}  // namespace

EncoderSettings EncoderSettings::forStandard(const VideoStandard& standard) {
    EncoderSettings s;
    s.width = standard.width;
    s.height = standard.height;
    s.fpsNum = standard.fpsNum;
    s.fpsDen = standard.fpsDen;
    // Both lengths come to about half a second: 12 pictures last 0.48 s at 25 per second, 15 last
    // 0.5 s at 30000/1001.
    s.gopN = standard.lines625 ? 12 : 15;
    return s;
}

struct HardwareEncoder::Impl : SteppedStream {
    Impl() : SteppedStream("kivoEncoder") {}

    EncoderSettings s;
    ReceptionSource source;
    EncoderOutputs out;
    bool encoding = false;
    std::unique_ptr<MuxStage> mux;
    std::unique_ptr<VideoStage> video;
    std::unique_ptr<AudioStage> audio;
    // These must match the order of the addStream() calls in open(): video first, then audio.
    int videoIndex = 0, audioIndex = 1;
    Picture picture;
    std::vector<int16_t> pcm;
    // Lives as long as the Impl because its filters carry their state from one step's samples to
    // the next.
    SoundShaper shaper;

    // First sample of picture n, rounded down from the start of the stream. At 48000 Hz and
    // 30000/1001 pictures per second, n = 1, 2, 3, 4, 5 give 1601, 3203, 4804, 6406, 8008, so the
    // fractions never add up to an error.
    int64_t sampleAt(uint64_t n) const { return static_cast<int64_t>(n) * s.audioRate * s.fpsDen / s.fpsNum; }
    int64_t timeOf(uint64_t n) const { return static_cast<int64_t>(n) * kUnits * s.fpsDen / s.fpsNum; }

    bool open(const EncoderSettings& settings, ReceptionSource src, EncoderOutputs outputs) {
        close();
        setError({});
        resetFrames();
        if (std::string bad = checkSettings(settings); !bad.empty()) {
            setError(bad);
            return false;
        }
        s = settings;
        source = std::move(src);
        out = std::move(outputs);
        picture.allocate(s.width, s.height);
        // The frame and audio callbacks take raw data, so with only those set no encoder is opened
        // and step() just renders.
        encoding = out.stream || out.video;
        if (!encoding) return true;
        std::string why;
        VideoStageSettings vs;
        vs.codec = s.mpegVersion == 1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO;
        vs.width = s.width, vs.height = s.height;
        vs.rate = {s.fpsNum, s.fpsDen};
        vs.bitRate = s.bitRate, vs.peakBitRate = s.peakBitRate;
        vs.gopN = s.gopN, vs.gopM = s.gopM, vs.closedGop = s.closedGop;
        vs.threads = threadsFor(s);
        video = std::make_unique<VideoStage>();
        audio = std::make_unique<AudioStage>();
        // The audio stage is opened only if the video stage was, so the reason reported is that of
        // the first failure.
        if (!video->open(vs, &why) ||
            !audio->open(AV_CODEC_ID_MP2, s.audioRate, s.audioChannels, s.audioBitRate, &why)) {
            close();
            setError(why);
            return false;
        }
        if (out.stream) {
            const char* format = s.container == EncoderContainer::Transport ? "mpegts"
                                 : s.mpegVersion == 1                       ? "mpeg"
                                                                            : "dvd";
            mux = std::make_unique<MuxStage>();
            bool ok = mux->create(format, out.stream, &why);
            // Once a call fails, ok keeps the later ones from running, and the single check below
            // cleans up for all of them.
            ok = ok &&
                 mux->addStream(video->context(), s.container == EncoderContainer::Transport ? 0x100 : 0);
            ok = ok &&
                 mux->addStream(audio->context(), s.container == EncoderContainer::Transport ? 0x101 : 0);
            AVDictionary* options = nullptr;
            if (s.container == EncoderContainer::ProgramStream && s.mpegVersion == 2)
                av_dict_set(&options, "muxrate", "10080000", 0);
            ok = ok && mux->writeHeader(&options, &why);
            // Releases the entries the header did not take, whether or not it was written.
            av_dict_free(&options);
            if (!ok) {
                close();
                setError(why);
                return false;
            }
        }
        return true;
    }

    // The callback gets the bare packet with its time in 100 ns units: pts 3 in a time base of
    // 1/25 becomes 1200000. The result is false only when the multiplexer refuses the packet.
    bool videoPacket(AVPacket* p) {
        if (out.video) {
            int64_t pts = av_rescale_q(p->pts, video->context()->time_base, {1, static_cast<int>(kUnits)});
            out.video(p->data, static_cast<size_t>(p->size), pts, p->flags & AV_PKT_FLAG_KEY);
        }
        return !mux || mux->write(videoIndex, p, video->context()->time_base);
    }
    bool audioPacket(AVPacket* p) { return !mux || mux->write(audioIndex, p, audio->context()->time_base); }

    bool step(uint64_t n) override {
        // Asked anew for each picture, so a change of reception shows from the next step on.
        // Without a programme, or with one that has no standard, the picture is black.
        Reception r = source ? source() : Reception{};
        if (r.programme && r.programme->standard)
            ChannelRenderer::renderPicture(*r.programme, static_cast<uint32_t>(n), s.width, s.height,
                                           picture);
        else
            picture.fillBlack();
        if (out.frame) out.frame(picture, timeOf(n));
        // The count is a difference of two rounded positions, so it varies between pictures, such
        // as 1601 then 1602, and each block begins where the last one ended.
        int64_t a0 = sampleAt(n), a1 = sampleAt(n + 1);
        int count = static_cast<int>(a1 - a0);
        pcm.resize(static_cast<size_t>(count) * s.audioChannels);
        ChannelRenderer::renderAudio(r.programme ? &*r.programme : nullptr, r.tvAudioMode, a0, s.audioRate,
                                     s.audioChannels, pcm.data(), count);
        shaper.apply(r.sound, s.audioRate, s.audioChannels, pcm.data(), count);
        if (out.audio) out.audio(pcm.data(), count, timeOf(n));
        if (encoding) {
            // Must come before encoding, because encode() can hand packets to the multiplexer
            // while it runs.
            if (mux) mux->setTime(timeOf(n));
            if (!video->encode(picture, static_cast<int64_t>(n),
                               [this](AVPacket* p) { return videoPacket(p); }) ||
                !audio->encode(pcm.data(), count, [this](AVPacket* p) { return audioPacket(p); })) {
                setError("encoding failed at picture " + std::to_string(n));
                return false;
            }
        }
        return true;
    }

    // The encoders may still hold pictures and sound, so both are flushed through the packet
    // handlers before the multiplexer ends its stream.
    void finish() override {
        if (encoding && video) {
            video->flush([this](AVPacket* p) { return videoPacket(p); });
            audio->flush([this](AVPacket* p) { return audioPacket(p); });
            if (mux) mux->finish();
        }
        close();
    }

    // Drops the stages without flushing them. It may be called repeatedly, or on a stream that was
    // only partly opened.
    void close() {
        mux.reset();
        video.reset();
        audio.reset();
        encoding = false;
    }
};

HardwareEncoder::HardwareEncoder() : impl_(std::make_unique<Impl>()) {}

HardwareEncoder::~HardwareEncoder() {
    // The stream must end before impl_ goes, since its steps use the members of Impl.
    stop();
}

bool HardwareEncoder::start(const EncoderSettings& settings, ReceptionSource source, EncoderOutputs outputs) {
    // A running stream has to end first, as open() replaces the state its steps use.
    stop();
    if (!impl_->open(settings, std::move(source), std::move(outputs))) return false;
    // The arguments give the period, not the rate: 1001/30000 of a second for 30000/1001 pictures
    // per second.
    if (!impl_->startPaced(settings.fpsDen, settings.fpsNum)) {
        impl_->close();
        impl_->setError("cannot start the encoder's thread");
        return false;
    }
    return true;
}

void HardwareEncoder::stop() {
    impl_->stopStream();
}

bool HardwareEncoder::running() const {
    return impl_->running();
}

uint64_t HardwareEncoder::frames() const {
    return impl_->frames();
}

bool HardwareEncoder::encodeFrames(const EncoderSettings& settings, ReceptionSource source,
                                   EncoderOutputs outputs, int frames) {
    stop();
    if (!impl_->open(settings, std::move(source), std::move(outputs))) return false;
    return impl_->runSteps(frames);
}

std::string HardwareEncoder::error() const {
    return impl_->error();
}

// An analog channel wins if its offset is within the lock range; otherwise an FM station at that
// frequency is tried. If neither is found the programme stays empty.
Reception receptionAt(const Air& air, uint32_t hz, int tvAudioMode) {
    Reception r;
    r.tvAudioMode = tvAudioMode;
    if (auto analog = air.analogAt(hz); analog && std::abs(analog->offsetHz) <= Air::kAnalogLockHz)
        r.programme = analog->channel->programme;
    else if (const FmStation* fm = air.fmAt(hz))
        r.programme = fm->programme;
    return r;
}

bool writeEncodedFile(const EncoderSettings& settings, const Reception& reception, double seconds,
                      const std::string& path, std::string* error) {
    return writeStreamFile(path, error, [&](const ByteSink& sink, std::string* why) {
        EncoderOutputs outputs;
        outputs.stream = sink;
        HardwareEncoder encoder;
        // Rounds to the nearest picture: 10 s at 30000/1001 is 299.7, so 300 pictures. The max()
        // only avoids dividing by zero here, as open() still refuses such a rate.
        int frames = static_cast<int>(seconds * settings.fpsNum / std::max(settings.fpsDen, 1) + 0.5);
        bool ok = encoder.encodeFrames(
            settings, [reception] { return reception; }, outputs, frames);
        *why = encoder.error();
        return ok;
    });
}

bool convertPictureToRaw(const Picture& picture, const GUID& subtype, int width, int height, uint8_t* dest,
                         long destSize) {
    codecs::RawVideo layout;
    CMediaType type = codecs::makeRawVideoType(subtype, width, height, 333667);
    if (!codecs::readRawVideo(type, &layout)) return false;
    // This frame borrows the picture's planes and owns nothing, so it needs no release. The
    // const_casts are there because AVFrame has only writable pointers.
    AVFrame src{};
    src.width = picture.width;
    src.height = picture.height;
    src.format = AV_PIX_FMT_YUV420P;
    src.data[0] = const_cast<uint8_t*>(picture.y.data());
    src.data[1] = const_cast<uint8_t*>(picture.u.data());
    src.data[2] = const_cast<uint8_t*>(picture.v.data());
    src.linesize[0] = picture.width;
    src.linesize[1] = src.linesize[2] = (picture.width + 1) / 2;
    SwsContext* sws = nullptr;
    bool ok = codecs::convertPicture(&sws, &src, layout, dest, static_cast<LONG>(destSize));
    sws_freeContext(sws);
    return ok;
}

}  // namespace kivo::boards

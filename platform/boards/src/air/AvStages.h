// The codec library's pieces the boards' encoder and multiplex share: a video encoder fed with
// rendered pictures, an audio encoder fed with PCM, and a muxer that writes to a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CodecSession.h"
#include "OutputContainer.h"
#include "ProgramStreamPacker.h"
#include "boards/air/ChannelRenderer.h"

struct SwsContext;

namespace kivo::boards {

struct VideoStageSettings {
    AVCodecID codec = AV_CODEC_ID_MPEG2VIDEO;
    int width = 720, height = 480;
    AVRational rate{30000, 1001};
    int bitRate = 6000000;
    int peakBitRate = 0;
    int gopN = 15, gopM = 3;
    bool closedGop = false;
    int threads = 1;
};

using PacketSink = std::function<bool(AVPacket* packet)>;

class VideoStage {
  public:
    ~VideoStage();
    bool open(const VideoStageSettings& s, std::string* error);
    // Encodes picture number pts (scaled to the set size first when it differs).
    bool encode(const Picture& picture, int64_t pts, const PacketSink& sink);
    bool flush(const PacketSink& sink);
    AVCodecContext* context() const { return session_.context(); }
    // The picture at the set size last encoded.
    const Picture& scaled() const { return scaled_; }

  private:
    codecs::CodecSession session_;
    codecs::FramePtr frame_;
    SwsContext* sws_ = nullptr;
    int swsW_ = 0, swsH_ = 0;
    Picture scaled_;
};

class AudioStage {
  public:
    bool open(AVCodecID codec, int sampleRate, int channels, int bitRate, std::string* error);
    // Takes interleaved 16-bit PCM; whole codec frames are encoded as they fill.
    bool encode(const int16_t* pcm, int frames, const PacketSink& sink);
    bool flush(const PacketSink& sink);
    AVCodecContext* context() const { return session_.context(); }

  private:
    bool encodeFrame(const PacketSink& sink);

    codecs::CodecSession session_;
    codecs::FramePtr frame_;
    std::vector<int16_t> pending_;
    int64_t nextPts_ = 0;
};

// A multiplexer writing to a byte callback: the boards' own packer for the program streams ("mpeg",
// "dvd"), which sends each packet's packs as it is encoded, else a muxer of the codec library.
class MuxStage {
  public:
    using ByteSink = std::function<void(const uint8_t* data, size_t size)>;
    bool create(const char* format, ByteSink sink, std::string* error);
    // The codec library's muxer; none for a program stream.
    AVFormatContext* context() const { return packer_ ? nullptr : container_.context(); }
    // A stream with the encoder's parameters; id: the stream's PID or stream id (0: the muxer's).
    bool addStream(const AVCodecContext* encoder, int id);
    // options: the codec library's muxer options; a program stream takes "muxrate" (bit/s).
    bool writeHeader(AVDictionary** options, std::string* error);
    // The stream's time (100 ns units) at which the next packets are encoded: a program stream's
    // system clock.
    void setTime(int64_t time) {
        if (packer_) packer_->setTime(time);
    }
    // Writes an encoder's packet of stream `index` (time base of the encoder).
    bool write(int index, AVPacket* packet, AVRational encoderTimeBase);
    bool finish();

  private:
    codecs::OutputContainer container_;
    std::unique_ptr<ProgramStreamPacker> packer_;
};

}  // namespace kivo::boards

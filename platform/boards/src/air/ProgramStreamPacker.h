// The boards' program-stream multiplexer: each encoded picture goes out at once as whole packs of
// 2048 bytes, as a hardware encoder's multiplexer sends them, each sound frame with the picture of
// its time; MPEG-2 (with the navigation packs of a video object unit at its I pictures) or an
// MPEG-1 system stream.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace kivo::boards {

class ProgramStreamPacker {
  public:
    using ByteSink = std::function<void(const uint8_t* data, size_t size)>;
    static constexpr int kPackSize = 2048;
    static constexpr int64_t kClock = 27000000;  // system clock ticks per second

    // mpeg2: MPEG-2 program stream with navigation packs, else an MPEG-1 system stream.
    ProgramStreamPacker(bool mpeg2, ByteSink sink) : mpeg2_(mpeg2), sink_(std::move(sink)) {}

    // A stream of an opened encoder (video 0xE0, audio 0xC0 up); false for another kind.
    bool addStream(const AVCodecContext* encoder);
    // Fixes the mux rate (bits per second; 0: what the streams need) and with it the lead of the
    // time stamps over the system clock.
    bool start(int64_t muxRate);
    // The stream's time, in 100 ns units, at which the next packets are encoded.
    void setTime(int64_t time) { now_ = time * 27 / 10; }
    // Writes the packs of one packet of stream `index` (times in the encoder's time base).
    bool write(int index, const AVPacket* packet);
    // Sends the sound still waiting for its picture.
    void finish();

    int64_t muxRate() const { return muxRate_; }
    // How far the time stamps run ahead of the system clock, in 90 kHz units.
    int64_t lead() const { return lead_; }

  private:
    struct Stream {
        bool video = false;
        uint8_t id = 0;
        int bufferBytes = 0;  // P-STD buffer
        AVRational timeBase{1, 1};
        int64_t frameRate = 0;  // packets per second, at most
        int64_t period = 0;     // of a picture, 90 kHz
        int64_t bitRate = 0;
        int64_t delay = 0;  // how long its DTS lags the time of its encoding, 90 kHz
        int64_t bufferBits = 0;
        bool first = true;
    };
    struct Held {
        int index;
        std::vector<uint8_t> data;
        int64_t pts, dts;
        bool key;
    };

    void pack(int index, const uint8_t* data, size_t size, int64_t pts, int64_t dts, bool key);
    void packHeader(int64_t scr);
    void systemHeader();
    void navigationPack(int64_t scr);
    void padding(int bytes);
    int64_t nextScr();

    bool mpeg2_;
    ByteSink sink_;
    std::vector<Stream> streams_;
    int64_t muxRate_ = 0;
    int64_t packTime_ = 0;  // system clock ticks one pack takes at the mux rate
    int64_t lead_ = 0;
    int64_t now_ = 0;
    int64_t free_ = 0;  // the system clock at which the last pack has been sent
    int64_t packs_ = 0;
    int64_t systemHeaderEvery_ = 0;
    int64_t unitStart_ = INT64_MIN;   // PTS of the current video object unit
    int64_t pictureDts_ = INT64_MIN;  // of the last picture sent
    std::vector<Held> held_;
    std::vector<uint8_t> out_;
};

}  // namespace kivo::boards

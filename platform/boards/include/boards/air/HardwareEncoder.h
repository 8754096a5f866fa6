// A board's hardware encoder: MPEG-2 video and MPEG audio of what the board receives, multiplexed
// as a program or transport stream, paced by the platform clock; also the raw frames and PCM of
// the boards' raw pins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "boards/air/Air.h"
#include "boards/air/ChannelRenderer.h"
#include "boards/air/SoundShaper.h"
#include "win/types.h"

namespace kivo::boards {

enum class EncoderContainer { ProgramStream, Transport };

// The driver's settings, taken at stream start.
struct EncoderSettings {
    EncoderContainer container = EncoderContainer::ProgramStream;
    int mpegVersion = 2;  // 1: MPEG-1 video in an MPEG-1 system stream
    int width = 720, height = 480;
    int fpsNum = 30000, fpsDen = 1001;
    int bitRate = 6000000;    // bits per second
    int peakBitRate = 0;      // above bitRate: variable rate up to it
    int gopN = 15, gopM = 3;  // pictures per group, distance between reference pictures
    bool closedGop = false;
    int audioRate = 48000;      // Hz
    int audioBitRate = 224000;  // bits per second
    int audioChannels = 2;

    // The usual settings for a standard: its size and rate, 6 Mbit/s, N 15/12, M 3.
    static EncoderSettings forStandard(const VideoStandard& standard);
};

// What the board receives at this moment: the programme (none: black and silence) and the TV
// audio mode (AMTVAUDIO_MODE_*).
struct Reception {
    std::optional<Programme> programme;
    int tvAudioMode = 0x0002;  // AMTVAUDIO_MODE_STEREO
    SoundSettings sound;       // the board's audio processor (neutral on boards without one)
};
using ReceptionSource = std::function<Reception()>;

// What a board tuned to hz receives: the analog channel a decoder locks to, else the FM station
// in range (sound only: a black picture), else nothing.
Reception receptionAt(const Air& air, uint32_t hz, int tvAudioMode = 0x0002);

// Where the encoder's products go; each may be empty. Times are 100 ns units from stream start.
struct EncoderOutputs {
    std::function<void(const uint8_t* data, size_t size)> stream;  // the program or transport stream
    std::function<void(const uint8_t* data, size_t size, int64_t pts, bool key)> video;  // MPEG video ES
    std::function<void(const Picture& picture, int64_t start)> frame;          // raw picture at the set size
    std::function<void(const int16_t* pcm, int frames, int64_t start)> audio;  // raw PCM, interleaved
};

class HardwareEncoder {
  public:
    HardwareEncoder();
    ~HardwareEncoder();  // stops
    HardwareEncoder(const HardwareEncoder&) = delete;
    HardwareEncoder& operator=(const HardwareEncoder&) = delete;

    // Starts encoding on a thread of its own, one picture per frame period of the platform clock;
    // false (error() says why) when the settings cannot be encoded.
    bool start(const EncoderSettings& settings, ReceptionSource source, EncoderOutputs outputs);
    // Stops the thread and ends the stream (the multiplexer's end is written to `stream`).
    void stop();
    bool running() const;
    // Pictures encoded since start.
    uint64_t frames() const;

    // Encodes `frames` pictures at once on the calling thread, unpaced, then ends the stream.
    bool encodeFrames(const EncoderSettings& settings, ReceptionSource source, EncoderOutputs outputs,
                      int frames);

    std::string error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes `seconds` of a board's encoded stream of one reception to a file (unpaced).
bool writeEncodedFile(const EncoderSettings& settings, const Reception& reception, double seconds,
                      const std::string& path, std::string* error);

// Converts a picture into a raw layout of the boards' raw pins (MEDIASUBTYPE_YUY2, UYVY, YV12,
// IYUV, RGB24 ...) at width x height; false for a layout it cannot write or a short buffer.
bool convertPictureToRaw(const Picture& picture, const GUID& subtype, int width, int height, uint8_t* dest,
                         long destSize);

}  // namespace kivo::boards

// Media types of raw and MPEG video and audio, and their mapping to the codec library's formats.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <dshow.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kivo::codecs {

constexpr REFERENCE_TIME kUnits = 10000000;  // 100 ns units per second

// A raw picture layout read from a FORMAT_VideoInfo/VideoInfo2 type.
struct RawVideo {
    GUID subtype = GUID_NULL;
    AVPixelFormat pixfmt = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;         // always positive
    bool bottomUp = false;  // RGB with a positive biHeight
    int stride = 0;         // bytes of the first plane's row
    REFERENCE_TIME frameTime = 0;
    LONG imageSize = 0;
};

// The raw layout of a video type; false for a type that is not raw video we can read.
bool readRawVideo(const AM_MEDIA_TYPE& mt, RawVideo* out);
// A FORMAT_VideoInfo type for a raw picture.
CMediaType makeRawVideoType(const GUID& subtype, int width, int height, REFERENCE_TIME frameTime);
// Bytes of one picture of the layout.
LONG rawImageSize(const GUID& subtype, int width, int height);
// Points the frame's planes into a buffer of the layout (no copy); false when the buffer is short.
bool wrapRawPicture(const RawVideo& v, BYTE* data, LONG size, AVFrame* frame);

// PCM audio read from a FORMAT_WaveFormatEx type.
struct PcmAudio {
    int sampleRate = 0;
    int channels = 0;
    int bits = 0;
};
bool readPcmAudio(const AM_MEDIA_TYPE& mt, PcmAudio* out);
CMediaType makePcmType(int sampleRate, int channels, int bits);

// Compressed streams the codec filters exchange.
struct CodedVideo {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0;
    REFERENCE_TIME frameTime = 0;
    int bitRate = 0;
    std::vector<uint8_t> sequenceHeader;
};
bool readCodedVideo(const AM_MEDIA_TYPE& mt, CodedVideo* out);
CMediaType makeMpegVideoType(const CodedVideo& v);

struct CodedAudio {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sampleRate = 0, channels = 0, bitRate = 0;
    int layer = 2;  // MPEG audio's layer; 0 for AC-3
};
bool readCodedAudio(const AM_MEDIA_TYPE& mt, CodedAudio* out);
CMediaType makeMpegAudioType(const CodedAudio& a);
// A DOLBY_AC3 type with a wave header giving the rate and channels.
CMediaType makeAc3AudioType(const CodedAudio& a);
// The type of the coded stream: AC-3 or MPEG audio.
CMediaType makeCodedAudioType(const CodedAudio& a);

// Text of a codec library error.
std::string avError(int code);

struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvCodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using FramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, AvCodecFree>;

// Writes a line to the debug output, prefixed with the filter's name.
void codecTrace(const char* who, const std::string& text);

}  // namespace kivo::codecs

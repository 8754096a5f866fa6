// The audio decoder filter: MPEG layer I/II/III or AC-3 frames in, 16-bit mono or stereo PCM out.
#pragma once

#include "CodecFilter.h"
#include "MediaFormats.h"

struct AVCodecParserContext;
struct SwrContext;

namespace kivo::codecs {

class MpegAudioDecoder : public CodecFilter {
  public:
    MpegAudioDecoder();
    ~MpegAudioDecoder() override;

    HRESULT checkInputType(int input, const CMediaType* pmt) override;
    HRESULT checkOutputType(int output, const CMediaType* pmt) override;
    HRESULT getOutputType(int output, int position, CMediaType* pmt) override;
    void outputBuffers(int output, LONG* count, LONG* size) override;
    HRESULT receiveSample(int input, IMediaSample* sample) override;
    HRESULT inputEnded(int input) override;
    void resetStream() override;

  private:
    PcmAudio outputFormat();
    HRESULT openDecoder();
    HRESULT decodePacket(const uint8_t* data, int size, int64_t pts);

    CodecPtr ctx_;
    AVCodecParserContext* parser_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swrChannels_ = 0, swrRate_ = 0, swrFormat_ = -1;  // the input that swr_ was set up for
    FramePtr frame_;
    PacketPtr packet_;
    PcmAudio out_{};
    REFERENCE_TIME nextTime_ = 0;
    bool haveTime_ = false;
    bool failed_ = false;
};

}  // namespace kivo::codecs

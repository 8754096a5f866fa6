// The audio decoder filter: MPEG layer I/II/III or AC-3 frames in, 16-bit mono or stereo PCM out.
#pragma once

#include "FfmpegDecoder.h"
struct SwrContext;

namespace kivo::codecs {

class MpegAudioDecoder : public FfmpegDecoder {
  public:
    MpegAudioDecoder();
    ~MpegAudioDecoder() override;

    HRESULT checkInputType(int input, const CMediaType* pmt) override;
    HRESULT checkOutputType(int output, const CMediaType* pmt) override;
    HRESULT getOutputType(int output, int position, CMediaType* pmt) override;
    void outputBuffers(int output, LONG* count, LONG* size) override;
    void resetStream() override;

  protected:
    HRESULT chooseCodec(AVCodecID* codec) override;
    void opened() override;
    void sampleStarts(IMediaSample* sample) override;
    HRESULT deliverFrame(AVFrame* frame) override;

  private:
    PcmAudio outputFormat();

    SwrContext* swr_ = nullptr;
    int swrChannels_ = 0, swrRate_ = 0, swrFormat_ = -1;  // the input that swr_ was set up for
    PcmAudio out_{};
    REFERENCE_TIME nextTime_ = 0;
    bool haveTime_ = false;
};

}  // namespace kivo::codecs

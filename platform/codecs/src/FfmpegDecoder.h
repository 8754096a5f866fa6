// The decoding loop the audio and video decoders share: the parser cuts the coded samples into frames,
// the codec decodes them, and each decoded frame goes to the concrete filter.
#pragma once

#include "CodecFilter.h"
#include "CodecSession.h"

struct AVCodecParserContext;

namespace kivo::codecs {

class FfmpegDecoder : public CodecFilter {
  public:
    explicit FfmpegDecoder(const CLSID& clsid) : CodecFilter(clsid) {}
    ~FfmpegDecoder() override;

    HRESULT receiveSample(int input, IMediaSample* sample) override;
    HRESULT inputEnded(int input) override;
    // Drops the codec and parser; a filter with state of its own resets it and calls this.
    void resetStream() override;

  protected:
    // The codec of the connected input type; VFW_E_INVALIDMEDIATYPE when the type says none.
    virtual HRESULT chooseCodec(AVCodecID* codec) = 0;
    // Settings on the context before it opens.
    virtual void configure(AVCodecContext* ctx) { (void)ctx; }
    // After the codec and parser are open (codecContext() and parser_ are set).
    virtual void opened() {}
    // A sample that carries a time is about to be parsed.
    virtual void sampleStarts(IMediaSample* sample) { (void)sample; }
    // One decoded frame; unreferenced by the caller afterwards. Anything but S_OK ends the sample.
    virtual HRESULT deliverFrame(AVFrame* frame) = 0;
    // A damaged packet or frame was dropped.
    virtual void dropped() {}
    // A whole coded frame from the parser, about to be decoded (its time in pts). Anything but S_OK
    // ends the sample.
    virtual HRESULT frameParsed(const uint8_t* data, int size, int64_t pts) {
        (void)data, (void)size, (void)pts;
        return S_OK;
    }

    AVCodecContext* codecContext() const { return session_.context(); }

    AVCodecParserContext* parser_ = nullptr;

  private:
    HRESULT openDecoder();
    HRESULT decodePacket(const uint8_t* data, int size, int64_t pts);

    CodecSession session_;
    PacketPtr packet_;
};

}  // namespace kivo::codecs

// Raw-video filters: the resampler (scaler), the two deinterlacers and the colour-format converter.
#pragma once

#include <mutex>

#include "MediaFormats.h"
#include "codecs/CodecInterfaces.h"
#include "dshow/base/transform.h"

struct SwsContext;

namespace kivo::codecs {

// Common frame: raw video in, raw video out through the picture converter.
class RawVideoTransform : public dshow::TransformFilter {
  public:
    explicit RawVideoTransform(const CLSID& clsid);
    ~RawVideoTransform() override;
    HRESULT checkInputType(const CMediaType* in) override;
    HRESULT checkTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT getOutputType(int position, CMediaType* out) override;
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT transform(IMediaSample* in, IMediaSample* out) override;

  protected:
    // The output size for an input size, and the layouts offered in order.
    virtual void outputSize(int inWidth, int inHeight, int* width, int* height);
    virtual const GUID* outputSubtype(int position, const GUID& inputSubtype);
    // The part of the input picture used (crop) and the scaler's method.
    virtual void adjustSource(const RawVideo& layout, AVFrame* frame) {
        (void)layout;
        (void)frame;
    }
    virtual int scaleFlags();
    // Where in the output picture the input goes; false: the whole picture.
    virtual bool placePicture(int srcWidth, int srcHeight, const RawVideo& out, int* x, int* y, int* w,
                              int* h) {
        (void)srcWidth, (void)srcHeight, (void)out, (void)x, (void)y, (void)w, (void)h;
        return false;
    }
    // Work on the picture after conversion, in the output buffer.
    virtual void process(const RawVideo& layout, BYTE* picture) {
        (void)layout;
        (void)picture;
    }

  private:
    SwsContext* sws_ = nullptr;
};

class VideoResampler final : public RawVideoTransform, public ICLResample {
  public:
    VideoResampler();
    KIVO_DS_FORWARD_UNKNOWN(RawVideoTransform)
    STDMETHODIMP setOutputSize(int width, int height) override;
    STDMETHODIMP getOutputSize(int* width, int* height) override;
    STDMETHODIMP setCrop(int left, int top, int right, int bottom) override;
    STDMETHODIMP getCrop(int* left, int* top, int* right, int* bottom) override;
    STDMETHODIMP setKeepAspect(int on) override;
    STDMETHODIMP getKeepAspect(int* on) override;
    STDMETHODIMP setScaleQuality(int level) override;
    STDMETHODIMP getScaleQuality(int* level) override;
    STDMETHODIMP setOutputFrameRate(float fps) override;
    STDMETHODIMP getOutputFrameRate(float* fps) override;
    STDMETHODIMP applySettings() override;

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;
    void outputSize(int inWidth, int inHeight, int* width, int* height) override;
    const GUID* outputSubtype(int position, const GUID& inputSubtype) override;
    void adjustSource(const RawVideo& layout, AVFrame* frame) override;
    int scaleFlags() override;
    bool placePicture(int srcWidth, int srcHeight, const RawVideo& out, int* x, int* y, int* w,
                      int* h) override;
    HRESULT transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT onStop() override;

  private:
    std::mutex lock_;
    REFERENCE_TIME nextDue_ = -1;  // a lower output rate drops pictures that come before their turn
    int width_ = 0, height_ = 0;
    int crop_[4] = {0, 0, 0, 0};
    int keepAspect_ = 0, quality_ = 1;
    float fps_ = 0;
};

// Deinterlacers: kind 1 answers the bypass, enhancement and deinterlace controls; kind 2 its own control.
class Deinterlacer final : public RawVideoTransform,
                           public ICLVidFxBypassControl,
                           public ICLEagleVisionControl,
                           public ICLDeinterlaceControl,
                           public IDeinterlaceControl2 {
  public:
    explicit Deinterlacer(bool secondKind);
    KIVO_DS_FORWARD_UNKNOWN(RawVideoTransform)
    // ICLVidFxBypassControl
    STDMETHODIMP getBypass(int* on) override;
    STDMETHODIMP setBypass(int on) override;
    // ICLEagleVisionControl
    STDMETHODIMP getSharpen(int* level) override;
    STDMETHODIMP setSharpen(int level) override;
    // ICLDeinterlaceControl and IDeinterlaceControl2
    STDMETHODIMP getMode(int* mode) override;
    STDMETHODIMP setMode(int mode) override;
    STDMETHODIMP getFieldOrder(int* topFirst) override;
    STDMETHODIMP setFieldOrder(int topFirst) override;
    STDMETHODIMP setEnabled(int on) override;
    STDMETHODIMP getEnabled(int* on) override;

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;
    const GUID* outputSubtype(int position, const GUID& inputSubtype) override;
    void process(const RawVideo& layout, BYTE* picture) override;

  private:
    bool second_;
    std::mutex lock_;
    int bypass_ = 0, sharpen_ = 0, mode_, topFirst_ = 1, enabled_;
};

class ColorConverter final : public RawVideoTransform {
  public:
    ColorConverter();
};

}  // namespace kivo::codecs

// The system filters this layer provides by CLSID: tees, file writer, null renderer, sample grabber and the
// pass-through decompressor and audio wrapper.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dshow/base/filesink.h"
#include "dshow/base/renderer.h"
#include "dshow/base/transform.h"
#include "dshow/renderers.h"

namespace kivo::dshow {

// CLSID_NullRenderer: takes any type and drops the samples at their presentation time.
class NullRenderer final : public BaseRenderer {
  public:
    NullRenderer() : BaseRenderer(CLSID_NullRenderer, L"In") {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->IsValid() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT doRenderSample(IMediaSample*) override { return S_OK; }
};

class TeeFilter;

class TeeInputPin final : public BaseInputPin {
  public:
    explicit TeeInputPin(TeeFilter* f);
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT receive(IMediaSample* sample) override;
    HRESULT onEndOfStream() override;
    HRESULT onBeginFlush() override;
    HRESULT onEndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT breakConnect() override;

  private:
    TeeFilter* owner_;
};

class TeeOutputPin final : public BaseOutputPin, public PassThroughSeeking {
  public:
    TeeOutputPin(TeeFilter* f, std::wstring name, bool preview);
    KIVO_DS_FORWARD_UNKNOWN(BaseOutputPin)
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT checkConnect(IPin* pin) override;
    HRESULT completeConnect(IPin* pin) override;
    bool preview() const { return preview_; }

  protected:
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

  private:
    TeeFilter* owner_;
    bool preview_;
};

// CLSID_InfTee (outputs "Output1", "Output2" … with one always free) and CLSID_SmartTee ("Capture" and
// "Preview"; preview samples go without time stamps and only when a buffer is free).
class TeeFilter final : public BaseFilter {
  public:
    explicit TeeFilter(bool smart);
    int pinCount() override;
    BasePin* pin(int index) override;

    TeeInputPin* input() { return input_.get(); }
    void outputConnected();
    HRESULT deliverToOutputs(IMediaSample* sample);
    template <class F>
    HRESULT forEachConnected(F f);
    bool smart() const { return smart_; }

  private:
    bool smart_;
    std::unique_ptr<TeeInputPin> input_;
    std::vector<std::unique_ptr<TeeOutputPin>> outputs_;
};

// CLSID_AVIDec and CLSID_ACMWrapper: pass-through here (the streams they would convert are already in
// the type downstream asks for).
class PassThroughFilter final : public PassThroughTransform {
  public:
    explicit PassThroughFilter(const CLSID& clsid) : PassThroughTransform(clsid, L"XForm In", L"XForm Out") {}
};

// CLSID_SampleGrabber: passes samples through and shows each one to the callback, on the streaming thread.
class SampleGrabber final : public PassThroughTransform, public ISampleGrabber {
  public:
    SampleGrabber() : PassThroughTransform(CLSID_SampleGrabber, L"Input", L"Output") {}
    KIVO_DS_FORWARD_UNKNOWN(PassThroughTransform)

    STDMETHODIMP SetOneShot(BOOL OneShot) override;
    STDMETHODIMP SetMediaType(const AM_MEDIA_TYPE* pType) override;
    STDMETHODIMP GetConnectedMediaType(AM_MEDIA_TYPE* pType) override;
    STDMETHODIMP SetBufferSamples(BOOL BufferThem) override;
    STDMETHODIMP GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override;
    STDMETHODIMP GetCurrentSample(IMediaSample** ppSample) override;
    STDMETHODIMP SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) override;

    HRESULT checkInputType(const CMediaType* in) override;
    HRESULT transformInPlace(IMediaSample* sample) override;

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;

  private:
    std::mutex lock_;
    CMediaType accept_;
    bool oneShot_ = false;
    bool shotTaken_ = false;
    bool buffer_ = false;
    std::vector<BYTE> last_;
    com::ComPtr<ISampleGrabberCB> callback_;
    LONG which_ = 0;
};

// CLSID_FileWriter: writes what it receives to the file named by IFileSinkFilter; stream types are
// written at the byte offset their time stamps give. IFileSinkFilter2's mode says whether an existing
// file is replaced (AM_FILE_OVERWRITE) or written over in place.
class FileWriter final : public FileSinkFilter {
  public:
    FileWriter() : FileSinkFilter(CLSID_FileWriter, {L"in", true}) {}
};

}  // namespace kivo::dshow

namespace kivo::dshow {

// CLSID_OverlayMixer and CLSID_OverlayMixer2: video passes through to the renderer; the input pin answers
// the colour key through IOverlay and IMixerPinConfig (the key the renderer's window shows video in).
class OverlayMixer final : public PassThroughTransform, public IOverlay, public IMixerPinConfig {
  public:
    explicit OverlayMixer(const CLSID& clsid) : PassThroughTransform(clsid, L"Input0", L"Output") {}
    KIVO_DS_FORWARD_UNKNOWN(PassThroughTransform)

    HRESULT checkInputType(const CMediaType* in) override {
        return in->majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT queryPinInterface(BasePin* pin, REFIID riid, void** ppv) override;

    // IOverlay
    STDMETHODIMP GetPalette(DWORD* pdwColors, KIVO_PALETTEENTRY** ppPalette) override;
    STDMETHODIMP SetPalette(DWORD, KIVO_PALETTEENTRY*) override { return VFW_E_NO_PALETTE_AVAILABLE; }
    STDMETHODIMP GetDefaultColorKey(COLORKEY* pColorKey) override;
    STDMETHODIMP GetColorKey(COLORKEY* pColorKey) override;
    STDMETHODIMP SetColorKey(COLORKEY* pColorKey) override;
    STDMETHODIMP GetWindowHandle(HWND* pHwnd) override;
    STDMETHODIMP GetClipList(RECT*, RECT*, _RGNDATA**) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoPosition(RECT* pSourceRect, RECT* pDestinationRect) override;
    STDMETHODIMP Advise(IOverlayNotify*, DWORD) override { return S_OK; }
    STDMETHODIMP Unadvise() override { return S_OK; }
    // IMixerPinConfig
    STDMETHODIMP SetRelativePosition(DWORD l, DWORD t, DWORD r, DWORD b) override;
    STDMETHODIMP GetRelativePosition(DWORD* l, DWORD* t, DWORD* r, DWORD* b) override;
    STDMETHODIMP SetZOrder(DWORD z) override;
    STDMETHODIMP GetZOrder(DWORD* z) override;
    STDMETHODIMP GetColorKey(COLORKEY* pColorKey, DWORD* pColor) override;
    STDMETHODIMP SetBlendingParameter(DWORD v) override;
    STDMETHODIMP GetBlendingParameter(DWORD* v) override;
    STDMETHODIMP SetAspectRatioMode(AM_ASPECT_RATIO_MODE m) override;
    STDMETHODIMP GetAspectRatioMode(AM_ASPECT_RATIO_MODE* m) override;
    STDMETHODIMP SetStreamTransparent(BOOL b) override;
    STDMETHODIMP GetStreamTransparent(BOOL* b) override;

  private:
    std::mutex keyLock_;
    COLORKEY key_{CK_INDEX | CK_RGB, 253, RGB(16, 0, 16), RGB(16, 0, 16)};
    DWORD rel_[4] = {0, 0, 10000, 10000};
    DWORD z_ = 0, blend_ = 255;
    AM_ASPECT_RATIO_MODE aspect_ = AM_ARMODE_STRETCHED;
    BOOL transparent_ = FALSE;
};

}  // namespace kivo::dshow

// Capture pins whose formats IAMStreamConfig lists and sets.
#include <cstring>

#include "ks/Analog.h"

namespace kivo::boards::ks {

// Lets an application read, pick and enumerate a capture pin's formats, and makes the pin's offer
// follow that choice. A format accepted by SetFormat is stored and from then on replaces the
// constructor's list when media types are enumerated, while the capability calls go on describing
// the list. LineCountPin orders that list by the board's video standard, as long as no format was
// set.
ConfigPin::ConfigPin(dshow::BaseFilter* filter, std::wstring name, std::vector<CMediaType> types,
                     KsPinInfo info, long bufferSize, long bufferCount)
    : StreamPin(filter, std::move(name), std::move(types), std::move(info), bufferSize, bufferCount) {}

HRESULT ConfigPin::queryPinInterface(REFIID riid, void** ppv) {
    if (riid == IID_IAMStreamConfig) {
        *ppv = static_cast<IAMStreamConfig*>(this);
        AddRef();
        return S_OK;
    }
    return StreamPin::queryPinInterface(riid, ppv);
}

HRESULT ConfigPin::getMediaType(int position, CMediaType* pmt) {
    // A format that was set is the only one offered, as capture drivers do.
    if (haveSet_) {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *pmt = set_;
        return S_OK;
    }
    return StreamPin::getMediaType(position, pmt);
}

// The format must pass the pin's own check, the filter must be stopped and a connected peer must
// accept it. The stored format changes only after the last of these, so a refused call leaves the
// earlier choice in force.
STDMETHODIMP ConfigPin::SetFormat(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    CMediaType mt(*pmt);
    if (checkMediaType(&mt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    std::lock_guard<std::recursive_mutex> l(filter_->filterLock());
    if (!filter_->isStopped()) return VFW_E_NOT_STOPPED;
    if (isConnected() && connected()->QueryAccept(pmt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    set_ = mt;
    haveSet_ = true;
    return S_OK;
}

STDMETHODIMP ConfigPin::GetFormat(AM_MEDIA_TYPE** ppmt) {
    if (!ppmt) return E_POINTER;
    // The result is a fresh allocation that the caller frees with DeleteMediaType.
    CMediaType mt = currentFormat();
    *ppmt = CreateMediaType(&mt);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP ConfigPin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = static_cast<int>(types_.size());
    *size = video() ? sizeof(VIDEO_STREAM_CONFIG_CAPS) : sizeof(AUDIO_STREAM_CONFIG_CAPS);
    return S_OK;
}

STDMETHODIMP ConfigPin::GetStreamCaps(int index, AM_MEDIA_TYPE** ppmt, BYTE* caps) {
    if (!ppmt || !caps) return E_POINTER;
    if (index < 0) return E_INVALIDARG;
    // S_FALSE marks the end of the list, so a caller can count up from 0 until it sees it.
    if (index >= static_cast<int>(types_.size())) return S_FALSE;
    const CMediaType& t = types_[index];
    *ppmt = CreateMediaType(&t);
    if (!*ppmt) return E_OUTOFMEMORY;
    if (video()) {
        VIDEO_STREAM_CONFIG_CAPS c{};
        c.guid = FORMAT_VideoInfo;
        int w = 0, h = 0;
        rawVideoSize(t, &w, &h);
        LONGLONG frame = reinterpret_cast<const VIDEOINFOHEADER*>(t.pbFormat)->AvgTimePerFrame;
        c.VideoStandard = h == 576 ? AnalogVideo_PAL_B : AnalogVideo_NTSC_M;
        c.InputSize = {w, h};
        // Each entry stands for one fixed size: minimum and maximum are equal, so there is no
        // range to choose from.
        c.MinCroppingSize = c.MaxCroppingSize = c.MinOutputSize = c.MaxOutputSize = {w, h};
        c.CropGranularityX = c.CropGranularityY = c.CropAlignX = c.CropAlignY = 1;
        c.OutputGranularityX = c.OutputGranularityY = 1;
        c.MinFrameInterval = c.MaxFrameInterval = frame;
        // Bits per second at 16 bits a pixel, with the frame time in 100 ns units as a nonzero
        // divisor. 720x576 at 400000 gives 720 * 576 * 16 * 25 = 165888000. The LONGLONG cast
        // keeps the product from overflowing before the division.
        c.MinBitsPerSecond = c.MaxBitsPerSecond =
            static_cast<LONG>(static_cast<LONGLONG>(w) * h * 16 * 10000000 / frame);
        std::memcpy(caps, &c, sizeof c);
    } else {
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(t.pbFormat);
        AUDIO_STREAM_CONFIG_CAPS c{};
        c.guid = MEDIATYPE_Audio;
        c.MinimumChannels = c.MaximumChannels = wf->nChannels;
        c.ChannelsGranularity = 1;
        c.MinimumBitsPerSample = c.MaximumBitsPerSample = wf->wBitsPerSample;
        c.BitsPerSampleGranularity = 8;
        c.MinimumSampleFrequency = c.MaximumSampleFrequency = wf->nSamplesPerSec;
        c.SampleFrequencyGranularity = 1;
        std::memcpy(caps, &c, sizeof c);
    }
    return S_OK;
}

// The connection's type wins over a set format, and the first listed type is the fallback, so the
// list must not be empty.
CMediaType ConfigPin::currentFormat() {
    if (isConnected()) return mediaType();
    if (haveSet_) return set_;
    return types_[0];
}

HRESULT LineCountPin::getMediaType(int position, CMediaType* pmt) {
    CMediaType set;
    // A format that was set is all the pin offers.
    if (position < 0 || ConfigPin::getMediaType(1, &set) != S_OK)
        return ConfigPin::getMediaType(position, pmt);
    const long format = static_cast<long>(
        static_cast<KsFilter*>(filter_)->board()->state().getInt("decoder.format", AnalogVideo_NTSC_M));
    // No NTSC or PAL-M bit means a 625-line standard.
    const bool lines625 = (format & (AnalogVideo_NTSC_Mask | AnalogVideo_PAL_M)) == 0;
    std::vector<const CMediaType*> order;
    for (int pass = 0; pass < 2; ++pass)
        for (const CMediaType& t : types_) {
            int w = 0, h = 0;
            rawVideoSize(t, &w, &h);
            // Pass 0 takes the sizes that fit the standard and pass 1 the rest, each in list
            // order. With PAL, 576 (2 * 288) comes in pass 0 and 480 in pass 1; with NTSC it is
            // the other way round.
            if ((h % 288 == 0) == (lines625 == (pass == 0))) order.push_back(&t);
        }
    if (position >= static_cast<int>(order.size())) return VFW_S_NO_MORE_ITEMS;
    *pmt = *order[static_cast<size_t>(position)];
    return S_OK;
}

}  // namespace kivo::boards::ks

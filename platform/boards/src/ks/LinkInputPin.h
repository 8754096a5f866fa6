// An encoder chip's video-link input ("656"): it takes the capture filter's raw pictures over the
// card's link. The chip encodes what the board receives, so the samples themselves are dropped.
#pragma once

#include "ks/StreamPin.h"

namespace kivo::boards::ks {

class LinkInputPin final : public dshow::BaseInputPin {
  public:
    explicit LinkInputPin(dshow::BaseFilter* f, std::wstring name = L"656")
        : BaseInputPin(f, std::move(name)) {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        int w = 0, h = 0;
        return pmt && rawVideoSize(*pmt, &w, &h) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT receive(IMediaSample*) override { return S_OK; }
};

}  // namespace kivo::boards::ks

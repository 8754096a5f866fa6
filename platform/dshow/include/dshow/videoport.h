// The Video Port Manager: the system filter that takes a capture device's video port ("VP Input") and
// passes its frames on to the renderer ("Output").
#pragma once

#include "dshow/base/transform.h"
#include "dshow/uuids.h"

namespace kivo::dshow {

KIVO_DS_GUID(CLSID_VideoPortManager, "{6F26A6CD-967B-47FD-874A-7AED2C9D25A2}");

class VideoPortManager final : public PassThroughTransform {
  public:
    VideoPortManager() : PassThroughTransform(CLSID_VideoPortManager, L"VP Input", L"Output") {}
    // Only video comes through a video port.
    HRESULT checkInputType(const CMediaType* in) override;
};

}  // namespace kivo::dshow

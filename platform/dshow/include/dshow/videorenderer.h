// The video renderer (CLSID_VideoRenderer, the default renderer and the mixing renderers): keeps the last
// frame, answers IVideoWindow, IBasicVideo (GetCurrentImage as a 32-bit DIB) and the windowless
// colour-key control, owns the child window (class "VideoRenderer", caption "VideoWindow"), and hands each
// frame to the GUI layer's hook when one is installed.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "dshow/base/renderer.h"
#include "dshow/control.h"
#include "dshow/renderers.h"

namespace kivo::dshow {

// A rendered frame as 32-bit top-down BGRX pixels.
struct VideoFrame {
    HWND window;
    LONG width;
    LONG height;
    const BYTE* pixels;  // width * height * 4 bytes, valid during the call
};
// The GUI layer's hook (called on the streaming thread); an empty function removes it.
void setVideoFrameSink(std::function<void(const VideoFrame&)> sink);

HRESULT createVideoRenderer(const CLSID& clsid, IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::dshow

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
    COLORREF colorKey;   // the window's pixels of this colour show the video
    RECT source;         // the part of the frame shown
    RECT destination;    // where it is shown, in the window's client coordinates (may reach outside)
    REFERENCE_TIME late; // how far behind its time on the graph's clock it is shown (0: no clock)
};
// The hook of the GUI layer or a test (one at a time, called on the streaming thread); an empty
// function removes it.
void setVideoFrameSink(std::function<void(const VideoFrame&)> sink);
// Installs sink only when no other one is installed; true when it did.
bool setDefaultVideoFrameSink(std::function<void(const VideoFrame&)> sink);

// The renderer's window class; each of its windows keeps its colour key in its window-extra bytes
// at this index (GetWindowLongPtr), so that the GUI layer erases with it before the first frame.
constexpr char kVideoWindowClass[] = "VideoRenderer";
constexpr int kVideoWindowColorKeyIndex = 0;

HRESULT createVideoRenderer(const CLSID& clsid, IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::dshow

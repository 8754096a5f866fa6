// The renderer's current image for a still image: the picture that IBasicVideo hands out, or the
// front overlay surface of the renderer's DirectDraw object.
#pragma once

#include <dshow.h>

#include "MyDebug.h"
#include "dshow/ddraw.h"

struct StillImageRecord;
namespace kivo::vcl {
class TBitmap;
}  // namespace kivo::vcl

class MyDirectShowDDraw {
  public:
    // Made per grab on the request's stack; graph and record are borrowed.
    MyDirectShowDDraw(IGraphBuilder* graph, StillImageRecord* record);

    bool grabBasicVideoImage();
    bool grabOverlaySurface();

    // A 32-bit DIB (header and bottom-up pixels) into a 32-bit picture, top-down, with a black
    // band at the top and bottom; false, the picture untouched, for any other depth.
    static bool dibToBitmap(const BYTE* dib, kivo::vcl::TBitmap* picture);
    // The DIB stretched to the record's size and saved as a 32-bit BMP file.
    bool saveDib(const char* fileName, const BYTE* dib);

  private:
    static HRESULT WINAPI onEnumSurface(IDirectDrawSurface* surface, LPDDSURFACEDESC description,
                                        LPVOID context);
    static HRESULT WINAPI onEnumOverlay(IDirectDrawSurface* surface, LPDDSURFACEDESC description,
                                        LPVOID context);
    HRESULT takeOverlay(IDirectDrawSurface* surface);

    IGraphBuilder* graph_;
    MyDebug dbg_;
    StillImageRecord* record_;
    bool grabbed_ = false;
};

// The frame format of an overlay surface's FOURCC on the hardware; -1 for one not converted.
int fourccToFrameFormat(DWORD fourcc, int hardwareId);

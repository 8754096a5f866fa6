// Placement of the video renderer's window of the running main graph inside the viewer's window or
// on the full screen, with the picture's overscan kept outside the visible area.
#pragma once

#include <dshow.h>

#include "IDsWindowWrap.h"

class DsWindowWrapBase : public IDsWindowWrap {
  public:
    ~DsWindowWrapBase() override;
};

// Overscan margins in pixels of a picture area.
struct OverscanMargins {
    int left, top, right, bottom;
};

class DsWindowWrap : public DsWindowWrapBase {
  public:
    // The graph is borrowed without a reference; owner is the viewer's video window.
    DsWindowWrap(IGraphBuilder* graph, HWND owner);
    ~DsWindowWrap() override;

    void placeVideoWindow(CmdParamRecord* record) override;
    void setOption(int value) override;
    void drawGraphic(kivo::vcl::TGraphic* picture) override;
    bool reportColorKey(int* key) override;
    bool findRendererWindow() override;

    HWND rendererWindow() const { return renderer_; }
    // The margins of the current overscan mask word for a picture area of width x height.
    static OverscanMargins computeOverscanMargins(int width, int height);

  private:
    bool applyWindowPosition(bool force, bool crop, int left, int top, int width, int height);
    bool findColorKey(int* key);
    static bool findPinColorKey(IBaseFilter* filter, int* key);
    void notifyOwner(WPARAM what, LPARAM value);

    IGraphBuilder* graph_;
    HWND renderer_ = nullptr;
    int lastLeft_ = -1, lastTop_ = -1, lastWidth_ = -1, lastHeight_ = -1, lastMask_ = -1;
    HWND owner_;
};

// Placement of the video renderer's window inside the viewer's window.
#pragma once

// The class library's pictures (its names are global to users of vcl.h).
namespace kivo::vcl {
class TGraphic;
}  // namespace kivo::vcl

struct CmdParamRecord;

// Slot order is the contract between the engine's units.
class IDsWindowWrap {
  public:
    virtual void placeVideoWindow(CmdParamRecord* record) = 0;
    virtual void setOption(int value) = 0;
    virtual void drawGraphic(kivo::vcl::TGraphic* picture) = 0;
    virtual bool reportColorKey(int* key) = 0;
    virtual bool findRendererWindow() = 0;
    virtual ~IDsWindowWrap() = default;
};

// Placement of the video renderer's window inside the viewer's window.
#pragma once

struct CmdParamRecord;
class TGraphic;

// Slot order is the contract between the engine's units.
class IDsWindowWrap {
  public:
    virtual void placeVideoWindow(CmdParamRecord* record) = 0;
    virtual void setOption(int value) = 0;
    virtual void drawGraphic(TGraphic* picture) = 0;
    virtual bool reportColorKey(int* key) = 0;
    virtual bool findRendererWindow() = 0;
    virtual ~IDsWindowWrap() = default;
};

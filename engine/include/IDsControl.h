// The engine's graph controller of one run, as the device binding and the worker reach it.
#pragma once

#include "win/types.h"

// The class library's pictures (its names are global to users of vcl.h).
namespace kivo::vcl {
class TBitmap;
class TGraphic;
}  // namespace kivo::vcl

struct CmdParamRecord;

// Slot order is the contract between the engine's units.
class IDsControl {
  public:
    // The graph's notify event for the worker's wait, 0 when there is none.
    virtual HANDLE getNotifyEvent() = 0;
    virtual void getGraphEvent(int* code, int* value) = 0;
    virtual bool checkRecordLimits(int& pauseBufferLow, int& systemSpaceLow) = 0;
    virtual bool onPeriodic() = 0;
    virtual bool markLivePosition() = 0;
    virtual void togglePause() = 0;
    virtual int seekStream(int position) = 0;
    virtual void getStillImage(kivo::vcl::TBitmap* target, char** fileName) = 0;
    virtual void videoWindowOption(int value) = 0;
    virtual void setVideoWindow(CmdParamRecord* record) = 0;
    virtual int getCurrentWriteTime(int* milliseconds) = 0;
    virtual int getCurrentReadTime(int* milliseconds) = 0;
    virtual bool resetTimeShift() = 0;
    virtual void drawOnVideo(kivo::vcl::TGraphic* picture) = 0;
    virtual bool startRadio(int* err) = 0;
    virtual bool startPreview(CmdParamRecord* param, int* err) = 0;
    virtual bool startRecord(int* err) = 0;
    virtual bool startPreviewRecord(CmdParamRecord* param, int* err) = 0;
    virtual bool applySource() = 0;
    virtual bool applyChannel() = 0;
    virtual bool playFile(CmdParamRecord* param, int value) = 0;
    virtual bool restartPreviewRecord(CmdParamRecord* param, int* err) = 0;
    virtual bool restartPreview(CmdParamRecord* param, int* err) = 0;
    virtual bool playFileWithDevice(int value) = 0;
    virtual bool stop(bool keepGraph) = 0;
    virtual void startRecordOnPreview() = 0;
    virtual void stopRecordOnPreview() = 0;
    virtual ~IDsControl() = default;
};

// The process-wide run state of the capture graph and the answers derived from it.
#pragma once

#include "GraphKinds.h"

// Slot order is the contract between the deliverables.
class IGlobalStatus {
  public:
    virtual bool isGraphBuilt() = 0;
    virtual bool isGraphRunning() = 0;
    virtual bool hasRecordGraph() = 0;
    virtual bool hasTimeShiftGraph() = 0;
    virtual bool hasPreviewGraph() = 0;
    virtual bool isRecording() = 0;
    virtual bool isPlayingFile() = 0;
    virtual bool isPreviewing() = 0;
    virtual bool isTvOutput() = 0;
    // Computes, stores and answers the graph kind of the next run (GRAPH_KIND_*).
    virtual int computeGraphType() = 0;
    virtual bool isTimeShiftActive() = 0;
    virtual bool needsStreamFile() = 0;
    virtual bool isTimeShiftEnabled() = 0;
    virtual void setDevicePresent(bool present) = 0;
    virtual bool isPaused() = 0;
    // The run-mode setters take the current hardware's TV-out flag and answer it.
    virtual bool setPlayFileMode() = 0;
    virtual void clearRunMode() = 0;
    virtual bool setPreviewMode() = 0;
    virtual bool setPreviewRecordModeKeepGraph() = 0;
    virtual bool setPreviewModeKeepGraph() = 0;
    virtual bool setRecordOnlyMode() = 0;
    virtual bool setPreviewRecordMode() = 0;
    virtual void setGraphRunning() = 0;
    virtual void clearRunState() = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void clearGraphBuilt() = 0;
    virtual void setGraphBuiltTimeShiftPreview() = 0;
    virtual void setGraphBuiltPreviewRecord() = 0;
    virtual void setGraphBuiltRecordOnly() = 0;
    virtual void setGraphBuiltPreviewOnly() = 0;
    virtual void setUiState(int ignored, int code) = 0;
    virtual void setVideoWindowActive(int active) = 0;
    virtual int isVideoWindowActive() = 0;
    virtual void setCaptureOutputTypes(int sinkKind, int sourceKind) = 0;
    virtual int getCaptureOutputTypeB() = 0;
    virtual int getCaptureOutputTypeA() = 0;
    virtual int getGraphType() = 0;
    virtual bool isRawDataDemuxGraph() = 0;
    virtual bool getUnusedFlag() = 0;
    virtual ~IGlobalStatus() = default;
};

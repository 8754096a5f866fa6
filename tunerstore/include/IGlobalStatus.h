// The process-wide run state of the capture graph and the answers derived from it.
#pragma once

// Graph kinds that the graph builder builds.
inline constexpr int GRAPH_KIND_NONE = 0;
inline constexpr int GRAPH_KIND_MPEG_FILE = 1;
inline constexpr int GRAPH_KIND_KELXXX = 2;
inline constexpr int GRAPH_KIND_EMPIA = 10;
inline constexpr int GRAPH_KIND_CX_HW_TV_OUT = 18;
inline constexpr int GRAPH_KIND_CX_FILE_TV_OUT = 22;
inline constexpr int GRAPH_KIND_CX_DEMUX_RAW = 28;
inline constexpr int GRAPH_KIND_CX_ENCODE = 50;
inline constexpr int GRAPH_KIND_CX_RAW = 60;
inline constexpr int GRAPH_KIND_VGA_CAPTURE = 65;
inline constexpr int GRAPH_KIND_LS774 = 70;
inline constexpr int GRAPH_KIND_LS629 = 72;
inline constexpr int GRAPH_KIND_CL_FILE = 75;
inline constexpr int GRAPH_KIND_VN527 = 85;
inline constexpr int GRAPH_KIND_KEL98X = 88;
inline constexpr int GRAPH_KIND_LS527 = 89;
inline constexpr int GRAPH_KIND_FM = 90;
inline constexpr int GRAPH_KIND_FM2 = 91;
inline constexpr int GRAPH_KIND_KV527D = 93;
inline constexpr int GRAPH_KIND_BDAMIX = 95;
inline constexpr int GRAPH_KIND_HW700 = 97;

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

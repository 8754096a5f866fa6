// The media controls of the graph kinds and boards, each the start order of its family.
#pragma once

#include "MyMediaControl.h"

// Kind GRAPH_KIND_CX_ENCODE on the hardware-encoder boards without a class of their own.
class MyMediaControl_Cx : public StandardHooksMediaControl {
  public:
    using StandardHooksMediaControl::StandardHooksMediaControl;
    int doRun() override;

  protected:
    // The start after the clock choice and the record-only test.
    int runBySourceKind();
    int runWithDelay5();
    int runWithDelay3();
};

class MyMediaControl_CxHwTvOut : public MyMediaControl_Cx {
  public:
    using MyMediaControl_Cx::MyMediaControl_Cx;
    int doPause() override { return mainPause(); }
    int doResume() override { return mainRun(); }
    int doStop() override { return mainStop(); }
    int doRun() override { return runBySourceKind(); }
    void doRefresh() override {}
};

class MyMediaControl_CxHeronDemuxRawData : public MyMediaControl_Cx {
  public:
    using MyMediaControl_Cx::MyMediaControl_Cx;
    int doPause() override { return mainPause(); }
    int doResume() override { return mainRun(); }
    int doStop() override { return mainStop(); }
    int doRun() override;
    void doRefresh() override {}
};

class MyMediaControl_CxLaceWing : public BothStopMediaControl {
  public:
    using BothStopMediaControl::BothStopMediaControl;
    int doRun() override;
};

class MyMediaControl_CxHeron : public BothStopMediaControl {
  public:
    using BothStopMediaControl::BothStopMediaControl;
    int doRun() override;
    bool restartGraphs() override;
    bool restartGraphsWithDevice() override;

  private:
    bool restart(bool withWait);
};

class MyMediaControl_CxDemuxRawData : public StandardHooksMediaControl {
  public:
    using StandardHooksMediaControl::StandardHooksMediaControl;
    int doRun() override;
};

// Kind GRAPH_KIND_CX_RAW: the graph runs without pause or resume of its own.
class MyMediaControl_CxRawData : public MyMediaControl {
  public:
    using MyMediaControl::MyMediaControl;
    int doPause() override { return 0; }
    int doResume() override { return 0; }
    int doStop() override { return mainStop(); }
    int doRun() override;
    void doRefresh() override {}
};

class MyMediaControl_CxHeronRawData : public MyMediaControl_CxRawData {
  public:
    using MyMediaControl_CxRawData::MyMediaControl_CxRawData;
};

class MyMediaControl_CxFileTvOut : public StandardHooksMediaControl {
  public:
    using StandardHooksMediaControl::StandardHooksMediaControl;
    int doRun() override { return mainRunCheck(); }
};

class MyMediaControl_Rdx418 : public StandardHooksMediaControl {
  public:
    using StandardHooksMediaControl::StandardHooksMediaControl;
    int doRun() override;
};

// File playback (kinds GRAPH_KIND_MPEG_FILE, GRAPH_KIND_FM, GRAPH_KIND_FM2).
class MyMediaControl_MpegFile : public StandardHooksMediaControl {
  public:
    using StandardHooksMediaControl::StandardHooksMediaControl;
    int doRun() override;
};

class MyMediaControl_CL_File : public MyMediaControl_MpegFile {
  public:
    using MyMediaControl_MpegFile::MyMediaControl_MpegFile;
};

class MyMediaControl_NvVGA : public StandardHooksMediaControl {
  public:
    using StandardHooksMediaControl::StandardHooksMediaControl;
    int doRun() override;
};

// Pause and resume act only while a time-shift source is in the graph; both graphs stop.
class TimeShiftHooksMediaControl : public MyMediaControl {
  public:
    using MyMediaControl::MyMediaControl;
    int doPause() override { return sourceSideKind() == 0 ? 0 : mainPause(); }
    int doResume() override { return sourceSideKind() == 0 ? 0 : mainRun(); }
    int doStop() override { return stopBoth(); }
    void doRefresh() override {}

  protected:
    // The software-encoder start with or without the time-shift sink graph.
    int runKel();
};

class MyMediaControl_KELxxx : public TimeShiftHooksMediaControl {
  public:
    using TimeShiftHooksMediaControl::TimeShiftHooksMediaControl;
    int doRun() override { return runKel(); }
};

class MyMediaControl_KEL98x : public TimeShiftHooksMediaControl {
  public:
    using TimeShiftHooksMediaControl::TimeShiftHooksMediaControl;
    int doRun() override;
};

class MyMediaControl_Ls774 : public BothStopMediaControl {
  public:
    using BothStopMediaControl::BothStopMediaControl;
    int doRun() override;
};

class MyMediaControl_Ls629 : public BothStopMediaControl {
  public:
    using BothStopMediaControl::BothStopMediaControl;
    int doRun() override;

  protected:
    // The restart by the source-side kind, or the main graph alone.
    int runShifted();
};

// The DVB-T boards' record-only start runs the sink graph.
class MyMediaControl_VN527 : public MyMediaControl_Ls629 {
  public:
    using MyMediaControl_Ls629::MyMediaControl_Ls629;
    int doRun() override;
};

class MyMediaControl_KV527D : public MyMediaControl_VN527 {
  public:
    using MyMediaControl_VN527::MyMediaControl_VN527;
};

class MyMediaControl_Ls527 : public BothStopMediaControl {
  public:
    using BothStopMediaControl::BothStopMediaControl;
    int doRun() override;
};

class MyMediaControl_bdamix : public BothStopMediaControl {
  public:
    using BothStopMediaControl::BothStopMediaControl;
    int doRun() override;

  private:
    // Puts an AC-3 channel's first audio PID on the demultiplexer's audio pin.
    void mapAc3Audio();
};

// The USB video bridge, with the process-wide forwarder of the device's sound.
class MyMediaControl_Empia : public MyMediaControl {
  public:
    MyMediaControl_Empia(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IKivoProp* prop,
                         IGlobalStatus* status, IHwControlBase* hw);
    ~MyMediaControl_Empia() override;
    int doPause() override;
    int doResume() override;
    int doStop() override;
    int doRun() override;
    void doRefresh() override;

    // Whether the process holds a forwarder (tests and the destructor).
    static bool hasForwarder();

  private:
    bool forwardUsbAudio_ = false;
};

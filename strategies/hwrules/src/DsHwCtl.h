// The device strategies: factory, frame and the classes of the board families.
#pragma once

#include <dshow.h>

#include "IDsHwCtl_Imp.h"

// Turns the start, stop and file playback calls for a capture board into graph builds and device
// calls, with one strategy class per board family. A call enters DsHwCtl_ImpFactor, is forwarded
// to the public method of DsHwCtl_ImpBase, and goes from there to the matching do... method of the
// family. The families compose those methods from the steps of DsHwCtl_Common, which build a
// graph, fill the media control slot and run it. The steps share graphKind, so it has to be set
// before a do... method runs.
class ISplitterFilterNode;

// A family overrides the do... methods and leaves the public ones alone. The public methods hold
// the null guards, the refresh of graphKind and the sound-card step after success, so overriding
// one of them would lose all three.
class DsHwCtl_ImpBase : public IDsHwCtl_Imp {
  public:
    DsHwCtl_ImpBase(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IMyMediaControl** mediaCtl,
                    IHwControlBase* hw, IKivoProp* prop, IGlobalStatus* status, ISoundCardCtl* soundCard,
                    IStreamFilterList* filterList, CmdParamRecord* param);
    virtual ~DsHwCtl_ImpBase() = default;

    // A false result does not imply that err was written. With a null hw_ the call returns before
    // any hook, and a hook that just refuses leaves err as it was, so a caller that reads err has
    // to preset it.
    bool startRadio(int channel, int* err) override;
    bool startPreview(int source, int channel, int* err) override;
    bool startRecord(int source, int channel, int* err) override;
    bool startPreviewRecord(int source, int channel, int* err) override;
    bool playFileWithDevice(int value) override;
    bool restartPreviewRecord(int source, int channel, int* err) override;
    bool restartPreview(int source, int channel, int* err) override;
    bool playFile(int value) override;
    bool stop(bool keepGraph) override;
    bool startRecordOnPreview() override;
    bool stopRecordOnPreview() override;

    // The hooks may use hw_ without a check, because the public methods test it first. The
    // exceptions are doPlayFile and doStop, which are also reached with a null hw_.
    virtual bool doRadio(int channel, int* err) = 0;
    virtual bool doPreview(int source, int channel, int* err) = 0;
    virtual bool doRecord(int source, int channel, int* err) = 0;
    virtual bool doPreviewRecord(int source, int channel, int* err) = 0;
    virtual bool doPlayFileWithDevice(int value) = 0;
    virtual bool doRestartPreviewRecord(int source, int channel, int* err) = 0;
    virtual bool doRestartPreview(int source, int channel, int* err) = 0;
    virtual bool doPlayFile(int value) = 0;
    // graphKind is not recomputed before this hook, so it still holds the value of the call that
    // came before the stop.
    virtual bool doStop(bool keepGraph) = 0;
    virtual bool doRecordOnPreview() = 0;
    virtual bool doStopRecordOnPreview() = 0;

    // Taken from status_ at the beginning of the public calls other than stop, and 0 when there is
    // no status object. The encoder step, the splitter choice and the builds all read it.
    int graphKind = 0;

  protected:
    // Runs only when a start or restart hook returned true; the two file playback calls do not use
    // it.
    void afterStart();
    void afterStop();
    // Mutes the sound card's line playback for the boards whose audio comes in on it.
    void setCaptureLine(bool mute);
    void takeGraphKind();
    // Reads graphKind, so takeGraphKind has to come first. Only startPreview calls it.
    void adjustEncoderRecord();

    // The destructor releases none of these pointers, so the objects behind them must outlive the
    // strategy.
    IGraphBuilder* graph_;
    IGraphBuilder* sinkGraph_;
    // Address of a slot, not of one control: each successful build may put another object there.
    // Read the slot at the time of use and do not keep a copy of its content.
    IMyMediaControl** mediaCtl_;
    IHwControlBase* hw_;
    IKivoProp* prop_;
    IGlobalStatus* status_;
    ISoundCardCtl* soundCard_;
    IStreamFilterList* filterList_;
    CmdParamRecord* param_;
    // This flag and tvOutput_ are read from the status once, in the constructor. A later change of
    // the status does not reach them, and stopWith decides by these stored values.
    bool hasTimeShiftGraph_ = false;
    bool tvOutput_ = false;
};

// Still abstract: it gives defaults for playback, stop and recording on a running preview, while
// radio, the starts and the restarts are left to the families.
class DsHwCtl_Common : public DsHwCtl_ImpBase {
  public:
    using DsHwCtl_ImpBase::DsHwCtl_ImpBase;

    // The default refuses with false, so a family that plays files through the board has to
    // override it.
    bool doPlayFileWithDevice(int value) override;
    bool doPlayFile(int value) override;
    bool doStop(bool keepGraph) override;
    bool doRecordOnPreview() override;
    bool doStopRecordOnPreview() override;

    // True means that the graph was built, its media control was created and the status was
    // updated. On failure this and the next two methods set err to 2, which callers such as
    // restartWith then replace with 30.
    bool buildPreviewGraph(int kind, int* err);
    bool buildRecordGraph(int kind, int* err);
    bool buildPreviewRecordGraph(int kind, int* err);
    bool buildPlaybackGraph(int kind);
    ISplitterFilterNode* chooseSplitter();
    void prepareDeviceForGraph();
    void reopenTimeShiftBuffer(bool readerSide, bool recordMode);

  protected:
    // Sound card's mute saved and set at open, restored at close or when the sequence leaves.
    class SoundBracket {
      public:
        // Constructing the bracket does not touch the card. A null card is accepted, because open
        // then leaves open_ false and close returns before using the pointer.
        explicit SoundBracket(ISoundCardCtl* card) : card_(card) {}
        ~SoundBracket() { close(); }
        // With muteNow false the present mute is only saved, so the sequence may change it freely
        // and close still puts the old state back.
        void open(bool muteNow = true);
        void close();

      private:
        ISoundCardCtl* card_;
        bool open_ = false;
        bool saved_ = false;
    };
    // The device's mute of a start sequence: undone on every exit that did not unmute it.
    class DeviceMute {
      public:
        // Unlike the sound bracket this needs a non-null device, since on() uses the pointer
        // unchecked.
        explicit DeviceMute(IHwControlBase* hw) : hw_(hw) {}
        ~DeviceMute() { off(); }
        void on();
        void off();

      private:
        IHwControlBase* hw_;
        // Makes off() effective once per on(): after an explicit off() the destructor finds false
        // here and sends no second unmute.
        bool muted_ = false;
    };

    bool runMediaCtl();
    bool formatStep(int is625Lines, int standard);
    void encoderStep();
    void pictureChips();
    void tvAudioRefresh();
    void setErr(int* err, int code) {
        if (err != nullptr) *err = code;
    }
    // select, detect into the three values, refresh.
    int selectAndDetect(int source, int waitMs, int* is625Lines, int* locked, int* standard);
    // The FM graph of the boards with a radio.
    bool fmGraph(int* err);
    // The default stop; with `skipForFilePlay` a file played without the board leaves the device alone.
    bool stopWith(bool keepGraph, bool skipForFilePlay);
    // The build of the operation: 0 preview, 1 record, 2 preview and record.
    bool buildFor(int which, int* err);
    // The restart row shared by most families: bracket, encoder, build, unmute and run, optional TV audio.
    bool restartWith(bool previewRecord, int* err, bool tvAudio, bool unmute);
    // Mute, bracket, the input step, format, encoder, build, unmute and run, optional TV audio refresh.
    template <class SelectInput>
    bool startRow(int which, int* err, bool tvAudio, SelectInput selectInput);

  private:
    // The setter names the status method that records what was built, and it is called only after
    // full success. With setsErr false, err is never written, which lets playback pass null.
    bool buildAndWrap(int kind, int* err, void (IGlobalStatus::*setter)(), bool asfMessage, bool setsErr);
};

class DsHwCtl_Cx : public DsHwCtl_Common {
  public:
    using DsHwCtl_Common::DsHwCtl_Common;
    bool doRadio(int, int*) override { return false; }
    bool doPreview(int source, int channel, int* err) override;
    bool doRecord(int source, int channel, int* err) override;
    bool doPreviewRecord(int source, int channel, int* err) override;
    bool doPlayFileWithDevice(int value) override;
    bool doRestartPreviewRecord(int source, int channel, int* err) override;
    bool doRestartPreview(int source, int channel, int* err) override;
    bool doRecordOnPreview() override;
    bool doStopRecordOnPreview() override;
};

// The families whose three starts share one row: mute, bracket, input step, format, encoder, build.
class DsHwCtl_InputRow : public DsHwCtl_Common {
  public:
    using DsHwCtl_Common::DsHwCtl_Common;
    bool doRadio(int, int*) override { return false; }
    bool doPreview(int source, int, int* err) override { return start(0, source, err); }
    bool doRecord(int source, int, int* err) override { return start(1, source, err); }
    bool doPreviewRecord(int source, int, int* err) override { return start(2, source, err); }
    // Source and channel are dropped: restartWith reprograms the encoder and rebuilds the graph
    // but selects no input, so the board stays on the input it already has.
    bool doRestartPreviewRecord(int, int, int* err) override { return restartWith(true, err, true, true); }
    bool doRestartPreview(int, int, int* err) override { return restartWith(false, err, true, true); }

  protected:
    // Whether the sequence goes on; the detected values for the format step.
    virtual bool selectInput(int source, int* is625Lines, int* standard) = 0;
    // Lets a family opt out of the TV audio refresh; DsHwCtl_ImpRdx418 does so here and passes
    // false for the same step in its restarts.
    virtual bool tvAudioAfterStart() const { return true; }
    bool start(int which, int source, int* err);
};

// Keeps the device playback and recording-on-preview methods of DsHwCtl_Cx and replaces its starts
// and restarts.
class DsHwCtl_CxLaceWing : public DsHwCtl_Cx {
  public:
    using DsHwCtl_Cx::DsHwCtl_Cx;
    bool doPreview(int source, int channel, int* err) override;
    bool doRecord(int source, int channel, int* err) override;
    bool doPreviewRecord(int source, int channel, int* err) override;
    bool doRestartPreviewRecord(int, int, int* err) override { return restartWith(true, err, true, true); }
    bool doRestartPreview(int, int, int* err) override { return restartWith(false, err, true, true); }

  private:
    bool start(int which, int source, int* err);
};

class DsHwCtl_ImpEmpia : public DsHwCtl_InputRow {
  public:
    using DsHwCtl_InputRow::DsHwCtl_InputRow;
    bool doRadio(int, int* err) override { return fmGraph(err); }
    // Passing false removes the shortcut for file playback, so the device is told of each stop
    // that does not keep the graph.
    bool doStop(bool keepGraph) override { return stopWith(keepGraph, false); }
    bool doRestartPreviewRecord(int, int, int* err) override;
    bool doRestartPreview(int, int, int* err) override;

  protected:
    bool selectInput(int source, int* is625Lines, int* standard) override;
};

class DsHwCtl_ImpRdx418 : public DsHwCtl_InputRow {
  public:
    using DsHwCtl_InputRow::DsHwCtl_InputRow;
    bool doRestartPreviewRecord(int, int, int* err) override { return restartWith(true, err, false, true); }
    bool doRestartPreview(int, int, int* err) override { return restartWith(false, err, false, true); }

  protected:
    bool selectInput(int source, int* is625Lines, int* standard) override;
    bool tvAudioAfterStart() const override { return false; }
    bool start(int which, int source, int* err);
};

// Differs from the shared row in its input step alone; restarts, stop and the refused radio are
// inherited.
class DsHwCtl_VN527 : public DsHwCtl_InputRow {
  public:
    using DsHwCtl_InputRow::DsHwCtl_InputRow;

  protected:
    bool selectInput(int source, int* is625Lines, int* standard) override;
};

// Mute, bracket, optional input step, encoder, build; failures are 30.
class DsHwCtl_Ls527 : public DsHwCtl_Common {
  public:
    using DsHwCtl_Common::DsHwCtl_Common;
    bool doRadio(int, int*) override { return false; }
    bool doPreview(int source, int, int* err) override { return start(0, source, err); }
    bool doRecord(int source, int, int* err) override { return start(1, source, err); }
    bool doPreviewRecord(int source, int, int* err) override { return start(2, source, err); }
    // The source is passed on here, in contrast to the families that restart through restartWith.
    bool doRestartPreviewRecord(int source, int, int* err) override { return restart(true, source, err); }
    bool doRestartPreview(int source, int, int* err) override { return restart(false, source, err); }

  protected:
    virtual bool hasInputStep() const { return true; }
    bool start(int which, int source, int* err);
    bool restart(bool previewRecord, int source, int* err);
};

class DsHwCtl_KV527D : public DsHwCtl_Ls527 {
  public:
    using DsHwCtl_Ls527::DsHwCtl_Ls527;
    // Goes round DsHwCtl_Ls527::restart, so the source is ignored on a restart, in line with the
    // missing input step below.
    bool doRestartPreviewRecord(int, int, int* err) override { return restartWith(true, err, true, true); }
    bool doRestartPreview(int, int, int* err) override { return restartWith(false, err, true, true); }

  protected:
    bool hasInputStep() const override { return false; }
};

// Adds no behaviour: every call runs inherited code, so a change to DsHwCtl_KV527D or
// DsHwCtl_Ls527 changes this family as well.
class DsHwCtl_bdamix : public DsHwCtl_KV527D {
  public:
    using DsHwCtl_KV527D::DsHwCtl_KV527D;
};

class DsHwCtl_ImpConexantHeron : public DsHwCtl_Common {
  public:
    using DsHwCtl_Common::DsHwCtl_Common;
    bool doRadio(int, int* err) override { return fmGraph(err); }
    bool doPreview(int source, int channel, int* err) override;
    bool doRecord(int source, int channel, int* err) override;
    bool doPreviewRecord(int source, int channel, int* err) override;
    bool doRestartPreviewRecord(int source, int, int* err) override { return restart(true, source, err); }
    bool doRestartPreview(int source, int, int* err) override { return restart(false, source, err); }
    bool doStopRecordOnPreview() override;

  protected:
    // Ls629 and Ls774 program the encoder after the format step, not first.
    virtual bool encoderFirst() const { return true; }
    // Virtual so that one override serves both restart hooks above; DsHwCtl_ImpLs629 uses this.
    virtual bool restart(bool previewRecord, int source, int* err);
};

class DsHwCtl_ImpLs629 : public DsHwCtl_ImpConexantHeron {
  public:
    using DsHwCtl_ImpConexantHeron::DsHwCtl_ImpConexantHeron;
    bool doRadio(int, int*) override { return false; }
    // The qualified call skips the override of DsHwCtl_ImpConexantHeron and uses the shared
    // default, which reopens the time-shift buffer with record mode off.
    bool doStopRecordOnPreview() override { return DsHwCtl_Common::doStopRecordOnPreview(); }

  protected:
    bool encoderFirst() const override { return false; }
    // The last argument is false, so this restart sends no unmute to the device and leaves its
    // mute as it was, yet still refreshes the TV audio.
    bool restart(bool previewRecord, int, int* err) override {
        return restartWith(previewRecord, err, true, false);
    }
};

class DsHwCtl_ImpLs774 : public DsHwCtl_ImpLs629 {
  public:
    using DsHwCtl_ImpLs629::DsHwCtl_ImpLs629;
};

// The methods use strategy_ without a check, so it must point to a strategy whenever one of them
// is called.
class DsHwCtl_ImpFactor : public IDsHwCtl_Imp {
  public:
    DsHwCtl_ImpFactor(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IMyMediaControl** mediaCtl,
                      IHwControlBase* hw, IKivoProp* prop, IGlobalStatus* status, ISoundCardCtl* soundCard,
                      IStreamFilterList* filterList, CmdParamRecord* param);
    virtual ~DsHwCtl_ImpFactor();

    // Forwards to the public method and not to doRadio, so that the guards and the graphKind
    // refresh of the base still run.
    bool startRadio(int channel, int* err) override { return strategy_->startRadio(channel, err); }
    bool startPreview(int s, int c, int* err) override { return strategy_->startPreview(s, c, err); }
    bool startRecord(int s, int c, int* err) override { return strategy_->startRecord(s, c, err); }
    bool startPreviewRecord(int s, int c, int* err) override {
        return strategy_->startPreviewRecord(s, c, err);
    }
    bool playFileWithDevice(int v) override { return strategy_->playFileWithDevice(v); }
    bool restartPreviewRecord(int s, int c, int* err) override {
        return strategy_->restartPreviewRecord(s, c, err);
    }
    bool restartPreview(int s, int c, int* err) override { return strategy_->restartPreview(s, c, err); }
    bool playFile(int v) override { return strategy_->playFile(v); }
    bool stop(bool keepGraph) override { return strategy_->stop(keepGraph); }
    bool startRecordOnPreview() override { return strategy_->startRecordOnPreview(); }
    bool stopRecordOnPreview() override { return strategy_->stopRecordOnPreview(); }

    // Hands out the object's own pointer, through which graphKind, a public member of the base,
    // can be read.
    DsHwCtl_ImpBase* strategy() const { return strategy_; }

  private:
    IGraphBuilder* graph_;
    IGraphBuilder* sinkGraph_;
    DsHwCtl_ImpBase* strategy_;
    IKivoProp* prop_;
    IMyMediaControl** mediaCtl_;
    ISoundCardCtl* soundCard_;
    IHwControlBase* hw_;
    IGlobalStatus* status_;
    IStreamFilterList* filterList_;
    CmdParamRecord* param_;
};

// The input-switching strategies: factory, base with its graph helpers, and the board families.
#pragma once

#include <dshow.h>

#include "ISourceCtl.h"

// Switches a board's input in the way its family needs, with or without time shift. switchSource
// picks one of six virtual methods by run mode, and switchChannel goes straight to the paused one;
// both refuse a missing device, so the overrides use hw_ unchecked. The base adds helpers that
// steer the main graph, the sink graph and the time-shift filter. VSrc_ImpFactor owns the chosen
// strategy and forwards both calls to it. The interface pointers are stored without taking a
// reference, so they must outlive the strategy.
class VSrc_Base : public ISourceCtl {
  public:
    VSrc_Base(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
              ISoundCardCtl* soundCard)
        : prop_(prop), soundCard_(soundCard), hw_(hw), graph_(graph), sinkGraph_(sinkGraph) {}
    // Virtual because VSrc_ImpFactor deletes the family's object through a VSrc_Base pointer.
    virtual ~VSrc_Base() = default;

    bool switchSource(int source, int channel, int runMode, int option) override;
    bool switchChannel(int source, int channel) override;

    // In the time-shift modes option 1 means that the shift is paused for the switch and then
    // moved to live. VSrc_Cx and VSrc_ImpRdx418 test for 1 and otherwise do a running switch;
    // VSrc_StdWdm, VSrc_Ls527 and VSrc_VN527 pass the number on to the filter calls.
    virtual bool switchPushSourceTimeShift(int source, int channel, int option) = 0;
    virtual bool switchPullSourceTimeShift(int source, int channel, int option) = 0;
    virtual bool switchDelay5TimeShift(int source, int channel, int option) = 0;
    virtual bool switchDelay3TimeShift(int source, int channel, int option) = 0;
    virtual bool switchRunning(int source, int channel) = 0;
    virtual bool switchIdle(int source, int channel) = 0;
    virtual bool switchChannelPaused(int source, int channel) = 0;

    void pauseTimeShift(int doPause);
    void jumpTimeShiftToLive(int doIt);
    void pauseMainGraph();
    void stopMainGraph();
    void runMainGraph();
    void stopSinkGraph();
    void runSinkGraph();

  protected:
    // Sound card's mute saved and set at open, restored when it goes.
    class SoundBracket {
      public:
        // Mutes the card at once. It needs a named local: a temporary would restore the mute at
        // the end of its own statement.
        explicit SoundBracket(ISoundCardCtl* card);
        ~SoundBracket();

      private:
        ISoundCardCtl* card_;
        // Read before the card is muted, which lets brackets nest: the inner one saves true and
        // puts true back, and the outer one restores the first setting.
        bool saved_ = false;
    };
    void pictureChips();
    void tvAudioRefresh();
    // Pause the main graph, the family's switch, run the main graph.
    template <class Switch>
    bool pausedAround(Switch s) {
        // The graph's earlier state isn't kept, so a graph that was stopped before is also told to
        // run at the end, whatever the switch returned.
        pauseMainGraph();
        bool r = s();
        runMainGraph();
        return r;
    }

    IKivoProp* prop_;
    ISoundCardCtl* soundCard_;
    IHwControlBase* hw_;
    IGraphBuilder* graph_;
    IGraphBuilder* sinkGraph_;
};

// Delay 5 shares a sequence with push and delay 3 with pull, so a change to either private method
// reaches two run modes.
class VSrc_Cx : public VSrc_Base {
  public:
    using VSrc_Base::VSrc_Base;
    bool switchPushSourceTimeShift(int source, int channel, int option) override;
    bool switchPullSourceTimeShift(int source, int channel, int option) override;
    bool switchDelay5TimeShift(int source, int channel, int option) override;
    bool switchDelay3TimeShift(int source, int channel, int option) override;
    bool switchRunning(int source, int channel) override;
    bool switchIdle(int source, int channel) override;
    bool switchChannelPaused(int source, int channel) override;

  private:
    bool pushOrDelay5(int runMode, int source, int channel, int option);
    bool pullOrDelay3(int source, int channel, int option);
};

// Push and pull are one sequence here; the two delay modes return false and touch nothing.
class VSrc_StdWdm : public VSrc_Base {
  public:
    using VSrc_Base::VSrc_Base;
    bool switchPushSourceTimeShift(int source, int channel, int option) override;
    bool switchPullSourceTimeShift(int source, int channel, int option) override;
    bool switchDelay5TimeShift(int, int, int) override { return false; }
    bool switchDelay3TimeShift(int, int, int) override { return false; }
    bool switchRunning(int source, int channel) override;
    bool switchIdle(int source, int channel) override;
    bool switchChannelPaused(int source, int channel) override;
};

// This class and the next three override nothing, so a change in VSrc_StdWdm reaches all four
// families.
class VSrc_CxLaceWing : public VSrc_StdWdm {
  public:
    using VSrc_StdWdm::VSrc_StdWdm;
};
class VSrc_ImpConexantHeron : public VSrc_StdWdm {
  public:
    using VSrc_StdWdm::VSrc_StdWdm;
};
class VSrc_ImpLs629 : public VSrc_StdWdm {
  public:
    using VSrc_StdWdm::VSrc_StdWdm;
};
class VSrc_ImpLs774 : public VSrc_StdWdm {
  public:
    using VSrc_StdWdm::VSrc_StdWdm;
};

// The inherited switchChannelPaused calls switchIdle virtually and so ends in the version declared
// here.
class VSrc_ImpEmpia : public VSrc_StdWdm {
  public:
    using VSrc_StdWdm::VSrc_StdWdm;
    bool switchRunning(int source, int channel) override;
    bool switchIdle(int source, int channel) override;
};

class VSrc_ImpRdx418 : public VSrc_Base {
  public:
    using VSrc_Base::VSrc_Base;
    bool switchPushSourceTimeShift(int source, int channel, int option) override;
    // All three other time-shift modes go through the push sequence, so that is the one place to
    // change them.
    bool switchPullSourceTimeShift(int s, int c, int o) override {
        return switchPushSourceTimeShift(s, c, o);
    }
    bool switchDelay5TimeShift(int s, int c, int o) override { return switchPushSourceTimeShift(s, c, o); }
    bool switchDelay3TimeShift(int s, int c, int o) override { return switchPushSourceTimeShift(s, c, o); }
    bool switchRunning(int source, int channel) override;
    bool switchIdle(int source, int channel) override;
    bool switchChannelPaused(int source, int channel) override;
};

// Ls527, KV527D, bdamix and VN527: only the push-source time shift among the time-shift modes.
class VSrc_Ls527 : public VSrc_Base {
  public:
    using VSrc_Base::VSrc_Base;
    bool switchPushSourceTimeShift(int source, int channel, int option) override;
    bool switchPullSourceTimeShift(int, int, int) override { return false; }
    bool switchDelay5TimeShift(int, int, int) override { return false; }
    bool switchDelay3TimeShift(int, int, int) override { return false; }
    bool switchRunning(int source, int channel) override;
    bool switchIdle(int source, int channel) override { return switchRunning(source, channel); }
    bool switchChannelPaused(int source, int channel) override;
};

class VSrc_KV527D : public VSrc_Ls527 {
  public:
    using VSrc_Ls527::VSrc_Ls527;
    bool switchRunning(int source, int channel) override;
    // Reports success without selecting the source; the two classes derived from this one inherit
    // that.
    bool switchIdle(int, int) override { return true; }
};

class VSrc_bdamix : public VSrc_KV527D {
  public:
    using VSrc_KV527D::VSrc_KV527D;
};

class VSrc_VN527 : public VSrc_KV527D {
  public:
    using VSrc_KV527D::VSrc_KV527D;
    // Adds the sink graph to the push sequence: it is stopped before the input changes and run
    // again before the jump to live.
    bool switchPushSourceTimeShift(int source, int channel, int option) override;
};

class VSrc_ImpFactor : public ISourceCtl {
  public:
    VSrc_ImpFactor(IGraphBuilder* graph, IGraphBuilder* sinkGraph, IHwControlBase* hw, IKivoProp* prop,
                   ISoundCardCtl* soundCard);
    virtual ~VSrc_ImpFactor() { delete strategy_; }
    bool switchSource(int s, int c, int runMode, int option) override {
        return strategy_->switchSource(s, c, runMode, option);
    }
    bool switchChannel(int s, int c) override { return strategy_->switchChannel(s, c); }
    VSrc_Base* strategy() const { return strategy_; }

  private:
    IGraphBuilder* graph_;
    IGraphBuilder* sinkGraph_;
    VSrc_Base* strategy_;
    IKivoProp* prop_;
    ISoundCardCtl* soundCard_;
    IHwControlBase* hw_;
};

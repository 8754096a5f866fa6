// The per-family input switches.
#include <win/clock.h>

#include "IHwControlBase.h"
#include "VSrc.h"

// ---- VSrc_Cx ----

bool VSrc_Cx::pushOrDelay5(int runMode, int source, int channel, int option) {
    // Any option but 1 leaves the time-shift filter alone and does a running switch, whose result
    // is ignored.
    if (option != 1) {
        switchRunning(source, channel);
        return true;
    }
    // The card stays muted until the function returns, which covers both waits, 1000 ms together.
    SoundBracket bracket(soundCard_);
    // The two modes differ only here: push pauses the time shift before it mutes the board, delay
    // 5 mutes first.
    if (runMode == SRCMODE_TD_PUSH_SRC) {
        pauseTimeShift(1);
        hw_->setAudioMute(1);
    } else {
        hw_->setAudioMute(1);
        pauseTimeShift(1);
    }
    hw_->setSourceSwitching(1);
    hw_->selectVideoSource(source);
    Sleep(400);
    hw_->setSourceSwitching(0);
    hw_->refreshVideoDecoder();
    hw_->setAudioMute(0);
    hw_->startMtsReset();
    Sleep(600);
    // Must follow the selection: a jump made earlier would land on the old input.
    jumpTimeShiftToLive(1);
    pictureChips();
    hw_->completeMtsReset();
    return true;
}

bool VSrc_Cx::pullOrDelay3(int source, int channel, int option) {
    if (option != 1) {
        switchRunning(source, channel);
        return true;
    }
    SoundBracket bracket(soundCard_);
    hw_->setAudioMute(1);
    pauseTimeShift(1);
    hw_->setSourceSwitching(1);
    // Only a result of 1 brings the 400 ms wait, so the waits add up to 1000 ms or 600 ms;
    // pushOrDelay5 waits whatever the selection returns.
    if (hw_->selectVideoSource(source) == 1) Sleep(400);
    // Refreshed while the switching flag is still set; pushOrDelay5 clears the flag first.
    hw_->refreshVideoDecoder();
    hw_->setSourceSwitching(0);
    hw_->setAudioMute(0);
    hw_->startMtsReset();
    Sleep(600);
    jumpTimeShiftToLive(1);
    pictureChips();
    hw_->completeMtsReset();
    return true;
}

bool VSrc_Cx::switchPushSourceTimeShift(int s, int c, int o) {
    return pushOrDelay5(SRCMODE_TD_PUSH_SRC, s, c, o);
}
bool VSrc_Cx::switchDelay5TimeShift(int s, int c, int o) {
    return pushOrDelay5(SRCMODE_TD_DELAY5, s, c, o);
}
bool VSrc_Cx::switchPullSourceTimeShift(int s, int c, int o) {
    return pullOrDelay3(s, c, o);
}
bool VSrc_Cx::switchDelay3TimeShift(int s, int c, int o) {
    return pullOrDelay3(s, c, o);
}

bool VSrc_Cx::switchRunning(int source, int) {
    SoundBracket bracket(soundCard_);
    hw_->selectVideoSource(source);
    Sleep(400);
    hw_->startMtsReset();
    Sleep(400);
    // The lock result is dropped here, while switchIdle returns it.
    hw_->checkVideoLock();
    hw_->refreshVideoDecoder();
    pictureChips();
    hw_->completeMtsReset();
    return true;
}

bool VSrc_Cx::switchIdle(int source, int) {
    hw_->setSourceSwitching(1);
    hw_->selectVideoSource(source);
    Sleep(400);
    hw_->setSourceSwitching(0);
    hw_->startMtsReset();
    Sleep(400);
    // Taken after two waits of 400 ms, so the returned value tells whether the video was locked
    // some 800 ms after the selection.
    bool locked = hw_->checkVideoLock();
    hw_->refreshVideoDecoder();
    pictureChips();
    hw_->completeMtsReset();
    return locked;
}

bool VSrc_Cx::switchChannelPaused(int source, int channel) {
    // The result is the lock from switchIdle, so false can come back although the graph has been
    // told to run again.
    return pausedAround([&] { return switchIdle(source, channel); });
}

// ---- VSrc_StdWdm and its subclasses ----

bool VSrc_StdWdm::switchPushSourceTimeShift(int source, int, int option) {
    SoundBracket bracket(soundCard_);
    // An option of 0 doesn't skip the filter calls; both are made with 0.
    pauseTimeShift(option);
    hw_->selectVideoSource(source);
    hw_->refreshVideoDecoder();
    tvAudioRefresh();
    jumpTimeShiftToLive(option);
    return true;
}

bool VSrc_StdWdm::switchPullSourceTimeShift(int s, int c, int o) {
    // The qualified name bypasses virtual dispatch, so a subclass that overrides push would not
    // change pull.
    return VSrc_StdWdm::switchPushSourceTimeShift(s, c, o);
}

bool VSrc_StdWdm::switchRunning(int source, int) {
    hw_->selectVideoSource(source);
    hw_->refreshVideoDecoder();
    tvAudioRefresh();
    // Asked last and without a wait. switchIdle waits 200 ms, checks before the refresh and drops
    // the answer.
    return hw_->checkVideoLock();
}

bool VSrc_StdWdm::switchIdle(int source, int) {
    SoundBracket bracket(soundCard_);
    hw_->selectVideoSource(source);
    Sleep(200);
    hw_->checkVideoLock();
    hw_->refreshVideoDecoder();
    tvAudioRefresh();
    return true;
}

bool VSrc_StdWdm::switchChannelPaused(int source, int channel) {
    // Dispatched virtually: on VSrc_ImpEmpia this runs the idle switch without the 200 ms wait.
    return pausedAround([&] { return switchIdle(source, channel); });
}

bool VSrc_ImpEmpia::switchRunning(int source, int) {
    hw_->selectVideoSource(source);
    // Checked before the refresh, the reverse of VSrc_StdWdm, and no TV audio refresh follows.
    bool locked = hw_->checkVideoLock();
    hw_->refreshVideoDecoder();
    return locked;
}

bool VSrc_ImpEmpia::switchIdle(int source, int) {
    SoundBracket bracket(soundCard_);
    hw_->selectVideoSource(source);
    hw_->checkVideoLock();
    hw_->refreshVideoDecoder();
    tvAudioRefresh();
    return true;
}

// ---- VSrc_ImpRdx418 ----

bool VSrc_ImpRdx418::switchPushSourceTimeShift(int source, int channel, int option) {
    if (option != 1) {
        switchRunning(source, channel);
        return true;
    }
    SoundBracket bracket(soundCard_);
    pauseTimeShift(1);
    // Opens a second SoundBracket inside this one. It finds the card muted and leaves it muted, so
    // the sound stays off until the jump to live is done.
    switchRunning(source, channel);
    jumpTimeShiftToLive(1);
    return true;
}

bool VSrc_ImpRdx418::switchRunning(int source, int) {
    SoundBracket bracket(soundCard_);
    hw_->selectVideoSource(source);
    Sleep(800);
    hw_->checkVideoLock();
    hw_->refreshVideoDecoder();
    Sleep(200);
    return true;
}

bool VSrc_ImpRdx418::switchIdle(int source, int) {
    // Uses the board's own mute instead of a SoundBracket and lifts it after the first 400 ms,
    // before the lock is checked.
    hw_->setAudioMute(1);
    hw_->setSourceSwitching(1);
    hw_->selectVideoSource(source);
    Sleep(400);
    hw_->setSourceSwitching(0);
    hw_->setAudioMute(0);
    Sleep(400);
    bool locked = hw_->checkVideoLock();
    hw_->refreshVideoDecoder();
    return locked;
}

bool VSrc_ImpRdx418::switchChannelPaused(int source, int channel) {
    return pausedAround([&] { return switchRunning(source, channel); });
}

// ---- Ls527, KV527D, bdamix, VN527 ----

bool VSrc_Ls527::switchPushSourceTimeShift(int source, int, int option) {
    // Called before the card is muted; the inner block then limits the mute to the switch and the
    // jump.
    pauseTimeShift(option);
    {
        SoundBracket bracket(soundCard_);
        hw_->selectVideoSource(source);
        hw_->refreshVideoDecoder();
        jumpTimeShiftToLive(option);
    }
    return true;
}

bool VSrc_Ls527::switchRunning(int source, int) {
    SoundBracket bracket(soundCard_);
    hw_->selectVideoSource(source);
    hw_->refreshVideoDecoder();
    return true;
}

bool VSrc_Ls527::switchChannelPaused(int source, int channel) {
    // On VSrc_KV527D and its subclasses switchRunning stops and runs the main graph itself, so the
    // graph gets pause, stop, run and run again.
    return pausedAround([&] { return switchRunning(source, channel); });
}

bool VSrc_KV527D::switchRunning(int source, int) {
    stopMainGraph();
    SoundBracket bracket(soundCard_);
    hw_->selectVideoSource(source);
    hw_->refreshVideoDecoder();
    // Called inside the bracket, so the card is still muted when the graph is told to run.
    runMainGraph();
    return true;
}

bool VSrc_VN527::switchPushSourceTimeShift(int source, int, int option) {
    pauseTimeShift(option);
    // The sink graph is stopped while the input changes and told to run again before the jump to
    // live.
    stopSinkGraph();
    {
        SoundBracket bracket(soundCard_);
        hw_->selectVideoSource(source);
        hw_->refreshVideoDecoder();
        runSinkGraph();
        jumpTimeShiftToLive(option);
    }
    return true;
}

// The calls of one strategy operation on the device and the sound card, merged in order, with the
// clock's advance between them written as "wait N".
#pragma once

#include <string>
#include <vector>

#include "ISoundCardCtl.h"
#include "kivotest/RecordingHwControl.h"

namespace strategytest {

class RecordingSoundCard : public ISoundCardCtl {
  public:
    explicit RecordingSoundCard(const kivo::test::RecordingHwControl& hw) : hw_(hw) {}
    void selectCaptureLine(bool mute) override { note("line(" + std::to_string(mute) + ")"); }
    SoundCardLevel* setVolume(int) override { return nullptr; }
    SoundCardLevel* getVolume() override { return nullptr; }
    bool setMute(bool mute) override {
        muted = mute;
        note("setMute(" + std::to_string(mute) + ")");
        return true;
    }
    bool getMute() override {
        note("getMute");
        return muted;
    }
    bool muted = false;

    // The merged log; device getters (the graph builder's) are left out.
    std::vector<std::string> log() const;
    void clear() { events_.clear(); }

  private:
    struct Event {
        size_t position;  // device calls made before it
        unsigned long time;
        std::string text;
    };
    void note(std::string text);
    const kivo::test::RecordingHwControl& hw_;
    std::vector<Event> events_;
};

}  // namespace strategytest

#include <functional>

namespace strategytest {

// Runs `work` on a thread of its own with a virtual clock installed, and moves the clock on, 10 ms at a
// time, only while that thread sleeps in a timed wait; so the clock's advance between two of its calls
// is exactly what it slept.
void runOnVirtualClock(const std::function<void()>& work);

}  // namespace strategytest

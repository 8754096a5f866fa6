// A program's side of the capture engine, as the viewer drives it: a main window that receives the
// engine's notifications, the mailbox with a callback that posts each command's start and end to
// that window, and a message pump. Used by the engine's run script, its end-to-end test and its
// benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EngineRecords.h"
#include "ICmdQueue.h"
#include "win/types.h"

namespace kivo::enginerun {

class EngineDriver {
  public:
    struct Answer {
        int result = -1;
        intptr_t output = 0;
        int started = 0;    // start callbacks seen
        int completed = 0;  // completion callbacks seen
    };

    // Initialises COM for the calling (user-interface) thread and makes the main window.
    EngineDriver();
    ~EngineDriver();
    EngineDriver(const EngineDriver&) = delete;
    EngineDriver& operator=(const EngineDriver&) = delete;

    // Registers the time-shift filters beside the engine library, as the installer does.
    static bool registerTimeShiftServers();
    // As the user does in the soft-decoder form: the program-stream splitter found by the search and
    // its default decoders; false when the search finds none.
    static bool chooseProgramStreamDecoders();

    // Registers the window, opens the mailbox and starts the engine; true once the engine has
    // announced its first state within `ms`.
    bool start(int ms = 10000);
    // Closes the engine and the mailbox (also done by the destructor).
    void close();

    // Posts one command and pumps until its completion arrives or `ms` pass.
    Answer send(int command, intptr_t parameter = 0, int ms = 30000);
    // Posts without waiting (the answer arrives through lastAnswer()).
    bool post(int command, intptr_t parameter);
    const Answer& lastAnswer() const { return answer_; }

    // Handles the thread's messages until `done` holds or `ms` of real time pass.
    bool pumpUntil(const std::function<bool()>& done, int ms);
    void pumpFor(int ms) {
        pumpUntil([] { return false; }, ms);
    }

    HWND window() const { return window_; }
    // The preview parameter of the viewer's TV input in its window (720 x 480, windowed).
    CmdParamRecord tvPreview() const;
    // Every NOTIFY_STATE_CHANGED value so far.
    const std::vector<int>& states() const { return states_; }
    // Every NOTIFY_TIME_SHIFT_STATUS value so far (cleared by the caller as it likes).
    std::vector<intptr_t>& timeShiftValues() { return timeShift_; }
    // Every notification so far, with its value.
    const std::vector<std::pair<int, intptr_t>>& notices() const { return notices_; }

  private:
    class CallBack;
    void onCommandNotify(bool started, ICommand* command);

    HWND window_ = nullptr;
    std::unique_ptr<CallBack> callback_;
    bool started_ = false;
    std::vector<int> states_;
    std::vector<intptr_t> timeShift_;
    std::vector<std::pair<int, intptr_t>> notices_;
    Answer answer_;
};

// The store's record file name as a path of this machine (drive letters mapped).
std::string hostPathOf(const char* windowsPath);

}  // namespace kivo::enginerun

// The engine's one worker thread: waits on the mailbox, its stop event and the graph's event, runs
// each command through the dispatcher and the periodic work on every wait time-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "win/types.h"

class ICmdQueue;

// What the worker drives: the command dispatcher.
class IDsDispatcher {
  public:
    virtual void storeCommandSettings(int* command, intptr_t* parameter) = 0;
    virtual int execute(int command, intptr_t parameter, intptr_t* output) = 0;
    virtual void onGraphEvent() = 0;
    virtual void onTick(int hardwareId, bool limitCheckTick) = 0;
    // The graph's notify event for the next wait, 0 when there is none.
    virtual HANDLE getNotifyEvent() = 0;
    virtual ~IDsDispatcher() = default;
};

// The wait time-out for a hardware id: 350 ms for the boards that are polled, 2000 ms for the others.
int dsLoopTimeout(int hardwareId);
// Ticks in one period of about five seconds.
int dsTickPeriod(int timeoutMs);
// Whether the tick with this counter value runs the record-limit check.
bool dsIsLimitCheckTick(int counter, int period);
// Wait time-outs counted by every worker of the process.
int dsTickCounter();

class DsThread {
  public:
    // Makes the dispatcher on the worker thread; the engine's own MsgControl without one.
    using DispatcherFactory = std::function<std::unique_ptr<IDsDispatcher>()>;

    explicit DsThread(ICmdQueue* mailbox, DispatcherFactory factory = {});
    ~DsThread();
    DsThread(const DsThread&) = delete;
    DsThread& operator=(const DsThread&) = delete;

    bool isReady() const { return ready_.load(); }
    // Asks the thread to end and signals the stop event.
    void terminate();
    // Blocks until the thread has ended; the calling thread goes on answering messages sent to its
    // windows, which the worker's graph teardown may send.
    void waitFor();
    // As waitFor, without the calling thread's message queue: for the end of the process, when the
    // thread's own objects of the platform are already gone.
    void waitForAtExit();

  private:
    static DWORD WINAPI threadMain(LPVOID self);
    void execute();
    void runLoop(int hardwareId);
    void processCommand();

    std::unique_ptr<IDsDispatcher> dispatcher_;
    HANDLE stopEvent_;
    ICmdQueue* mailbox_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> ended_{false};
    DispatcherFactory factory_;
    HANDLE thread_ = nullptr;
};

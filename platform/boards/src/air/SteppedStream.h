// What the boards' encoder and multiplex share: a stream made one picture period at a time, either
// all at once or on a thread paced by the platform clock (so a virtual clock in tests drives it
// frame by frame), its error and its output to a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "win/types.h"

namespace kivo::boards {

class SteppedStream {
  public:
    explicit SteppedStream(const char* who) : who_(who) {}
    virtual ~SteppedStream() = default;  // the owner stops the stream first
    SteppedStream(const SteppedStream&) = delete;
    SteppedStream& operator=(const SteppedStream&) = delete;

    // Runs step(n) for n = 0, 1, ... at start + n * periodNum / periodDen seconds of the platform
    // clock on a thread of its own, until stopped or a step fails.
    bool startPaced(int64_t periodNum, int64_t periodDen);
    // Stops the thread and ends the stream.
    void stopStream();
    // Runs `count` steps at once on the calling thread, then ends the stream.
    bool runSteps(int count);

    bool running() const { return running_; }
    uint64_t frames() const { return frames_; }
    std::string error() const;
    void setError(const std::string& e);

  protected:
    virtual bool step(uint64_t n) = 0;
    virtual void finish() = 0;  // writes the stream's end; idempotent
    void resetFrames() { frames_ = 0; }

  private:
    void run(int64_t periodNum, int64_t periodDen);

    const char* who_;
    std::thread thread_;
    HANDLE stopEvent_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> frames_{0};
    mutable std::mutex errorLock_;
    std::string error_;
};

using ByteSink = std::function<void(const uint8_t* data, size_t size)>;

// Writes what `produce` sends to its sink into a file; the error is produce's or the file's.
bool writeStreamFile(const std::string& path, std::string* error,
                     const std::function<bool(const ByteSink& sink, std::string* why)>& produce);

}  // namespace kivo::boards

// Push source: an output pin that fills and delivers samples on its own streaming thread.
#pragma once

#include <atomic>
#include <thread>

#include "dshow/base/filter.h"

namespace kivo::dshow {

class SourceStream : public BaseOutputPin {
  public:
    SourceStream(BaseFilter* filter, std::wstring name) : BaseOutputPin(filter, std::move(name)) {}
    ~SourceStream() override;

    // Fills one sample: S_OK delivers it, S_FALSE ends the stream, a failure ends it with EC_ERRORABORT.
    virtual HRESULT fillBuffer(IMediaSample* sample) = 0;
    virtual HRESULT onThreadCreate() { return S_OK; }
    virtual HRESULT onThreadDestroy() { return S_OK; }
    virtual HRESULT onThreadStartPlay() { return S_OK; }

    // Starting and stopping the streaming thread with the filter's state.
    HRESULT active() override;
    HRESULT inactive() override;
    bool threadRunning() const { return thread_.joinable(); }
    // Asks the thread to pause its loop, flush downstream and run again (after a seek).
    bool stopRequested() const { return stop_.load(); }

  protected:
    HRESULT startThread();
    void stopThread();

  private:
    void threadMain();
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace kivo::dshow

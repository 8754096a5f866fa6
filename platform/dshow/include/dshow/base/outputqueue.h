// A queue and thread of its own for one output pin, so that a peer that holds a sample (a renderer
// waiting for its time) holds back only its own stream, not the others the same thread feeds.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "dshow/base/filter.h"

namespace kivo::dshow {

class OutputQueue {
  public:
    explicit OutputQueue(BaseOutputPin* pin) : pin_(pin) {}
    ~OutputQueue() { stop(); }
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // From the pin's active(): what comes from now on goes through the thread.
    void start();
    // From the pin's inactive(), once the peer no longer blocks (the graph stops downstream first):
    // what is still queued is dropped.
    void stop();

    // Queued in order behind the samples before them; delivered at once while no thread runs.
    // A sample refused downstream is dropped: the next one is tried.
    HRESULT deliver(IMediaSample* sample);
    void deliverEndOfStream();
    void deliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // The queued samples are dropped and none are taken until the flush ends; the end of the flush waits
    // for the delivery in hand, so no sample from before it follows.
    void deliverBeginFlush();
    void deliverEndFlush();

  private:
    struct Item {
        enum Kind { Sample, EndOfStream, Segment } kind;
        com::ComPtr<IMediaSample> sample;
        REFERENCE_TIME start = 0, stop = 0;
        double rate = 1.0;
        HRESULT result = S_OK;
    };
    HRESULT push(Item item);
    void deliverNow(Item& item);
    void main();

    BaseOutputPin* pin_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::thread thread_;
    bool running_ = false;
    bool quit_ = false;
    bool flushing_ = false;
    bool busy_ = false;  // an item taken off the queue is being delivered
};

}  // namespace kivo::dshow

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
    // capacity: the most items queued; a sample beyond it waits for room, which holds the sender back
    // (0: as many as the pin's buffers allow).
    explicit OutputQueue(BaseOutputPin* pin, size_t capacity = 0) : pin_(pin), capacity_(capacity) {}
    ~OutputQueue() { stop(); }
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // From the pin's active(): what comes from now on goes through the thread.
    void start();
    // From the pin's inactive(), once the peer no longer blocks (the graph stops downstream first):
    // what is still queued is dropped.
    void stop();

    // Queued in order behind the samples before them (after waiting for room); delivered at once while
    // no thread runs.
    // A sample refused downstream is dropped: the next one is tried.
    HRESULT deliver(IMediaSample* sample);
    void deliverEndOfStream();
    void deliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    // The queued samples are dropped and none are taken until the flush ends; the end of the flush waits
    // for the delivery in hand, so no sample from before it follows.
    void deliverBeginFlush();
    void deliverEndFlush();

    // The result of the latest queued sample downstream refused since the start or the last flush
    // (S_OK: none was), for a sender that stops sending a stream downstream no longer takes.
    HRESULT refused();
    // Returns once everything queued has gone downstream, or a flush or a stop cut it short.
    void waitUntilDelivered();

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
    const size_t capacity_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::thread thread_;
    bool running_ = false;
    bool quit_ = false;
    bool flushing_ = false;
    bool busy_ = false;  // an item taken off the queue is being delivered
    HRESULT refused_ = S_OK;
};

}  // namespace kivo::dshow

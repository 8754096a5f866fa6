// The output pin's own delivery thread.
#include "dshow/base/outputqueue.h"

namespace kivo::dshow {

// A second call while running does nothing. The flags are reset before the thread exists, so a
// queue that was stopped in the middle of a flush starts afresh.
void OutputQueue::start() {
    std::lock_guard<std::mutex> g(lock_);
    if (running_) return;
    running_ = true;
    quit_ = false;
    flushing_ = false;
    refused_ = S_OK;
    thread_ = std::thread([this] { main(); });
}

void OutputQueue::stop() {
    // The thread object is moved here so that the join happens without lock_. The thread needs
    // that lock to leave main(), and joining while holding it would hang.
    std::thread t;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!running_) return;
        running_ = false;
        quit_ = true;
        items_.clear();
        t = std::move(thread_);
    }
    changed_.notify_all();
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    std::lock_guard<std::mutex> g(lock_);
    quit_ = false;
    flushing_ = false;
}

void OutputQueue::deliverNow(Item& item) {
    switch (item.kind) {
        case Item::Sample:
            item.result = pin_->deliver(item.sample.get());
            break;
        case Item::EndOfStream:
            pin_->deliverEndOfStream();
            break;
        case Item::Segment:
            pin_->deliverNewSegment(item.start, item.stop, item.rate);
            break;
    }
}

// While the thread runs, an item is only queued, and S_OK says nothing about its delivery; a later
// refusal shows in refused(). When stopped, the item goes out on the caller's own thread and the
// real result comes back.
HRESULT OutputQueue::push(Item item) {
    {
        std::unique_lock<std::mutex> g(lock_);
        // Only samples wait for room, and capacity 0 means no limit. End of stream and segments
        // join even a full queue, so control items are not held up.
        if (running_ && capacity_ > 0 && item.kind == Item::Sample && items_.size() >= capacity_) {
            changed_.wait(g, [&] { return items_.size() < capacity_ || flushing_ || !running_; });
            if (!running_) return VFW_E_WRONG_STATE;  // stopped meanwhile: the sample goes nowhere
        }
        if (running_) {
            // Also reached by a sender whose wait was ended by a flush: its sample is dropped, not
            // queued behind the flush.
            if (flushing_) return S_FALSE;
            items_.push_back(std::move(item));
            changed_.notify_all();
            return S_OK;
        }
    }
    deliverNow(item);
    return item.result;
}

HRESULT OutputQueue::deliver(IMediaSample* sample) {
    return push({Item::Sample, com::ComPtr<IMediaSample>(sample)});
}

void OutputQueue::deliverEndOfStream() {
    push({Item::EndOfStream, nullptr});
}

void OutputQueue::deliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    push({Item::Segment, nullptr, start, stop, rate});
}

void OutputQueue::deliverBeginFlush() {
    {
        std::lock_guard<std::mutex> g(lock_);
        flushing_ = true;
        items_.clear();
    }
    // Wakes senders that wait for room, so they see flushing_ and give up.
    changed_.notify_all();
    pin_->deliverBeginFlush();  // lets a delivery held downstream return
}

void OutputQueue::deliverEndFlush() {
    {
        std::unique_lock<std::mutex> g(lock_);
        // Waits for the item in the thread's hands, so that nothing from before the flush can
        // arrive downstream after its end.
        changed_.wait(g, [&] { return !busy_; });
        items_.clear();
        flushing_ = false;
        refused_ = S_OK;
    }
    pin_->deliverEndFlush();
}

HRESULT OutputQueue::refused() {
    std::lock_guard<std::mutex> g(lock_);
    return refused_;
}

// Also returns on a stop or a flush, so coming back does not prove that everything was delivered.
void OutputQueue::waitUntilDelivered() {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [&] { return !running_ || quit_ || flushing_ || (items_.empty() && !busy_); });
}

void OutputQueue::main() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        changed_.wait(g, [&] { return quit_ || !items_.empty(); });
        if (quit_) break;
        Item item = std::move(items_.front());
        items_.pop_front();
        // Set under the same lock as the removal. Otherwise waitUntilDelivered could find the
        // queue empty while its last item was still on the way.
        busy_ = true;
        if (capacity_ > 0) changed_.notify_all();  // room for a sender held by the capacity
        // Delivery may block for long; without the lock, senders, flush and stop can still get in.
        g.unlock();
        deliverNow(item);
        item.sample = nullptr;  // back to the allocator before the next wait
        g.lock();
        // S_FALSE counts as a refusal too. Results during a flush are expected ones and would
        // wrongly mark the stream as refused.
        if (item.kind == Item::Sample && item.result != S_OK && !flushing_) refused_ = item.result;
        busy_ = false;
        changed_.notify_all();
    }
    busy_ = false;
    changed_.notify_all();
}

}  // namespace kivo::dshow

// What a simulated driver logged of the requests each board received, kept per board for tests to read.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "boards/Machine.h"

namespace kivo::boards::ks {

// Past `limit` entries a board's oldest go first.
template <class Request>
class BoardLog {
  public:
    explicit BoardLog(size_t limit = std::numeric_limits<size_t>::max()) : limit_(limit) {}

    void add(const Board& board, Request r) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Request>& l = logs_[board.name()];
        if (l.size() >= limit_) l.erase(l.begin());
        l.push_back(std::move(r));
    }
    std::vector<Request> of(const Board& board) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = logs_.find(board.name());
        return it == logs_.end() ? std::vector<Request>{} : it->second;
    }
    void clear(const Board& board) {
        std::lock_guard<std::mutex> lock(mutex_);
        logs_.erase(board.name());
    }

  private:
    size_t limit_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Request>> logs_;
};

}  // namespace kivo::boards::ks

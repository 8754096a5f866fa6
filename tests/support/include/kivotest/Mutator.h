// Seeded mutations of a valid input, for the readers' fuzz tests: the same cases on every run.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::test {

class Mutator {
  public:
    explicit Mutator(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

    uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

    // One to eight changes: flipped bits, bytes set to edge values, numbers' digits, runs copied,
    // inserted or cut, and now and then a truncation.
    std::string mutate(std::string s) {
        static const char edges[] = {'\0', '\xFF', '\x7F', '\x80', '9', '-', '<', '>', '"', '=', '\n', '['};
        const size_t changes = 1 + below(8);
        for (size_t i = 0; i < changes; ++i) {
            const size_t at = below(s.size() + 1);
            switch (below(7)) {
                case 0:
                    if (at < s.size()) s[at] = static_cast<char>(s[at] ^ (1 << below(8)));
                    break;
                case 1:
                    if (at < s.size()) s[at] = edges[below(sizeof edges)];
                    break;
                case 2:
                    s.insert(at, std::to_string(static_cast<int64_t>(next())));
                    break;
                case 3: {
                    const size_t from = below(s.size() + 1), n = below(64);
                    s.insert(at, s.substr(from, n));
                    break;
                }
                case 4:
                    s.erase(at, below(64));
                    break;
                case 5:
                    s.insert(at, std::string(below(2048), edges[below(sizeof edges)]));
                    break;
                default:
                    if (below(4) == 0) s.resize(below(s.size() + 1));
                    break;
            }
        }
        return s;
    }

  private:
    uint64_t state_;
};

}  // namespace kivo::test

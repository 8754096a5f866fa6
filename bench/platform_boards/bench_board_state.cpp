// Board state: what a read that finds nothing changed costs, against one system call (access on the
// key's file) in the same run; the ratio is the figure (goal: well below 1, such a read makes none).
// Beside it, for reference: a read after another copy wrote, a write, and a lock held around a read
// (as an I2C transfer does).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "boards/Machine.h"

using kivo::boards::BoardState;

namespace {

const std::string& folder() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/bench_board_state_XXXXXX";
        return std::string(mkdtemp(tmpl) ? tmpl : "/tmp/bench_board_state");
    }();
    return dir;
}

double secondsSince(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void BM_UnchangedReadAgainstOneSystemCall(benchmark::State& state) {
    BoardState s(folder() + "/read");
    s.setInt("present", 1);
    const std::string path = s.folder() + "/present";
    constexpr int kBatch = 1000;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(s.getInt("present"));
        ours += secondsSince(a);
        a = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(::access(path.c_str(), F_OK));
        theirs += secondsSince(a);
    }
    const double reads = static_cast<double>(state.iterations()) * kBatch;
    state.counters["read_ns"] = ours / reads * 1e9;
    state.counters["syscall_ns"] = theirs / reads * 1e9;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_UnchangedReadAgainstOneSystemCall)->Unit(benchmark::kMicrosecond);

void BM_ReadAfterAnotherWrote(benchmark::State& state) {
    BoardState s(folder() + "/other");
    BoardState other(s.folder());
    long long n = 0;
    for (auto _ : state) {
        other.setInt("n", ++n);
        benchmark::DoNotOptimize(s.getInt("n"));
    }
}
BENCHMARK(BM_ReadAfterAnotherWrote)->Unit(benchmark::kMicrosecond);

void BM_Write(benchmark::State& state) {
    BoardState s(folder() + "/write");
    long long n = 0;
    for (auto _ : state) s.setInt("n", ++n);
}
BENCHMARK(BM_Write)->Unit(benchmark::kMicrosecond);

void BM_LockAroundARead(benchmark::State& state) {
    BoardState s(folder() + "/lock");
    s.setInt("regs", 7);
    for (auto _ : state) {
        BoardState::Lock l(s);
        benchmark::DoNotOptimize(s.getInt("regs"));
    }
}
BENCHMARK(BM_LockAroundARead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

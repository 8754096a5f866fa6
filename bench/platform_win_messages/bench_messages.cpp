// Post-to-dispatch latency of window messages (same process, other thread; other process) and the
// latency of a bare Unix-domain datagram between two processes, for comparison; the round trip of
// SendMessage to the other process beside a datagram's there and back. Each on the machine as it is
// (/0) and with a second process spinning on every core (/1). At the end, for each case of ours, the
// p99 of every repetition beside its socket's, and their medians. All carry 64-byte records, and no
// sample is left out (the first, which connects, counts too).
//
// Usage: bench_platform_win_messages [--benchmark_repetitions=6 ...]
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../spinners.h"
#include "win/window.h"

extern char** environ;

namespace {

int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The p99s of every run, by case and load, for the summary: each case of ours beside its socket peer.
enum Case { kPost, kPostPeer, kSend, kSendPeer, kCases };
std::vector<double> g_p99[kCases][2];  // [case][spinning]

void report(benchmark::State& state, std::vector<int64_t> ns, std::vector<double>* p99s = nullptr) {
    if (ns.empty()) return;
    std::sort(ns.begin(), ns.end());
    const double p99 = static_cast<double>(ns[std::min(ns.size() - 1, ns.size() * 99 / 100)]) / 1000.0;
    state.counters["median_us"] = static_cast<double>(ns[ns.size() / 2]) / 1000.0;
    state.counters["p99_us"] = p99;
    state.counters["max_us"] = static_cast<double>(ns.back()) / 1000.0;
    if (p99s) p99s->push_back(p99);
}

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The window thread of the in-process case: records the latency of each message it dispatches.
std::atomic<int64_t> g_lastLatency{0};
std::atomic<uint64_t> g_handled{0};

LRESULT CALLBACK localProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 1) {
        g_lastLatency.store(nowNs() - lParam);
        g_handled.fetch_add(1, std::memory_order_release);
        return 0;
    }
    return DefWindowProcA(h, msg, wParam, lParam);
}

void BM_PostToDispatchSameProcess(benchmark::State& state) {
    std::promise<std::pair<HWND, DWORD>> made;
    std::thread loop([&made] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = localProc;
        wc.lpszClassName = "KivoBenchLocal";
        RegisterClassA(&wc);
        HWND h =
            CreateWindowExA(0, "KivoBenchLocal", "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
        made.set_value({h, GetCurrentThreadId()});
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
        DestroyWindow(h);
        UnregisterClassA("KivoBenchLocal", nullptr);
    });
    auto [h, tid] = made.get_future().get();
    std::vector<int64_t> samples;
    for (auto _ : state) {
        uint64_t before = g_handled.load(std::memory_order_acquire);
        PostMessageA(h, WM_USER + 1, 0, static_cast<LPARAM>(nowNs()));
        while (g_handled.load(std::memory_order_acquire) == before) std::this_thread::yield();
        samples.push_back(g_lastLatency.load());
    }
    PostThreadMessageA(tid, WM_QUIT, 0, 0);
    loop.join();
    report(state, std::move(samples));
}
BENCHMARK(BM_PostToDispatchSameProcess)->UseRealTime()->Iterations(20000);

LRESULT CALLBACK benchProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(h, msg, wParam, lParam);
}

// Our window and the peer process, which answers on its own window.
struct BenchPeer {
    HWND home = nullptr;
    HWND hwnd = nullptr;
    pid_t pid = -1;
    BenchPeer() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = benchProc;
        wc.lpszClassName = "KivoBenchHome";
        RegisterClassA(&wc);
        home =
            CreateWindowExA(0, "KivoBenchHome", "Bench", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(home)));
        std::string program = KIVO_BENCH_PEER;
        char* argv[] = {program.data(), hex, nullptr};
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            pid = -1;
            return;
        }
        MSG m;
        while (!hwnd && GetMessageA(&m, nullptr, 0, 0) > 0)
            if (m.message == WM_USER + 100) hwnd = reinterpret_cast<HWND>(m.wParam);
    }
    ~BenchPeer() {
        if (hwnd) PostMessageA(hwnd, WM_CLOSE, 0, 0);
        if (pid > 0) waitpid(pid, nullptr, 0);
        DestroyWindow(home);
        UnregisterClassA("KivoBenchHome", nullptr);
    }
    BenchPeer(const BenchPeer&) = delete;
    BenchPeer& operator=(const BenchPeer&) = delete;
};

void BM_PostToDispatchOtherProcess(benchmark::State& state) {
    BenchPeer bench;
    if (!bench.hwnd) {
        state.SkipWithError("peer did not start");
        return;
    }
    const HWND peer = bench.hwnd;
    MSG m;
    const bool spinning = state.range(0) != 0;
    std::vector<int64_t> samples;
    kivobench::Spinners load(spinning);
    for (auto _ : state) {
        PostMessageA(peer, WM_USER + 1, 0, static_cast<LPARAM>(nowNs()));
        while (GetMessageA(&m, nullptr, 0, 0) > 0 && m.message != WM_USER + 2) {
        }
        samples.push_back(m.lParam);
    }
    report(state, std::move(samples), &g_p99[kPost][spinning]);
}
BENCHMARK(BM_PostToDispatchOtherProcess)->UseRealTime()->Iterations(20000)->Arg(0)->Arg(1);

// A child process that answers each datagram on the socket pair with one of the same size: with its
// latency in the first eight bytes (the sender's clock reading replaced by the time it took to come),
// or as it came.
struct EchoChild {
    int fd = -1;
    pid_t pid = -1;
    explicit EchoChild(bool stampLatency) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int64_t buf[8];
            for (;;) {
                ssize_t n = recv(fds[1], buf, sizeof buf, 0);
                if (n <= 0) _exit(0);
                if (stampLatency) buf[0] = nowNs() - buf[0];
                send(fds[1], buf, static_cast<size_t>(n), 0);
            }
        }
        close(fds[1]);
        fd = fds[0];
    }
    ~EchoChild() {
        if (fd >= 0) close(fd);
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Times `iterations` datagrams there and back to an echoing child; the sample of each is what
// `sample` makes of the clock before the send and the record that came back.
template <class Sample>
void echoLoop(benchmark::State& state, bool stampLatency, std::vector<double>* p99, Sample sample) {
    EchoChild child(stampLatency);
    if (child.fd < 0 || child.pid < 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    int64_t buf[8] = {};
    static_assert(sizeof buf == 64, "the size of a message record");
    const bool spinning = state.range(0) != 0;
    std::vector<int64_t> samples;
    kivobench::Spinners load(spinning);
    for (auto _ : state) {
        const int64_t t0 = nowNs();
        buf[0] = t0;
        send(child.fd, buf, sizeof buf, 0);
        recv(child.fd, buf, sizeof buf, 0);
        samples.push_back(sample(t0, buf[0]));
    }
    report(state, std::move(samples), p99 + spinning);
}

// The floor under the cross-process case: a bare datagram to a child process, measured as the message
// is: the sender reads the clock before sending, the child once when the datagram is in, and the child
// sends its latency back in a datagram of the same size (one thread woken each way, as with the peer).
void BM_UnixSocketOneWay(benchmark::State& state) {
    echoLoop(state, true, g_p99[kPostPeer], [](int64_t, int64_t latency) { return latency; });
}
BENCHMARK(BM_UnixSocketOneWay)->UseRealTime()->Iterations(20000)->Arg(0)->Arg(1);

// SendMessage to the other process's window, from the call to its answer.
void BM_SendOtherProcessRoundTrip(benchmark::State& state) {
    BenchPeer peer;
    if (!peer.hwnd) {
        state.SkipWithError("peer did not start");
        return;
    }
    const bool spinning = state.range(0) != 0;
    std::vector<int64_t> samples;
    kivobench::Spinners load(spinning);
    for (auto _ : state) {
        const int64_t t0 = nowNs();
        SendMessageA(peer.hwnd, WM_USER + 3, 0, 0);
        samples.push_back(nowNs() - t0);
    }
    report(state, std::move(samples), &g_p99[kSend][spinning]);
}
BENCHMARK(BM_SendOtherProcessRoundTrip)->UseRealTime()->Iterations(20000)->Arg(0)->Arg(1);

// Its floor: a bare datagram to an echoing child process and back.
void BM_UnixSocketRoundTrip(benchmark::State& state) {
    echoLoop(state, false, g_p99[kSendPeer], [](int64_t t0, int64_t) { return nowNs() - t0; });
}
BENCHMARK(BM_UnixSocketRoundTrip)->UseRealTime()->Iterations(20000)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    // A runtime folder of the run's own, so the benchmark never meets the user's programs.
    char dir[] = "/tmp/kivo-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto above = [](const std::vector<double>& v) {
        return static_cast<size_t>(std::count_if(v.begin(), v.end(), [](double p) { return p > 100.0; }));
    };
    auto maxOf = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    const char* names[kCases] = {"message", "socket", "send", "socket round trip"};
    for (int spinning = 0; spinning < 2; ++spinning) {
        const char* load = spinning ? "every core spinning" : "machine as it is";
        for (int ours : {kPost, kSend}) {
            const std::vector<double>& runs = g_p99[ours][spinning];
            const std::vector<double>& peer = g_p99[ours + 1][spinning];
            if (runs.empty()) continue;
            for (int kind : {ours, ours + 1}) {
                std::printf("%s: %s p99 per repetition (us):", load, names[kind]);
                for (double p : g_p99[kind][spinning]) std::printf(" %.1f", p);
                std::printf("\n");
            }
            const double median = medianOf(runs), floor = medianOf(peer);
            std::printf(
                "%s: %s p99 median %.1f us (max %.1f, %zu of %zu above 100), %s p99 median %.1f us "
                "(max %.1f, %zu of %zu above 100), ratio %.2f\n",
                load, names[ours], median, maxOf(runs), above(runs), runs.size(), names[ours + 1], floor,
                maxOf(peer), above(peer), peer.size(), floor > 0 ? median / floor : 0.0);
        }
    }
    kivo::win::testing::resetWindows();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}

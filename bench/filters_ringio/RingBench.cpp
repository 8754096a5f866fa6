// Timed run of the time-shift ring: write and read MB/s through the buffer beside dd, seek latency, and a
// DVD-rate recording made durable every 64 KiB beside a plain write+fdatasync loop.
//
//   bench_filters_ringio [folder] [megabytes] [recording seconds]
// writes and reads `megabytes` (default 256) in 65536-byte blocks, first with dd, then through the
// buffer, into the same folder (default /tmp); the ratio buffer / dd is the figure. Then fills a
// 300 MB ring past its end and times seekToTime over the readable window. Then records three times
// `recording seconds` (default 15) at 6 Mbit/s, see recordAtDvdRate.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ICAsyncIo.h"
#include "windows.h"

extern char** environ;

namespace {

constexpr int32_t BS = 65536;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Runs dd with the given operands and answers its wall time in seconds, negative on failure.
double timeDd(const std::vector<std::string>& operands) {
    std::vector<std::string> args = {"dd"};
    args.insert(args.end(), operands.begin(), operands.end());
    args.push_back("status=none");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = seconds(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

void dropFile(const std::string& path) {
    ::unlink(path.c_str());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One period of the recording's clock: 64 KiB of a 6 Mbit/s stream.
constexpr auto kDvdPeriod = std::chrono::microseconds(static_cast<int64_t>(BS) * 8 * 1000000 / 6000000);
constexpr int32_t kPiece = 16384;  // the recording reaches the ring in pieces of this size

// Records `length` seconds of a 6 Mbit/s stream into a fresh ring, in 16 KiB pieces with fdatasync of its
// file after every 64 KiB, and beside it writes the same 64 KiB with write and fdatasync to a plain
// file of the same folder. Both run in every period of the stream's clock, in turns, so that they meet
// the same disk; the time inside the calls is the cost. A sync's time swings with what else the disk
// does, so the figure pairs the two of each period: the median of ring cost over plain cost.
double recordAtDvdRate(ringio2::ICAsyncIo* io, const std::string& folder, int length, int round) {
    const std::string ringFile = folder + "/ringbench-record.bin",
                      plainFile = folder + "/ringbench-plain.bin";
    const int periods =
        static_cast<int>(std::chrono::microseconds(std::chrono::seconds(length)) / kDvdPeriod);
    io->open(ringFile.c_str(), periods / 16 + 16);  // 16 blocks a megabyte: the recording never wraps
    const int ringFd = ::open(ringFile.c_str(), O_WRONLY);
    const int plainFd = ::open(plainFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (ringFd < 0 || plainFd < 0) return std::fprintf(stderr, "cannot open the recording files\n"), -1;
    std::vector<BYTE> block(BS);
    std::vector<double> ringMs, plainMs;
    bool failed = false;
    auto ring = [&] {
        const auto t = Clock::now();
        for (int32_t at = 0; at < BS && !failed; at += kPiece) {
            int32_t n = 0;
            failed = io->write(kPiece, block.data() + at, &n) != 0 || n != kPiece;
        }
        failed = failed || ::fdatasync(ringFd) != 0;
        ringMs.push_back(seconds(t) * 1e3);
    };
    auto plain = [&] {
        const auto t = Clock::now();
        failed = failed || ::write(plainFd, block.data(), BS) != BS || ::fdatasync(plainFd) != 0;
        plainMs.push_back(seconds(t) * 1e3);
    };
    auto due = Clock::now();
    for (int p = 0; p < periods && !failed; ++p) {
        for (int i = 0; i < BS; ++i) block[i] = static_cast<BYTE>(i * 13 + p);
        if (p % 2)
            ring(), plain();
        else
            plain(), ring();
        due += kDvdPeriod;
        std::this_thread::sleep_until(due);
    }
    ::close(ringFd);
    ::close(plainFd);
    io->close();
    dropFile(ringFile);
    dropFile(plainFile);
    if (failed) return std::fprintf(stderr, "the recording failed\n"), -1;
    double ringTotal = 0, plainTotal = 0;
    std::vector<double> paired;
    for (size_t i = 0; i < ringMs.size(); ++i) {
        ringTotal += ringMs[i];
        plainTotal += plainMs[i];
        paired.push_back(ringMs[i] / plainMs[i]);
    }
    const double ratio = median(paired);
    std::printf(
        "record %d: %d x 64 KiB  ring median %.3f ms total %.0f ms  plain median %.3f ms total %.0f ms"
        "  paired ratio %.3f\n",
        round, periods, median(ringMs), ringTotal, median(plainMs), plainTotal, ratio);
    return ratio;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 256;
    const int recordSeconds = argc > 3 ? std::atoi(argv[3]) : 15;
    const int blocks = megabytes * 16;
    const double mb = megabytes;
    ringio2::ICAsyncIo* io = Td_get_ISyncIo();

    const std::string ddFile = folder + "/ringbench-dd.bin";
    const std::string ringFile = folder + "/ringbench-ring.bin";
    const std::string count = "count=" + std::to_string(blocks);
    const double ddWrite = timeDd({"if=/dev/zero", "of=" + ddFile, "bs=65536", count});
    const double ddRead = timeDd({"if=" + ddFile, "of=/dev/null", "bs=65536", count});
    dropFile(ddFile);

    std::vector<BYTE> block(BS);
    for (int i = 0; i < BS; ++i) block[i] = static_cast<BYTE>(i * 13);
    io->open(ringFile.c_str(), megabytes + 1);  // no wrap: the same bytes on disk as dd's
    auto start = Clock::now();
    for (int b = 0; b < blocks; ++b) {
        int32_t n = 0;
        if (io->write(BS, block.data(), &n) != 0) return std::fprintf(stderr, "write failed at %d\n", b), 1;
    }
    const double ringWrite = seconds(start);
    start = Clock::now();
    // The last blocks are at the live edge, where a reader waits for more.
    const int readable = blocks - 2;
    for (int b = 0; b < readable; ++b)
        if (io->read(static_cast<int64_t>(b) * BS, BS, block.data()) != 0)
            return std::fprintf(stderr, "read failed at %d\n", b), 1;
    const double ringRead = seconds(start) * blocks / readable;
    io->close();
    dropFile(ringFile);

    std::printf("write MB/s: dd %.1f  ring %.1f  ratio %.2f\n", mb / ddWrite, mb / ringWrite,
                ddWrite / ringWrite);
    std::printf("read  MB/s: dd %.1f  ring %.1f  ratio %.2f\n", mb / ddRead, mb / ringRead,
                ddRead / ringRead);

    // A full 300 MB ring (4800 blocks) with the writer past its end; one block per 10 ms of stream.
    kivo::win::testing::installVirtualClock();
    io->open(ringFile.c_str(), 300);
    const int ringBlocks = 300 * 16 + 1000;
    for (int b = 0; b < ringBlocks; ++b) {
        int32_t n = 0;
        io->write(BS, block.data(), &n);
        kivo::win::testing::advanceVirtualClock(10);
    }
    REFERENCE_TIME first = 0, last = 0;
    io->getTimeRange(&first, &last);
    std::mt19937_64 random(7);
    std::uniform_int_distribution<REFERENCE_TIME> pick(first, last);
    const int seeks = 200000;
    start = Clock::now();
    int64_t sum = 0;
    for (int i = 0; i < seeks; ++i) {
        io->seekToTime(pick(random));
        sum += io->getSeekBlock();
    }
    const double perSeek = seconds(start) / seeks;
    std::printf("seekToTime on a full 300 MB ring: %.0f ns per seek (window %.1f s, checksum %lld)\n",
                perSeek * 1e9, static_cast<double>(last - first) / 1e7, static_cast<long long>(sum % 1000));
    io->close();
    dropFile(ringFile);
    kivo::win::testing::removeVirtualClock();

    std::vector<double> ratios;
    for (int round = 1; round <= 3; ++round) {
        const double r = recordAtDvdRate(io, folder, recordSeconds, round);
        if (r < 0) return 1;
        ratios.push_back(r);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("DVD-rate recording, ring cost over plain write+fdatasync: median %.3f (%.3f-%.3f)\n",
                ratios[1], ratios.front(), ratios.back());
    return 0;
}

// Timed run of the time-shift ring: write and read MB/s through the buffer beside dd, and seek latency.
//
//   bench_filters_ringio [folder] [megabytes]
// writes and reads `megabytes` (default 256) in 65536-byte blocks, first with dd, then through the
// buffer, into the same folder (default /tmp); the ratio buffer / dd is the figure. Then fills a
// 300 MB ring past its end and times seekToTime over the readable window.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 256;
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
    return 0;
}

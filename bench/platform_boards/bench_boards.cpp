// Encoder speed: the boards' hardware encoder (picture, tone, MPEG-2 and MP2 in a program stream)
// against the ffmpeg command line encoding the same pictures and sound with the same settings; the
// figure is the ratio of the two frame rates (goal: 0.9 or more).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "boards/air/HardwareEncoder.h"

using namespace kivo::boards;

namespace {

constexpr int kFrames = 300;  // ten seconds of NTSC

Reception channelFour() {
    Reception r;
    Programme p;
    p.label = "4";
    p.standard = findVideoStandard("NTSC_M");
    p.toneHz = 700;
    p.sound = kSoundStereo;
    r.programme = p;
    return r;
}

EncoderSettings dvdSettings() {
    EncoderSettings s;  // 720x480, 29.97, 6 Mbit/s constant, N 15 M 3, MP2 48 kHz 224 kbit/s
    return s;
}

std::string workDir() {
    char tmpl[] = "/tmp/bench_boards_XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "/tmp";
}

// The encoder's own input, written out raw for ffmpeg: pictures (I420) and sound (s16le).
void writeInput(const std::string& dir) {
    Reception r = channelFour();
    EncoderSettings s = dvdSettings();
    FILE* video = std::fopen((dir + "/in.yuv").c_str(), "wb");
    FILE* audio = std::fopen((dir + "/in.pcm").c_str(), "wb");
    EncoderOutputs out;
    out.frame = [&](const Picture& p, int64_t) {
        std::fwrite(p.y.data(), 1, p.y.size(), video);
        std::fwrite(p.u.data(), 1, p.u.size(), video);
        std::fwrite(p.v.data(), 1, p.v.size(), video);
    };
    out.audio = [&](const int16_t* d, int n, int64_t) { std::fwrite(d, sizeof(int16_t), 2 * n, audio); };
    HardwareEncoder enc;
    enc.encodeFrames(
        s, [r] { return r; }, out, kFrames);
    std::fclose(video);
    std::fclose(audio);
}

double seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void BM_EncoderAgainstFfmpeg(benchmark::State& state) {
    std::string dir = workDir();
    writeInput(dir);
    EncoderSettings s = dvdSettings();
    unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    std::string ffmpeg = "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 720x480 -r 30000/1001 -i '" +
                         dir + "/in.yuv' -f s16le -ar 48000 -ac 2 -i '" + dir +
                         "/in.pcm' -c:v mpeg2video -b:v 6000000 -minrate 6000000 -maxrate 6000000 "
                         "-bufsize 1835008 -g 15 -bf 2 -sc_threshold 1000000000 -threads " +
                         std::to_string(threads) + " -c:a mp2 -b:a 224k -f dvd -muxrate 10080000 '" + dir +
                         "/ffmpeg.mpg'";
    double ours = 0, theirs = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        EncoderOutputs out;
        out.stream = [&](const uint8_t*, size_t n) { bytes += n; };
        Reception r = channelFour();
        HardwareEncoder enc;
        auto t0 = std::chrono::steady_clock::now();
        if (!enc.encodeFrames(
                s, [r] { return r; }, out, kFrames))
            state.SkipWithError(enc.error().c_str());
        ours += seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        if (std::system(ffmpeg.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        theirs += seconds(t1);
    }
    double runs = static_cast<double>(state.iterations());
    state.counters["encoder_fps"] = kFrames * runs / ours;
    state.counters["ffmpeg_fps"] = kFrames * runs / theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["stream_MB"] = bytes / 1e6;
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_EncoderAgainstFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

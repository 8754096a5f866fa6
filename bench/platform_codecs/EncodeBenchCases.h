// What the encoder benchmarks share: the DVD and MPEG-1 cases, their pattern stored once in memory and as
// raw files, the ffmpeg command line that encodes those files with the same settings, and the figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PatternSource.h"

namespace encodebench {

constexpr int kFrames = 750;  // thirty seconds of PAL

struct EncodeCase {
    const char* name;
    int width, height;
    int mpegType;     // 1 or 2
    int bitRate;      // bit/s, constant
    int bufferBits;   // the decoder buffer our encoder sets for that type and rate
    bool interlaced;  // DVD: interlaced DCT and motion estimation
    int audioKbps;
    const char* container;  // ffmpeg's name of the multiplex our multiplexer writes
};

inline const EncodeCase kCases[] = {
    {"DVD", 720, 576, 2, 6000000, 224 * 1024 * 8, true, 224, "dvd"},
    {"MPEG-1", 352, 288, 1, 1150000, 40 * 1024 * 8, false, 224, "mpeg"},
};

// The pattern of one case drawn into memory once, and the raw copies of it that ffmpeg reads.
struct StoredInput {
    codectest::PatternSettings settings;
    std::string yuv, pcm;
};

inline void writeAll(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// `file` is the path of the raw copies less their extension.
inline StoredInput storeInput(const EncodeCase& c, const std::string& file, bool audio) {
    StoredInput in;
    in.settings.width = c.width;
    in.settings.height = c.height;
    in.settings.frames = kFrames;
    in.settings.audio = audio;
    in.settings.storedPictures = codectest::storePatternFrames(in.settings);
    in.yuv = file + ".yuv";
    writeAll(in.yuv, in.settings.storedPictures->data(), in.settings.storedPictures->size());
    if (audio) {
        in.settings.storedTone = codectest::storePatternTone(in.settings);
        in.pcm = file + ".pcm";
        writeAll(in.pcm, in.settings.storedTone->data(), in.settings.storedTone->size() * sizeof(int16_t));
    }
    return in;
}

inline std::string ffmpegCommand(const EncodeCase& c, const StoredInput& in, const std::string& out) {
    const std::string rate = std::to_string(c.bitRate);
    std::string cmd = "ffmpeg -v error -y -f rawvideo -pix_fmt yuyv422 -s " + std::to_string(c.width) + "x" +
                      std::to_string(c.height) + " -r 25 -i '" + in.yuv + "'";
    if (!in.pcm.empty()) cmd += " -f s16le -ar 48000 -ac 2 -i '" + in.pcm + "'";
    cmd += std::string(" -c:v ") + (c.mpegType == 1 ? "mpeg1video" : "mpeg2video") + " -b:v " + rate +
           " -minrate " + rate + " -maxrate " + rate + " -bufsize " + std::to_string(c.bufferBits) +
           " -g 13 -bf 2 -threads 1";
    if (c.interlaced) cmd += " -flags +ildct+ilme";
    cmd += in.pcm.empty() ? std::string(" -an") : " -c:a mp2 -b:a " + std::to_string(c.audioKbps) + "k";
    return cmd + " -f " + c.container + " '" + out + "'";
}

// Wall seconds of a shell command, negative when it fails.
inline double timeCommand(const std::string& cmd) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return rc == 0 ? t : -1;
}

// Pictures in the video stream of a file, as ffprobe counts them; -1 when it cannot read the file.
inline long countPictures(const std::string& file) {
    const std::string cmd =
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
        "stream=nb_read_packets -of csv=p=0 '" +
        file + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    long n = -1;
    if (std::fscanf(p, "%ld", &n) != 1) n = -1;
    return pclose(p) == 0 ? n : -1;
}

// Runs ours and ffmpeg one after the other in every iteration; the figure is ffmpeg's time over ours
// (above 1: ours is faster), its median and spread over the iterations. Both files must hold every picture,
// or the times compare unequal work.
template <class Ours, class Peer>
void compare(benchmark::State& state, Ours ours, Peer peer, const std::string& oursFile,
             const std::string& peerFile) {
    std::vector<double> ratios;
    double oursTotal = 0, peerTotal = 0;
    for (auto _ : state) {
        const double a = ours(), b = peer();
        if (a <= 0 || b <= 0) {
            state.SkipWithError("an encode failed");
            return;
        }
        oursTotal += a;
        peerTotal += b;
        ratios.push_back(b / a);
        state.SetIterationTime(a);
    }
    const long oursPictures = countPictures(oursFile), peerPictures = countPictures(peerFile);
    if (oursPictures != kFrames || peerPictures != kFrames) {
        state.SkipWithError(("pictures written: ours " + std::to_string(oursPictures) + ", ffmpeg " +
                             std::to_string(peerPictures))
                                .c_str());
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = static_cast<double>(ratios.size());
    state.counters["ours_fps"] = kFrames * n / oursTotal;
    state.counters["ffmpeg_fps"] = kFrames * n / peerTotal;
    state.counters["ffmpeg_over_ours_median"] = ratios[ratios.size() / 2];
    state.counters["ffmpeg_over_ours_min"] = ratios.front();
    state.counters["ffmpeg_over_ours_max"] = ratios.back();
}

}  // namespace encodebench

// Helpers of the GUI tests: ffmpeg as the independent picture coder, raw RGB frames to compare.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kivotest/TestEnv.h"

namespace guitest {

struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> data;  // RGB, row by row
    uint32_t at(int x, int y) const {
        const uint8_t* p = &data[(static_cast<size_t>(y) * width + x) * 3];
        return p[0] | (p[1] << 8) | (p[2] << 16);  // 0x00BBGGRR, as TColor
    }
};

inline bool ffmpeg(const std::string& args) {
    std::string out;
    return kivo::test::runCommand("ffmpeg -hide_banner -loglevel error -y " + args + " 2>&1", &out) == 0;
}

// The picture file decoded by ffmpeg into RGB.
inline Rgb decodeWithFfmpeg(const std::string& file) {
    Rgb r;
    std::string probe;
    kivo::test::runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + file + "'",
        &probe);
    if (std::sscanf(probe.c_str(), "%d,%d", &r.width, &r.height) != 2) return Rgb{};
    std::string raw = file + ".rgb";
    if (!ffmpeg("-i '" + file + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'")) return Rgb{};
    std::string bytes = kivo::test::readFile(raw);
    r.data.assign(bytes.begin(), bytes.end());
    if (r.data.size() != static_cast<size_t>(r.width) * r.height * 3) return Rgb{};
    return r;
}

// A 96 x 64 skin picture drawn by ffmpeg: a disc and a bar on a magenta (key colour) ground.
inline bool drawShapePicture(const std::string& file) {
    const std::string shape = "lt(hypot(X-30\\,Y-32)\\,22)+between(X\\,60\\,90)*between(Y\\,10\\,25)";
    auto channel = [&](const char* name, int in, int out) {
        return std::string(name) + "='if(" + shape + "\\," + std::to_string(in) + "\\," +
               std::to_string(out) + ")'";
    };
    return ffmpeg("-f lavfi -i \"color=0xFF00FF:s=96x64,format=rgb24,geq=" + channel("r", 40, 255) + ":" +
                  channel("g", 160, 0) + ":" + channel("b", 80, 255) + "\" -frames:v 1 -pix_fmt bgr24 '" +
                  file + "'");
}

inline double psnr(const Rgb& a, const Rgb& b) {
    if (a.data.size() != b.data.size() || a.data.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.data.size(); ++i) {
        double d = double(a.data[i]) - double(b.data[i]);
        se += d * d;
    }
    double mse = se / a.data.size();
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace guitest

// ffprobe and ffmpeg as independent readers of the encoder's and the multiplex's streams.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kivotest/TestEnv.h"

namespace airtest {

// The lines "key=value" of an ffprobe query, in order (keys repeat per stream or program).
inline std::vector<std::pair<std::string, std::string>> probeLines(const std::string& file,
                                                                   const std::string& args) {
    std::string out;
    kivo::test::runCommand("ffprobe -v error " + args + " -of default=nw=1 '" + file + "' 2>/dev/null", &out);
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return lines;
}

// The first value of each key of one stream ("v:0", "a:0").
inline std::map<std::string, std::string> probeStream(const std::string& file, const std::string& stream,
                                                      const std::string& entries) {
    std::map<std::string, std::string> m;
    for (auto& [k, v] : probeLines(file, "-select_streams " + stream + " -show_entries " + entries))
        m.emplace(k, v);
    return m;
}

// The luma plane of decoded picture `index` of the first video stream of `map` ("0:v:0", "0:p:2:v").
inline std::vector<uint8_t> decodeLuma(const std::string& file, const std::string& map, int index, int width,
                                       int height) {
    std::string raw = file + ".frame" + std::to_string(index) + ".gray";
    std::string cmd = "ffmpeg -v error -y -i '" + file + "' -map " + map + " -vf 'select=eq(n\\," +
                      std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt gray '" + raw + "'";
    if (kivo::test::runCommand(cmd) != 0) return {};
    std::string bytes = kivo::test::readFile(raw);
    if (bytes.size() != static_cast<size_t>(width) * height) return {};
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace airtest

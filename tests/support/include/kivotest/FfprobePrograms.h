// Test support: the programmes of a transport stream as ffprobe reads them, in ffprobe's order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kivo::test {

struct ProbedProgram {
    int number = 0, pmtPid = 0, pcrPid = 0, videoPid = 0;
    std::vector<std::pair<int, std::string>> audio;  // PID, codec
    std::string name;
};

std::vector<ProbedProgram> probePrograms(const std::string& tsPath);

}  // namespace kivo::test

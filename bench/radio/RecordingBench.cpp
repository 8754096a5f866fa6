// CPU time of an MP3 recording of the air's station through the player's recording graph (fmrecord on
// the simulated heron card), against ffmpeg encoding the same tone with libmp3lame at the recorder's
// rate, in the same run; and whether the recording kept every buffer (its duration by ffprobe).
//
// Usage: bench_radio_recording [seconds]   (default 30)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchMachine.h"

namespace {

double childCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds that a shell command's children spent, and its exit status.
double timed(const std::string& command, int* status) {
    const double before = childCpuSeconds();
    *status = std::system(command.c_str());
    return childCpuSeconds() - before;
}

std::string firstFileIn(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) return e.path().string();
    return {};
}

double durationOf(const std::string& path) {
    std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return 0;
    double d = 0;
    if (std::fscanf(p, "%lf", &d) != 1) d = 0;
    pclose(p);
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    const std::string dir = makeBenchMachine("kivo-bench-radio");
    if (dir.empty()) return 1;
    const std::string music = dir + "/music", plain = dir + "/plain";
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(plain);

    int status = 0;
    const double ours = timed(std::string(KIVO_BIN_DIR) + "/fmrecord 104300000 " + std::to_string(seconds) +
                                  " 2 '" + music + "' > /dev/null",
                              &status);
    const std::string recording = firstFileIn(music);
    if (status != 0 || recording.empty()) {
        std::fprintf(stderr, "the recording failed\n");
        return 1;
    }
    // The MP3 recorder's first output type: 16 kHz stereo at 32 kbit/s.
    const double theirs = timed(
        "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=1500:sample_rate=44100:duration=" +
            std::to_string(seconds) + " -ac 2 -ar 16000 -c:a libmp3lame -b:a 32k '" + plain + "/tone.mp3'",
        &status);
    const double duration = durationOf(recording);
    std::printf("MP3 recording of %d s: %.2f s CPU; ffmpeg libmp3lame: %.2f s CPU; ratio %.1f\n", seconds,
                ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    std::printf("recorded duration %.2f s (%s)\n", duration,
                duration >= seconds - 0.5 ? "no buffer dropped" : "buffers were dropped");
    std::filesystem::remove_all(dir);
    return duration >= seconds - 0.5 ? 0 : 2;
}

// Test streams made with ffmpeg and read back with ffprobe for the ring-buffer tests.
#include "RingTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "kivotest/TestEnv.h"

namespace ringtest {

// Supplies the ring tests with MPEG streams and with measurements of files. testStream runs ffmpeg
// for a named kind unless a non-empty file from an earlier call exists, and throws for an unknown
// kind or a failed run. privateCopy duplicates such a file through readBytes and writeBytes, while
// probe and videoPacketTimes parse ffprobe's text output. Paths go into the shell commands in
// single quotes, so they must not contain that character.
std::string testStream(const std::string& kind) {
    std::string args;
    if (kind == "small")
        args = "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine -t 4 -c:v mpeg2video -c:a mp2";
    else if (kind == "cbr")
        args =
            "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine -t 8 -c:v mpeg2video -b:v 4M "
            "-minrate 4M -maxrate 4M -bufsize 1835k -c:a mp2";
    else if (kind == "timecode")
        args =
            "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine -t 12 -c:v mpeg2video -b:v 3M "
            "-c:a mp2 -timecode 01:02:03:00";
    else
        throw std::invalid_argument(kind);
    const std::string folder = std::string(KIVO_TEST_BIN_DIR) + "/ringio-data";
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + kind + ".mpg";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    // Made under a private name and renamed, so parallel test processes never see half a file.
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    const std::string cmd = "ffmpeg -nostdin -v error -y " + args + " -f vob '" + temp + "'";
    if (kivo::test::runCommand(cmd) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
    // Both names lie in the same folder, so the rename replaces the target in one step, and when
    // two processes finish together the later file simply takes over.
    std::rename(temp.c_str(), path.c_str());
    return path;
}

std::string privateCopy(const std::string& path) {
    // The part from the last slash on is appended, so ".../small.mpg" becomes "/small.mpg" in the
    // new folder. The path must therefore contain a slash.
    const std::string copy = kivo::test::freshDir("stream") + path.substr(path.find_last_of('/'));
    writeBytes(copy, readBytes(path));
    return copy;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    // Opening at the end makes tellg give the file size. A file that can't be opened yields an
    // empty vector, just as an empty file does.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ProbeResult probe(const std::string& path) {
    ProbeResult r;
    std::string out;
    const std::string cmd =
        "ffprobe -v error -count_packets -show_entries stream=codec_type,nb_read_packets "
        "-show_entries format=duration -of default=nw=1 '" +
        path + "' 2>&1";
    // A failed run returns the default result with ok false. Error text is merged into the output,
    // so the loop below can also spot messages from a run that exits normally.
    if (kivo::test::runCommand(cmd, &out) != 0) return r;
    std::istringstream lines(out);
    std::string line, type;
    r.ok = true;
    while (std::getline(lines, line)) {
        if (line.rfind("codec_type=", 0) == 0) {
            // The packet count line doesn't name its stream, so the type is kept from the
            // codec_type line before it. Any type but video is counted as audio.
            type = line.substr(11);
        } else if (line.rfind("nb_read_packets=", 0) == 0) {
            const int n = std::stoi(line.substr(16));
            (type == "video" ? r.videoPackets : r.audioPackets) = n;
        } else if (line.rfind("duration=", 0) == 0) {
            r.duration = std::stod(line.substr(9));
        } else if (!line.empty()) {
            r.ok = false;  // anything else is an error message
        }
    }
    return r;
}

std::vector<std::pair<double, int64_t>> videoPacketTimes(const std::string& path) {
    std::vector<std::pair<double, int64_t>> times;
    std::string out;
    const std::string cmd =
        "ffprobe -v error -select_streams v -show_entries packet=pts_time,pos -of csv=p=0 '" + path + "'";
    if (kivo::test::runCommand(cmd, &out) != 0) return times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string pts = line.substr(0, comma), pos = line.substr(comma + 1);
        // Packets lacking a time or a position are dropped, so the result can hold fewer entries
        // than the stream has video packets.
        if (pts == "N/A" || pts.empty() || pos == "N/A" || pos.empty()) continue;
        times.emplace_back(std::stod(pts), std::stoll(pos));
    }
    return times;
}

}  // namespace ringtest

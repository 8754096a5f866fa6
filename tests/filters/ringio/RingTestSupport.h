// Shared fixtures of the ring-buffer tests: a recording store, MPEG test streams and ffprobe checks.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "ITimeShiftStore.h"

namespace ringtest {

// A store that hands out fixed settings and records every position report.
class FakeStore : public ITimeShiftStore {
  public:
    std::string recordFile, pauseFile, playFile;
    int systemSpaceMB = 0;
    int pauseBufferSizeMB = 20;
    int videoBitRateCode = 3200;

    std::string getRecordFileName() override { return recordFile; }
    std::string getPauseFileName() override { return pauseFile; }
    std::string getPlayFileName() override { return playFile; }
    int getSystemSpaceMB() override { return systemSpaceMB; }
    int getPauseBufferSizeMB() override { return pauseBufferSizeMB; }
    int getVideoBitRateCode() override { return videoBitRateCode; }
    void setTimeShiftPosition(int a, int b, int c) override {
        std::lock_guard<std::mutex> g(mutex);
        reports.emplace_back(a, b, c);
    }
    std::vector<std::tuple<int, int, int>> takeReports() {
        std::lock_guard<std::mutex> g(mutex);
        auto out = reports;
        reports.clear();
        return out;
    }

    // The property-object pointer the buffer is given; binder() turns it back into this store.
    IKivoProp* asProp() { return reinterpret_cast<IKivoProp*>(this); }
    static ITimeShiftStore* binder(IKivoProp* p) { return reinterpret_cast<FakeStore*>(p); }

  private:
    std::mutex mutex;
    std::vector<std::tuple<int, int, int>> reports;
};

// An MPEG program stream made by ffmpeg once per build (shared by the test processes).
// "small": 4 s CIF; "cbr": 8 s of 720x576 at 4 Mbit/s; "timecode": 12 s starting at 01:02:03.
std::string testStream(const std::string& kind);

// A copy of a shared test stream in this test's own folder: the buffers open files without
// sharing, so two test processes must not open the same one.
std::string privateCopy(const std::string& path);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct ProbeResult {
    bool ok = false;      // ffprobe ran without errors
    double duration = 0;  // format duration, seconds
    int videoPackets = 0;
    int audioPackets = 0;
};
ProbeResult probe(const std::string& path);
// Presentation time (seconds) and byte position of each video packet, in file order.
std::vector<std::pair<double, int64_t>> videoPacketTimes(const std::string& path);

}  // namespace ringtest

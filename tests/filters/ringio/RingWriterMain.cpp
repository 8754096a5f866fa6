// A recording writer in its own process: fills its disk under a file-size limit, or waits to be killed.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CAsyncIo.h"
#include "windows.h"

namespace {

// Runs a recording through CAsyncIo in a separate process, so that a file-size limit or a kill
// can't hurt the test process. Store supplies fixed settings and ignores position reports; bind
// recovers it from the property pointer main passes in. main loads the input, opens the buffer,
// writes in pieces until the stop point or the first error, and prints one result line. Exit codes
// 2, 3 and 4 mean wrong arguments, a buffer that didn't open and a limit that couldn't be set.
class Store : public ITimeShiftStore {
  public:
    std::string file;
    std::string getRecordFileName() override { return file; }
    std::string getPauseFileName() override { return file + ".pause"; }
    std::string getPlayFileName() override { return {}; }
    int getSystemSpaceMB() override { return 0; }
    int getPauseBufferSizeMB() override { return 20; }
    int getVideoBitRateCode() override { return 3200; }
    void setTimeShiftPosition(int, int, int) override {}
};

ITimeShiftStore* bind(IKivoProp* p) {
    // The pointer really is a Store whose address main cast, so it may only be cast back and not
    // used as an IKivoProp.
    return reinterpret_cast<Store*>(p);
}

}  // namespace

// ringio_writer diskfull <input> <record file> <file size limit>
// ringio_writer killme <input> <record file> <bytes to write before waiting>
int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string mode = argv[1];
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const size_t limit = std::strtoull(argv[4], nullptr, 10);
    bool diskFullSaid = false;
    kivo::win::testing::setDebugCapture([&](const std::string& s) {
        if (s == "Write: the disk is full, the stream stops") diskFullSaid = true;
    });
    Store store;
    store.file = argv[3];
    ringio2::CAsyncIo buffer(bind, [](const std::string&) { return int64_t{1000}; });
    buffer.openFromSettings(reinterpret_cast<IKivoProp*>(&store), 1);
    if (!buffer.isOpened()) return 3;

    if (mode == "diskfull") {
        struct rlimit rl = {limit, limit};
        // By default this signal ends the process when a write passes the limit; ignored, the
        // write fails with an error the buffer can report.
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 4;
    }
    const size_t stop = mode == "killme" ? limit : bytes.size();
    int32_t result = 0;
    size_t total = 0;
    // 47000 doesn't divide 65536, so pieces straddle block edges: the second covers 47000 to
    // 94000.
    for (size_t at = 0; at < stop && result == 0; at += 47000) {
        int32_t written = 0;
        result = buffer.write(static_cast<int32_t>(std::min<size_t>(47000, stop - at)), bytes.data() + at,
                              &written);
        total += static_cast<size_t>(written);
    }
    std::printf("result %d written %zu diskfull %d pid %d\n", result, total, diskFullSaid ? 1 : 0,
                static_cast<int>(getpid()));
    // A killed process loses buffered output, so the line must be flushed before the endless wait.
    std::fflush(stdout);
    if (mode == "killme")
        for (;;) pause();
    buffer.close();
    return 0;
}

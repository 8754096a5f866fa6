// libFuzzer target for the demultiplexer's input: transport and program stream parsing with every kind of
// delivery wanted, and PES headers parsed as the filter parses them.
#include <cstddef>
#include <cstdint>

#include "dshow/demuxparser.h"

namespace {

using namespace kivo::dshow::mpeg;

struct Check : TsParser::Sink, PsParser::Sink {
    void onPes(uint16_t, const uint8_t* unit, size_t length, bool) override { pes(unit, length); }
    void onPes(const uint8_t* unit, size_t length) override { pes(unit, length); }
    void onSection(uint16_t, const uint8_t* s, size_t n) override { sink ^= s[n - 1]; }
    void onPacket(uint16_t, const uint8_t* p) override { sink ^= p[187]; }
    void onPayload(uint16_t, const uint8_t* d, size_t n, bool) override {
        if (n) sink ^= d[n - 1];
    }
    void pes(const uint8_t* unit, size_t length) {
        PesInfo info;
        if (parsePes(unit, length, &info) && info.payloadLength)
            sink ^= unit[info.payloadOffset + info.payloadLength - 1];
    }
    uint8_t sink = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Check check;
    // The first byte picks the split of the input into calls, as samples cut it.
    size_t step = 1 + data[0];
    data += 1;
    size -= 1;
    TsParser ts(&check);
    for (uint16_t pid = 0; pid < 0x40; ++pid) ts.setWants(pid, {true, true, true, true});
    PsParser ps(&check);
    for (size_t off = 0; off < size; off += step) {
        size_t n = size - off < step ? size - off : step;
        ts.feed(data + off, n);
        ps.feed(data + off, n);
    }
    ts.endOfStream();
    return check.sink == 0x5A ? 0 : 0;
}

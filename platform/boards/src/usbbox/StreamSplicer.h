// Puts the box's VBI packets into its program stream: the stream is walked pack by pack and packet by
// packet, and before every video packet that starts a picture (one with a time stamp) come the two
// fields' private-stream-1 packets of the captured lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kivo::boards::usbbox {

struct VbiLine {
    int line;
    uint32_t first, last;  // captured bytes of the line
};

class StreamSplicer {
  public:
    using LineSource = std::function<std::vector<uint8_t>(int line, bool firstField)>;
    using Sink = std::function<void(const uint8_t* data, size_t size)>;

    StreamSplicer(std::vector<VbiLine> lines, LineSource source, Sink sink);
    void feed(const uint8_t* data, size_t size);
    // Passes on what is left (a cut unit at the end goes out as it is).
    void finish();

    // One field's packet: 8 header bytes (byte 7: 1 the first field, 0 the second), each line's
    // captured bytes padded to whole words, every 32-bit word byte-reversed, in a 00 00 01 BD packet.
    static std::vector<uint8_t> vbiPacket(const std::vector<VbiLine>& lines, const LineSource& source,
                                          bool firstField);

  private:
    // The length of the unit at `at` in pending_ (0: not known yet); -1 when it is no unit.
    long unitLength(size_t at) const;

    std::vector<VbiLine> lines_;
    LineSource source_;
    Sink sink_;
    std::vector<uint8_t> pending_;
};

}  // namespace kivo::boards::usbbox

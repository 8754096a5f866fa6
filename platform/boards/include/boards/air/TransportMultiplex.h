// A DVB-T multiplex as broadcast: every service of the air's multiplex encoded (MPEG-2 video of
// its test picture, MP2 or AC-3 tones) into one transport stream with PAT, PMTs, SDT and NIT.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "boards/air/Air.h"

namespace kivo::boards {

class TransportMultiplex {
  public:
    using Sink = std::function<void(const uint8_t* data, size_t size)>;

    explicit TransportMultiplex(DvbMultiplex multiplex);
    ~TransportMultiplex();  // stops
    TransportMultiplex(const TransportMultiplex&) = delete;
    TransportMultiplex& operator=(const TransportMultiplex&) = delete;

    // Broadcasts on a thread of its own, paced by the platform clock, into sink (whole 188-byte
    // packets); false (error() says why) when the multiplex cannot be built.
    bool start(Sink sink);
    void stop();
    bool running() const;
    // Picture periods broadcast since start.
    uint64_t frames() const;

    // Writes `seconds` of the multiplex at once on the calling thread.
    bool writeSeconds(double seconds, Sink sink);

    const DvbMultiplex& multiplex() const;
    std::string error() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes `seconds` of the multiplex to a file.
bool writeMultiplexFile(const DvbMultiplex& multiplex, double seconds, const std::string& path,
                        std::string* error);

}  // namespace kivo::boards

// MPEG-2 transport and program stream parsing: packets, PES units, PSI sections and clock references.
// Plain code without COM, so the demultiplexer filter, tests and fuzzing drive the same paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kivo::dshow::mpeg {

constexpr size_t kTsPacketSize = 188;
constexpr uint16_t kNullPid = 0x1FFF;
// Largest PES unit kept for one PID; a stream that never closes its units is cut here.
constexpr size_t kMaxPesUnit = 4u << 20;
constexpr size_t kMaxSection = 4096 + 3;
constexpr int64_t kPtsWrap = int64_t(1) << 33;

// CRC-32 of ISO/IEC 13818-1 Annex A (polynomial 0x04C11DB7, initial all ones, no reflection). Over a
// whole section including its CRC field the result is 0.
uint32_t crc32Mpeg(const uint8_t* data, size_t length);

// A 33-bit time stamp from the five bytes of a PTS or DTS field; false when the marker bits are wrong.
bool readTimeStamp(const uint8_t* p, int64_t* value);
// A 90 kHz time stamp difference in 100 ns units, taking the 33-bit wrap into account.
int64_t ptsToReferenceTime(int64_t pts, int64_t base);

// One parsed PES packet: its stream id, header facts and where its payload lies inside `data`.
struct PesInfo {
    uint8_t streamId = 0;
    bool hasPts = false;
    bool hasDts = false;
    int64_t pts = 0;
    int64_t dts = 0;
    size_t payloadOffset = 0;  // into the unit
    size_t payloadLength = 0;
};
// Parses the header of a complete PES unit (start code prefix first); false when it is malformed.
bool parsePes(const uint8_t* data, size_t length, PesInfo* info);

// What the demultiplexer wants of one PID.
struct PidWants {
    bool packets = false;   // whole 188-byte packets
    bool payload = false;   // packet payload bytes as they come
    bool pes = false;       // reassembled PES units
    bool sections = false;  // reassembled, CRC-checked sections
};

struct TsStats {
    uint64_t packets = 0;
    uint64_t syncLosses = 0;
    uint64_t continuityErrors = 0;
    uint64_t transportErrors = 0;
    uint64_t badAdaptation = 0;
    uint64_t crcErrors = 0;
    uint64_t badSections = 0;
    uint64_t badPes = 0;
    uint64_t oversizedPes = 0;
};

class TsParser {
  public:
    struct Sink {
        virtual ~Sink() = default;
        virtual void onPacket(uint16_t pid, const uint8_t* packet) { (void)pid, (void)packet; }
        virtual void onPayload(uint16_t pid, const uint8_t* data, size_t length, bool unitStart) {
            (void)pid, (void)data, (void)length, (void)unitStart;
        }
        // A whole PES unit; discontinuity when packets of this PID were lost before it.
        virtual void onPes(uint16_t pid, const uint8_t* unit, size_t length, bool discontinuity) {
            (void)pid, (void)unit, (void)length, (void)discontinuity;
        }
        virtual void onSection(uint16_t pid, const uint8_t* section, size_t length) {
            (void)pid, (void)section, (void)length;
        }
        // A program clock reference in 27 MHz units.
        virtual void onPcr(uint16_t pid, int64_t pcr) { (void)pid, (void)pcr; }
    };

    explicit TsParser(Sink* sink) : sink_(sink) {}
    void setWants(uint16_t pid, PidWants wants);
    void clearWants();
    // Any amount of bytes; a packet split across calls is joined, and lost sync is found again.
    void feed(const uint8_t* data, size_t length);
    // Ends open PES units (at end of stream) and forgets partial data (after a flush).
    void endOfStream();
    void reset();
    const TsStats& stats() const { return stats_; }

  private:
    struct PidState {
        PidWants wants;
        int lastCc = -1;
        bool lost = false;
        std::vector<uint8_t> pes;
        size_t pesExpected = 0;  // 0: unbounded (video), else the whole unit's size
        std::vector<uint8_t> section;
        bool inSection = false;
    };
    void packet(const uint8_t* p);
    void pesData(uint16_t pid, PidState& st, const uint8_t* data, size_t n, bool start);
    void flushPes(uint16_t pid, PidState& st);
    void sectionData(uint16_t pid, PidState& st, const uint8_t* data, size_t n, bool start);
    void sectionBytes(uint16_t pid, PidState& st, const uint8_t* data, size_t n);

    Sink* sink_;
    std::unordered_map<uint16_t, PidState> pids_;
    std::vector<uint8_t> carry_;
    TsStats stats_;
};

struct PsStats {
    uint64_t packs = 0;
    uint64_t pesPackets = 0;
    uint64_t resyncBytes = 0;
    uint64_t badPes = 0;
};

class PsParser {
  public:
    struct Sink {
        virtual ~Sink() = default;
        virtual void onPes(const uint8_t* unit, size_t length) { (void)unit, (void)length; }
        virtual void onPackHeader(const uint8_t* header, size_t length) { (void)header, (void)length; }
        virtual void onSystemHeader(const uint8_t* header, size_t length) { (void)header, (void)length; }
        // A system clock reference in 27 MHz units.
        virtual void onScr(int64_t scr) { (void)scr; }
    };
    explicit PsParser(Sink* sink) : sink_(sink) {}
    void feed(const uint8_t* data, size_t length);
    void reset() { buf_.clear(); }
    const PsStats& stats() const { return stats_; }

  private:
    // Parses one unit at buf_[pos]; returns bytes used, 0 when more data is needed, -1 to skip a byte.
    long unit(size_t pos);
    Sink* sink_;
    std::vector<uint8_t> buf_;
    PsStats stats_;
};

// Whether a buffer starts like a transport stream (sync bytes 188 apart).
bool looksLikeTransportStream(const uint8_t* data, size_t length);

}  // namespace kivo::dshow::mpeg

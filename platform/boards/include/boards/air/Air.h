// The simulated air: analog TV channels, composite/S-video line sources, FM stations and DVB-T
// multiplexes, read from the air file, and the lookups receivers make by frequency.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::boards {

// A video standard as a receiver sees it: its AnalogVideoStandard bits, picture size and rate.
struct VideoStandard {
    const char* name;  // "NTSC_M", "PAL_BG" ... as the air file spells it
    long bits;         // AnalogVideo_* bits (a group such as PAL_BG has several)
    int width, height;
    int fpsNum, fpsDen;
    bool lines625;
};
// The standard of a name (case-insensitive) or null.
const VideoStandard* findVideoStandard(std::string_view name);
// The standard that holds an AnalogVideo_* bit, or null.
const VideoStandard* videoStandardOfBits(long bits);

// What a channel carries: a picture at its standard's size and rate and a tone.
enum SoundFlags : unsigned { kSoundMono = 0, kSoundStereo = 1, kSoundSap = 2 };
struct Programme {
    std::string label;                        // drawn large and coded in the picture's strip
    const VideoStandard* standard = nullptr;  // null: sound only (FM)
    int toneHz = 1000;                        // left (and mono) tone
    int rightToneHz = 0;                      // stereo's right tone (0: 3/2 of toneHz)
    int sapToneHz = 0;                        // the second language's tone (0: 2 x toneHz)
    unsigned sound = kSoundMono;              // SoundFlags
};

struct AnalogChannel {
    uint32_t freqHz = 0;  // picture carrier
    Programme programme;
};
struct LineSource {
    std::string name;  // "av1", "sv1" ... named by the boards file
    Programme programme;
};
struct FmStation {
    uint32_t freqHz = 0;
    std::string name;
    Programme programme;  // label = name, no standard
};

enum class AudioCodec { Mp2, Ac3 };
struct DvbAudio {
    int pid = 0;
    AudioCodec codec = AudioCodec::Mp2;
};
struct DvbService {
    int id = 0;  // service id = program number
    std::string name, provider;
    int type = 1;  // service_type: 1 TV, 2 radio
    int pmtPid = 0, videoPid = 0 /* 0: radio */, pcrPid = 0;
    std::vector<DvbAudio> audio;
    Programme programme;  // the service's picture and tone (label = name, PAL_BG)
};
struct DvbMultiplex {
    uint32_t freqHz = 0;  // centre
    int bandwidthMHz = 8;
    int networkId = 1;
    std::string networkName;
    int onid = 1, tsid = 1;
    std::vector<DvbService> services;
};

// A carrier a receiver took: the channel and how far the receiver is tuned from it.
struct AnalogReception {
    const AnalogChannel* channel = nullptr;
    int offsetHz = 0;  // tuned frequency - carrier
};

class Air {
  public:
    // Receivers take an analog carrier this close, an FM station and a multiplex's centre.
    static constexpr int kAnalogRangeHz = 2000000;
    static constexpr int kFmRangeHz = 40000;
    static constexpr int kDvbtRangeHz = 250000;
    // A video decoder locks to a carrier this close (nearer than the tuner's capture range).
    static constexpr int kAnalogLockHz = 1000000;

    Air() = default;

    // Replaces the air with a file's; a bad file leaves the air empty, error() says why and the
    // reason goes to the debug output.
    bool loadFile(const std::string& path);
    bool loadText(std::string_view xml);
    const std::string& error() const { return error_; }
    bool empty() const;

    // The nearest analog carrier within kAnalogRangeHz of hz.
    std::optional<AnalogReception> analogAt(uint32_t hz) const;
    // The FM station within kFmRangeHz of hz (offset through offsetHz), or null.
    const FmStation* fmAt(uint32_t hz, int* offsetHz = nullptr) const;
    // The multiplex centred within kDvbtRangeHz of hz with that bandwidth (0: any), or null.
    const DvbMultiplex* dvbtAt(uint32_t hz, int bandwidthMHz = 0) const;
    // A line source by name (case-insensitive), or null.
    const LineSource* line(std::string_view name) const;

    const std::vector<AnalogChannel>& analog() const { return analog_; }
    const std::vector<LineSource>& lines() const { return lines_; }
    const std::vector<FmStation>& fm() const { return fm_; }
    const std::vector<DvbMultiplex>& dvbt() const { return dvbt_; }

    // The air file in use: KIVO_AIR, else kivoAir.xml beside the programs or beside this library.
    static std::string defaultPath();
    // The process's air, loaded from defaultPath() and loaded again when that path changes.
    static std::shared_ptr<const Air> current();

  private:
    void clear();
    bool fail(std::string why);
    bool parse(std::string_view xml, std::string* why);

    std::vector<AnalogChannel> analog_;
    std::vector<LineSource> lines_;
    std::vector<FmStation> fm_;
    std::vector<DvbMultiplex> dvbt_;
    std::string error_;
};

}  // namespace kivo::boards

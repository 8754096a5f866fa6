// What the chips of one board receive: the air at a frequency, the signals on the board's composite
// and S-Video lines, and the keys of the board's section (temperature, fan, eeprom, eepromwp …).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boards/air/Air.h"

namespace kivo::boards {
struct BoardConfig;
}

namespace kivo::boards::i2c {

enum class LineInput { Composite, SVideo };

class Surroundings {
  public:
    virtual ~Surroundings() = default;
    // The nearest analog carrier a receiver tuned to hz takes.
    virtual std::optional<AnalogReception> analogAt(uint32_t hz) const = 0;
    // The FM station a receiver tuned to hz takes (offset through offsetHz), or null.
    virtual const FmStation* fmAt(uint32_t hz, int* offsetHz) const = 0;
    // What a line input carries, or null when nothing is connected.
    virtual const Programme* line(LineInput input) const = 0;
    // A key of the board's section, or `def`.
    virtual std::string value(std::string_view key, std::string_view def = {}) const = 0;
};

// The process's air and a board's section.
std::shared_ptr<const Surroundings> boardSurroundings(const BoardConfig& config);

// Surroundings a test lays out itself.
class FixedSurroundings : public Surroundings {
  public:
    std::vector<AnalogChannel> analog;
    std::vector<FmStation> fm;
    std::optional<Programme> composite, svideo;
    std::vector<std::pair<std::string, std::string>> values;

    std::optional<AnalogReception> analogAt(uint32_t hz) const override;
    const FmStation* fmAt(uint32_t hz, int* offsetHz) const override;
    const Programme* line(LineInput input) const override;
    std::string value(std::string_view key, std::string_view def = {}) const override;
};

// What a video decoder makes of a signal: lock, field rate, colour system and sound.
enum class Colour { None, Ntsc, Pal, Secam };
struct Picture {
    bool present = false;
    bool lines625 = false;
    Colour colour = Colour::None;
    unsigned sound = 0;    // SoundFlags; meaningful for the tuner input
    bool carrier = false;  // a sound carrier is there (tuner input)
};
Picture pictureOf(const Programme* programme);

}  // namespace kivo::boards::i2c

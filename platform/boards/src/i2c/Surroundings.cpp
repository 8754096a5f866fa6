// What the chips receive: the process's air and the board's section, or a test's own layout.
#include "boards/i2c/Surroundings.h"

#include <cstdlib>
#include <strings.h>

#include "boards/Machine.h"

namespace kivo::boards::i2c {

namespace {

// Answers what the chips can receive: analog channels, FM stations, line inputs and named
// settings. BoardSurroundings asks the process's current Air and its own copy of the board's
// configuration, while FixedSurroundings searches lists it holds itself. Both hand out pointers
// into data they keep alive or own, so callers must not outlive them. pictureOf then reduces a
// programme to the lock, colour and sound facts a decoder reports.
class BoardSurroundings : public Surroundings {
  public:
    explicit BoardSurroundings(const BoardConfig& config) : config_(config) {}

    std::optional<AnalogReception> analogAt(uint32_t hz) const override { return air()->analogAt(hz); }
    const FmStation* fmAt(uint32_t hz, int* offsetHz) const override { return air()->fmAt(hz, offsetHz); }
    const Programme* line(LineInput input) const override {
        const std::string& name = input == LineInput::Composite ? config_.composite : config_.svideo;
        // An empty name or "none" in either case means nothing is connected; a name the air does
        // not know also ends as null.
        if (name.empty() || strcasecmp(name.c_str(), "none") == 0) return nullptr;
        const LineSource* src = air()->line(name);
        return src ? &src->programme : nullptr;
    }
    std::string value(std::string_view key, std::string_view def) const override {
        return config_.value(key, def);
    }

  private:
    // The air can be swapped while the bus lives; the chips ask it afresh each time.
    std::shared_ptr<const Air> air() const {
        std::shared_ptr<const Air> a = Air::current();
        // Replacing held_ may release the previous Air, so a pointer from an earlier answer is
        // good just until the next question.
        held_ = a;
        return a;
    }
    BoardConfig config_;
    mutable std::shared_ptr<const Air> held_;  // keeps what the last answer points into alive
};

}  // namespace

std::shared_ptr<const Surroundings> boardSurroundings(const BoardConfig& config) {
    return std::make_shared<BoardSurroundings>(config);
}

// Picks the channel nearest to hz within range; on a tie the earlier entry stays. The offset is
// tuned minus carrier, so tuning 100 kHz low gives -100000.
std::optional<AnalogReception> FixedSurroundings::analogAt(uint32_t hz) const {
    std::optional<AnalogReception> best;
    for (const AnalogChannel& ch : analog) {
        long long off = static_cast<long long>(hz) - ch.freqHz;
        if (std::llabs(off) > Air::kAnalogRangeHz) continue;
        if (!best || std::llabs(off) < std::llabs(best->offsetHz))
            best = AnalogReception{&ch, static_cast<int>(off)};
    }
    return best;
}

// Takes the first station in range, not the nearest, so list order matters. offsetHz may be null
// and is left untouched when nothing matches.
const FmStation* FixedSurroundings::fmAt(uint32_t hz, int* offsetHz) const {
    for (const FmStation& st : fm) {
        long long off = static_cast<long long>(hz) - st.freqHz;
        if (std::llabs(off) <= Air::kFmRangeHz) {
            if (offsetHz) *offsetHz = static_cast<int>(off);
            return &st;
        }
    }
    return nullptr;
}

const Programme* FixedSurroundings::line(LineInput input) const {
    const std::optional<Programme>& p = input == LineInput::Composite ? composite : svideo;
    return p ? &*p : nullptr;
}

std::string FixedSurroundings::value(std::string_view key, std::string_view def) const {
    for (const auto& [k, v] : values)
        if (strcasecmp(k.c_str(), std::string(key).c_str()) == 0) return v;
    return std::string(def);
}

Picture pictureOf(const Programme* programme) {
    Picture p;
    // Without a programme or a standard the default Picture goes back, which callers read as no
    // signal.
    if (!programme || !programme->standard) return p;
    p.present = true;
    p.carrier = true;
    p.lines625 = programme->standard->lines625;
    // Colour follows the start of the standard's name; a name with another prefix leaves Picture's
    // default colour in place.
    std::string_view name = programme->standard->name;
    if (name.substr(0, 4) == "NTSC")
        p.colour = Colour::Ntsc;
    else if (name.substr(0, 5) == "SECAM")
        p.colour = Colour::Secam;
    else if (name.substr(0, 3) == "PAL")
        p.colour = Colour::Pal;
    p.sound = programme->sound;
    return p;
}

}  // namespace kivo::boards::i2c

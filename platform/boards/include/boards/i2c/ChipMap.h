// Which chip sits at which address on each kind of board. A family fills a ChipMap (one row per chip)
// and the bus is built from it; two chips that the boards place at one address (the IF demodulator
// and the box's sound decoder at 0x43, the TV-out encoder and the Bt835 at 68) never share a map.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::boards {
class Board;
class BoardState;
struct BoardConfig;
}  // namespace kivo::boards

namespace kivo::boards::i2c {

class Bus;
class Chip;
class Surroundings;

enum class ChipKind {
    Eeprom,         // 8-bit offsets (256 bytes) or 16-bit offsets (8 KiB)
    IrReceiver,     // the IR receiver IC, which also switches the tuner's power on some boards
    Tuner,          // a tuner module (the module id says which)
    IfDemodulator,  // the IF demodulator beside an IF-demodulator tuner module
    Saa7114,
    Saa7115,
    Saa7173,
    Saa7174,
    Tvp5150,
    Bt835,
    Bt837,
    Bt843,
    Saa7121,          // TV-out encoder
    Cs53l32,          // audio ADC
    GrChip,           // noise-reduction comb filter
    ThreeDChip,       // 3D comb filter
    Chip91,           // the register pair at 91 of the QT boards
    W83l785,          // GPIO expander and hardware monitor
    MicronasDecoder,  // the USB box's video decoder
    AudioProcessor,   // the USB box's audio processor
};
const char* chipKindName(ChipKind kind);

struct ChipSpec {
    ChipKind kind = ChipKind::Eeprom;
    int address = 0;
    std::vector<int> alsoAt;     // further addresses the same chip answers
    int module = -1;             // Tuner: module id
    bool switchedPower = false;  // Tuner: powered through the IR receiver IC (on at first)
    int offsetBytes = 1;         // Eeprom: 1 (256 bytes) or 2 (8 KiB)
    std::vector<uint8_t> image;  // Eeprom: the family's factory image (0xFF beyond it)
    int programmingKind = 0;     // Eeprom: the hardware kind whose model codes the box programs (0: none)
    std::string ifBlockKey;      // Tuner: a raw 3-byte write is an IF block, kept under this state key
    bool remoteRegisters = false;  // IrReceiver: the remote's key at 0 and its custom code at 0x77
};

struct ChipMap {
    std::vector<ChipSpec> chips;
    const ChipSpec* at(int address) const;
};

// The map of a board: its kind's row of the family table, filled from its section (tuner, decoder).
// Kinds without a row get an empty map.
ChipMap chipMapFor(const BoardConfig& config, int tunerModule, int decoderChip);
// The chip model of one row.
std::shared_ptr<Chip> makeChip(const ChipSpec& spec, const Surroundings& world);
// A bus with every chip of the map.
std::shared_ptr<Bus> makeBus(BoardState& state, std::shared_ptr<const Surroundings> world,
                             const ChipMap& map);
// The board's bus in this process (made once, then shared): its map, its state, its surroundings.
std::shared_ptr<Bus> boardBus(Board& board);

}  // namespace kivo::boards::i2c

// The kinds of board the machine knows: one row each (families add theirs).
#include <array>

#include "boards/Machine.h"

namespace kivo::boards {

namespace {
// Tuner module 1236 is what a fresh configuration store selects; decoder 7115 the family's usual chip.
const std::array<KindInfo, 3> kKinds = {{
    {"800", "USB MPEG encoder box", true, 1236, 7115},
    {"analog", "analog PCI card (I2C tuner and decoder)", false, 1236, 7115},
    {"dvbt", "DVB-T PCI card (BDA tuner and TS capture)", false, -1, -1},
}};
}  // namespace

const KindInfo* findKind(std::string_view kind) {
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

}  // namespace kivo::boards

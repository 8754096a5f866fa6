// A second process on a board's I2C state: "read FOLDER ADDR OFFSET COUNT" prints the bytes of the
// 8 KiB EEPROM at ADDR in hex; "write FOLDER ADDR OFFSET HEX..." writes them.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "boards/Machine.h"
#include "boards/i2c/ChipMap.h"
#include "boards/i2c/Eeprom.h"
#include "boards/i2c/Surroundings.h"
#include "boards/i2c/TransferFormat.h"

using namespace kivo::boards;
using namespace kivo::boards::i2c;

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    std::string verb = argv[1];
    BoardState state(argv[2]);
    int address = std::atoi(argv[3]);
    uint32_t offset = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
    ChipSpec e;
    e.kind = ChipKind::Eeprom;
    e.address = address;
    e.offsetBytes = 2;
    auto bus = makeBus(state, std::make_shared<FixedSurroundings>(), ChipMap{{e}});
    if (verb == "read" && argc == 6) {
        int count = std::atoi(argv[5]);
        for (int i = 0; i < count; ++i) {
            uint32_t v = 0;
            if (!readRegister(*bus, address, 2, offset + static_cast<uint32_t>(i), &v)) return 1;
            std::printf("%02x", v);
        }
        std::printf("\n");
        return 0;
    }
    if (verb == "write") {
        for (int i = 5; i < argc; ++i)
            if (!writeRegister(*bus, address, 3, offset + static_cast<uint32_t>(i - 5),
                               static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 16))))
                return 1;
        return 0;
    }
    return 2;
}

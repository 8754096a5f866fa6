// What the iTVC12 encoder of the USB box and the PCI card takes: the selected input's picture with the
// sound the GPIO lines route (bit 12: the line input's or the tuner's; byte bits 6 and 5: the tuner's
// TV sound mode).
#include <gtest/gtest.h>

#include "boards/Machine.h"
#include "boards/i2c/ChipMap.h"
#include "boards/i2c/TransferFormat.h"
#include "boards/usbbox/Itvc12Encoder.h"
#include "kivotest/TestEnv.h"

namespace bt = kivo::boards::testing;
namespace enc = kivo::boards::itvc12;

TEST(Itvc12Sound, TheGpioLinesRouteTheSoundUnderTheSelectedPicture) {
    setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
    for (const char* kind : {"111", "222"}) {
        bt::useBoards(std::string("[b]\nkind=") + kind + "\ncomposite=av1\nsvideo=sv1\n");
        auto board = kivo::boards::Machine::instance().board("b");
        ASSERT_TRUE(board);
        auto bus = kivo::boards::i2c::boardBus(*board);
        ASSERT_TRUE(bus);
        // The tuner at 67.25 MHz: channel "4", a stereo 700 Hz tone.
        ASSERT_TRUE(kivo::boards::i2c::writeRegister(*bus, 0x60, 0x39, 0, 0x07108EA0u));
        struct Case {
            uint32_t input;
            bool lineSound;
            uint8_t gpioByte;
            const char* label;  // "" for a black picture
            int toneHz;         // 0 for silence
            int mode;           // AMTVAUDIO_MODE_*
        };
        const Case cases[] = {
            {2, false, 0x00, "4", 700, 0x02},    // the tuner's picture and stereo sound
            {2, false, 0x40, "4", 700, 0x01},    // bit 5 cleared alone: mono
            {2, false, 0x60, "4", 700, 0x20},    // neither cleared: the second language
            {2, false, 0x20, "4", 700, 0x02},    //
            {2, true, 0x00, "4", 440, 0x02},     // the tuner's picture, the composite line's sound
            {1, true, 0x40, "AV1", 440, 0x02},   // composite with its own sound: the byte is the tuner's
            {0, true, 0x00, "SV1", 550, 0x02},   // S-Video with its sound
            {1, false, 0x40, "AV1", 700, 0x01},  // composite's picture, the tuner's mono sound
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind) + " input " + std::to_string(c.input) + " line " +
                         std::to_string(c.lineSound) + " byte " + std::to_string(c.gpioByte));
            kivo::boards::Reception r = enc::reception(*board, c.input, {c.lineSound, c.gpioByte});
            ASSERT_TRUE(r.programme);
            EXPECT_EQ(c.label, r.programme->label);
            EXPECT_EQ(c.toneHz, r.programme->toneHz);
            EXPECT_EQ(c.mode, r.tvAudioMode);
            EXPECT_NE(nullptr, r.programme->standard);
        }
        // No line cabled to S-Video: its sound is silence under the tuner's picture.
        bt::useBoards(std::string("[b]\nkind=") + kind + "\ncomposite=av1\n");
        board = kivo::boards::Machine::instance().board("b");
        bus = kivo::boards::i2c::boardBus(*board);
        ASSERT_TRUE(kivo::boards::i2c::writeRegister(*bus, 0x60, 0x39, 0, 0x07108EA0u));
        kivo::boards::Reception r = enc::reception(*board, 0, {false, 0});
        ASSERT_TRUE(r.programme) << kind;
        EXPECT_EQ(nullptr, r.programme->standard) << "a black picture";
        EXPECT_EQ(700, r.programme->toneHz) << kind;
        r = enc::reception(*board, 0, {true, 0});
        EXPECT_FALSE(r.programme) << kind;
    }
    bt::resetMachine();
}

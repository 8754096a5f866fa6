// The SAA713x card through the module: the card found by either bridge id, the read-only bus over the
// driver's I2C property (no register goes out), the IR codes, the tuner initialisation value, and the
// quick scan that keeps only the channels the decoder locks on.
#include "KELxxxFilter.h"
#include "WdmGrabFixture.h"
#include "boards/i2c/IrReceiver.h"

namespace {

namespace bi = kivo::boards::i2c;

class SaaCard : public WdmGrabFixture {
  protected:
    void openCard(const std::string& boards = kOneCard) {
        ASSERT_NO_FATAL_FAILURE(plug(boards, 850));
        // The settings take the card's own sound: no sound device is needed.
        const char* product = prop->getHardwareProp()->getStringSetting(HWPARAM_OEM_PRODUCT_NAME)->getValue();
        setHardwareText(HWPARAM_SOUND_CAPTURE_DEVICE, product);
        ASSERT_TRUE(init());
    }
    std::shared_ptr<bi::Bus> bus() { return wdm::boardBus(*board("card")); }
};

TEST_F(SaaCard, ACardWithTheSecondBridgeOpensWithoutASoundDevice) {
    ASSERT_NO_FATAL_FAILURE(openCard("[card]\nkind=850\nchip=7134\naudioname=Other\n"));
    EXPECT_EQ(1, hardwareParam(HWPARAM_PCI_USB_AUDIO));
    EXPECT_EQ(nullptr, hw->getAudioCaptureFilter());
    EXPECT_NE(nullptr, hw->getTunerFilter());
}

TEST_F(SaaCard, TheBusReadsOneByteFromTheAddressWithoutARegister) {
    ASSERT_NO_FATAL_FAILURE(openCard());
    KELxxxI2c i2c(hw->getCaptureFilter());
    bi::IrReceiver::pressKey(*bus(), 0x17);
    bus()->clearLog();
    int v = 0;
    ASSERT_TRUE(i2c.readByte(KIVO_IR_IC_ADDRESS, 51, &v));
    EXPECT_EQ(0x17, v);
    const auto log = bus()->log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(KIVO_IR_IC_ADDRESS, log[0].transaction.address);
    ASSERT_EQ(1u, log[0].transaction.segments.size());
    EXPECT_TRUE(log[0].transaction.segments[0].read);
    // Address-only and wider reads are not this bus's, and nothing answers at the decoder's address.
    EXPECT_FALSE(i2c.readRegister(KIVO_IR_IC_ADDRESS, 32, 0, &v));
    EXPECT_FALSE(i2c.readByte(33, 0, &v));
    EXPECT_FALSE(i2c.writeBytes(96, 4, reinterpret_cast<const uchar*>("abcd")));
    // A fresh press: the receiver marks a held key as a repeat once it has been read.
    bi::IrReceiver::pressKey(*bus(), 0x17);
    int button = 0, code = 0;
    EXPECT_TRUE(hw->getIrCode(&button, &code));
    EXPECT_EQ(0x17, code);
    KELxxxI2c none(nullptr);
    EXPECT_FALSE(none.readByte(KIVO_IR_IC_ADDRESS, 51, &v));
}

TEST_F(SaaCard, TunerInitialisationGivesTheDriverItsValue) {
    ASSERT_NO_FATAL_FAILURE(openCard());
    hw->initTuner(nullptr, nullptr);
    EXPECT_EQ(12, board("card")->state().getInt(kivo::boards::keys::kSoundVolume, 0));
}

TEST_F(SaaCard, TheQuickScanKeepsOnlyChannelsTheDecoderLocksOn) {
    ASSERT_NO_FATAL_FAILURE(openCard("[card]\nkind=850\nbus=3\ncomposite=none\n"));
    intptr_t result = 0;
    hw->scanChannelByDecoder(-2, &result);
    EXPECT_EQ(-2, result);
    // On the tuner input channel 7 is on the air and locks.
    selectInput(VIDEO_SOURCE_TV);
    hw->selectVideoSource(VIDEO_SOURCE_TV);
    hw->scanChannelByDecoder(7, &result);
    EXPECT_EQ(7 | 0x10000, result);
    EXPECT_TRUE(channels()->isChannelEnabled(7));
    // With the crossbar on an empty composite input the tuner still finds the carrier, the decoder no
    // picture.
    hw->selectVideoSource(VIDEO_SOURCE_AV1);
    hw->scanChannelByDecoder(7, &result);
    EXPECT_EQ(7, result);
    EXPECT_FALSE(channels()->isChannelEnabled(7));
    EXPECT_FALSE(channels()->isChannelOk(7));
    hw->scanChannelByDecoder(-3, &result);
    EXPECT_EQ(-3, result);
}

TEST_F(SaaCard, TheTunerInputReportsTheLockItSees) {
    ASSERT_NO_FATAL_FAILURE(openCard());
    selectInput(VIDEO_SOURCE_TV);
    channels()->setCurrentChannel(7);
    hw->selectVideoSource(VIDEO_SOURCE_TV);
    int p625 = -1, locked = -1, standard = 0;
    EXPECT_EQ(1, hw->detectVideoSignal(VIDEO_SOURCE_TV, &p625, &locked, &standard));
    EXPECT_EQ(1, locked);
    hw->setTvChannel(8);
    EXPECT_EQ(1, hw->detectVideoSignal(VIDEO_SOURCE_TV, &p625, &locked, &standard));
    EXPECT_EQ(0, locked);
    EXPECT_EQ(0, p625);
}

}  // namespace

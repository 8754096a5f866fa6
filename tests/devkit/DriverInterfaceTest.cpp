// The Conexant driver access on the simulated boards: finding the capture filter by friendly name,
// the versions, the private USB set, the PCI ids, the connection flag, and which failures latch the
// hardware error on the USB and PCI forms.
#include <gtest/gtest.h>

#include <cstring>

#include "ConexantRegistry.h"
#include "DriverInterface.h"
#include "Gendevice.h"
#include "boards/Machine.h"
#include "boards/conexant/IvacDriver.h"
#include "com/runtime.h"

namespace {

namespace bt = kivo::boards::testing;
namespace bc = kivo::boards::conexant;

// Looks the board up on each call instead of keeping it, because boards() can set up another
// configuration in the middle of a test.
std::shared_ptr<kivo::boards::Board> mainBoard() {
    return kivo::boards::Machine::instance().board("main");
}

// Common ground for the tests: each describes a board with boards(), opens a driver object on it
// and reads the outcome from two places, the status bytes the driver fills and the request log the
// board keeps. Both outlive the driver object, so what its destructor does can be checked too.
class DriverAccess : public ::testing::Test {
  protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override {
        // The friendly names in the registry affect which device is found, so a name left behind
        // would let another test open a box it expects to miss.
        HKLM_RegDataRW key(CONEXANT_SETTINGS_KEY, 0);
        key.deleteValue("USBFriendlyName");
        key.deleteValue("PCIFriendlyName");
        CoUninitialize();
    }
    // Sets up the board first and then empties its log, so the requests counted later are those
    // made after this call.
    void boards(const std::string& section) {
        bt::useBoards("[main]\n" + section);
        bc::clearIvacLog(*mainBoard());
    }
    size_t logSize() { return bc::ivacLog(*mainBoard()).size(); }
    // Reads a value over I2C: the request carries the address with zeros in its other fields, and
    // four bytes come back. The target is cleared first, so after a read that never reaches the
    // driver the caller sees 0 and not an old value.
    bool i2cRead(IDriverInterface& d, int address, int* value) {
        IvacI2cRequest r{address, 0, 0};
        *value = 0;
        return d.getFilterPropEx(IVAC_PROP_I2C, &r, sizeof r, value, 4);
    }
    // For a write the request's second field is 1 and the third holds the register; the value
    // itself travels as the property's data.
    bool i2cWrite(IDriverInterface& d, int address, int reg, int value) {
        IvacI2cRequest r{address, 1, reg};
        return d.setFilterPropEx(IVAC_PROP_I2C, &r, sizeof r, &value, 4);
    }
    // Filled with 9, which is neither of the two values the tests expect, so a 0 or a 1 proves
    // that the driver's constructor really wrote that byte.
    char status[4] = {9, 9, 9, 9};
};

TEST_F(DriverAccess, UsbBoxOpensReadsItsVersionsAndAnswersItsPrivateSet) {
    boards("kind=800\ndriverversion=2.0.44\nfirmwareversion=3.1\nusbspeed=64\n");
    {
        // The block ends the driver's life before the log is read, because the last request is
        // made while it closes.
        UsbDriver d(status, nullptr);
        EXPECT_EQ(1, status[STATUS_CREATED]);
        EXPECT_EQ(0, status[STATUS_HW_ERROR]);
        EXPECT_EQ(1, status[STATUS_PROPSET]);
        EXPECT_EQ(1, status[STATUS_DEVICE_OPEN]);
        // Opening alone does not fetch the versions; the placeholder text stays until
        // readVersions() is called.
        EXPECT_STREQ("Not Get", d.getDriverVersion());
        ASSERT_TRUE(d.readVersions());
        EXPECT_STREQ("2.0.44", d.getDriverVersion());
        EXPECT_STREQ("3.1", d.getFirmwareVersion());
        unsigned speed = 0;
        // The same variable serves as instance data and as the answer's buffer, four bytes each.
        ASSERT_TRUE(d.getPrivateProp(IVAC_USB_PROP_SPEED, &speed, 4, &speed, 4));
        EXPECT_EQ(64u, speed);
        int power = IVAC_USB_POWER_OFF;
        ASSERT_TRUE(d.setPrivateProp(IVAC_USB_PROP_POWER, &power, 4, &power, 4));
        EXPECT_EQ(IVAC_USB_POWER_OFF, mainBoard()->state().getInt("ivac.power", 0));
    }
    // The connection flag is written once, at the close (at the open no set was open yet).
    std::vector<bc::IvacRequest> log = bc::ivacLog(*mainBoard());
    // back() on an empty vector is undefined, so the test stops here if nothing was logged.
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().set);
    EXPECT_EQ(500u, log.back().index);
    // The flag is sent as four bytes, all zero for "not connected".
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), log.back().data);
    EXPECT_EQ(0, status[STATUS_DEVICE_OPEN]);
    // Counts over the whole log, because looking at the last entry alone would not show an
    // additional write at the opening.
    int n500 = 0;
    for (const auto& r : log) n500 += r.index == 500;
    EXPECT_EQ(1, n500);
}

TEST_F(DriverAccess, UsbBoxesAreFoundByNameOrModelText) {
    // A full name has to match completely, though letter case is ignored: adding " 2" to the known
    // name makes it fail. A model text such as RDX736 may stand anywhere in the name, and it still
    // works when the registry names a different box. "Some Other Box" is found because the
    // registry value equals it.
    const struct {
        const char* friendlyName;
        const char* registryName;  // USBFriendlyName, "" for none
        bool found;
    } cases[] = {
        {"Adder2 USB WDM Encoder", "", true},
        {"adder2 usb wdm encoder", "", true},
        {"Capture RDX736 Box", "Some Other Box", true},
        {"My rdx795", "", true},
        {"Penrith RX-K9LK/USB2", "", true},
        {"Some Other Box", "Some Other Box", true},
        {"Adder2 USB WDM Encoder 2", "", false},
        {"Office Camera", "", false},
    };
    for (const auto& c : cases) {
        boards(std::string("kind=608\nfriendlyname=") + c.friendlyName + "\n");
        HKLM_RegDataRW key(CONEXANT_SETTINGS_KEY, 0);
        // Rows share one registry, so the name from an earlier row is removed first; a row with an
        // empty name must run with no value at all.
        key.deleteValue("USBFriendlyName");
        if (*c.registryName) key.writeString("USBFriendlyName", c.registryName);
        UsbDriver d(status, nullptr);
        EXPECT_EQ(c.found ? 1 : 0, status[STATUS_DEVICE_OPEN]) << c.friendlyName;
        EXPECT_EQ(c.found, d.getFilter() != nullptr) << c.friendlyName;
        // When no filter is found, the version text already tells of the error without a call to
        // readVersions().
        if (!c.found) {
            EXPECT_STREQ("DrvError", d.getDriverVersion());
        }
    }
}

TEST_F(DriverAccess, PciCardsAreFoundByNameOrModelTextAndGetTheirIds) {
    // The PCI form follows the same pattern with its own names: "PVR-PCI CAPTURE 2" fails as a
    // longer name, "zlw736" matches as model text in lower case, and the USB encoder's name is not
    // accepted here.
    const struct {
        const char* friendlyName;
        bool found;
    } cases[] = {
        {"Adder 2 Capture", true}, {"Capture ZLW392 Board", true}, {"zlw736", true},
        {"PVR-PCI Capture", true}, {"PVR-PCI CAPTURE 2", false},   {"Adder2 USB WDM Encoder", false},
    };
    for (const auto& c : cases) {
        boards(std::string("kind=160\nfriendlyname=") + c.friendlyName + "\n");
        // The four id pointers may be null when the caller does not want the ids.
        PciDriver d(nullptr, status, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(c.found ? 1 : 0, status[STATUS_DEVICE_OPEN]) << c.friendlyName;
    }
    boards("kind=600\nsubsystemid=0xD028\nsubvendorid=0x10FC\n");
    // The driver's installation writes the ids when the system first lists the card.
    char entries[DEVICE_ENTRY_SIZE];
    ASSERT_EQ(1, listMediaDevices("VEN_4444", entries, 1));
    // Set to -1 so that each id checked below must have been filled in by the constructor.
    int vendor = -1, device = -1, subsystem = -1, subvendor = -1;
    {
        PciDriver d(nullptr, status, &vendor, &device, &subsystem, &subvendor);
        EXPECT_EQ(1, status[STATUS_DEVICE_OPEN]);
        // The PCI form reports success for a private set even with null buffers and zero lengths.
        EXPECT_TRUE(d.setPrivateProp(0, nullptr, 0, nullptr, 0));
    }
    EXPECT_EQ(0x4444, vendor);
    EXPECT_EQ(0x0016, device);
    // The two subsystem ids repeat the numbers given in the board's section, while vendor and
    // device above were not configured there.
    EXPECT_EQ(0xD028, subsystem);
    EXPECT_EQ(0x10FC, subvendor);
    // The connection flag is 1 while the card is open.
    std::vector<int> flags;
    // Keeps just the writes of property 500 and takes their lowest byte. The card gets 1 at the
    // opening and 0 at the close, unlike the USB box, which gets the closing write alone.
    for (const auto& r : bc::ivacLog(*mainBoard()))
        if (r.index == 500 && r.set) flags.push_back(r.data[0]);
    EXPECT_EQ((std::vector<int>{1, 0}), flags);
}

TEST_F(DriverAccess, UsbLatchesEveryFailureButI2cAndTheTolerated) {
    boards("kind=800\n");
    UsbDriver d(status, nullptr);
    ASSERT_EQ(1, status[STATUS_DEVICE_OPEN]);
    int v = 0;
    // Three tolerated failures come first, and the error byte is checked once after all of them;
    // the successful tuner read that follows shows the interface still passes requests on.
    EXPECT_FALSE(i2cRead(d, 0x70, &v)) << "nobody at 0x70";
    EXPECT_FALSE(i2cWrite(d, 0x70, 0, 1));
    int zero = 0;
    EXPECT_FALSE(d.getFilterProp(IVAC_PROP_54, &zero, 4)) << "the driver has no 54";
    EXPECT_EQ(0, status[STATUS_HW_ERROR]);
    EXPECT_TRUE(i2cRead(d, 96, &v)) << "the tuner answers";

    // Makes the board refuse this property from now on, which is how the tests produce a failure
    // at a chosen request.
    bc::setIvacRefused(*mainBoard(), IVAC_PROP_GPIO_PIN, true);
    int pin[2] = {13, 1};
    EXPECT_FALSE(d.setFilterProp(IVAC_PROP_GPIO_PIN, pin, sizeof pin));
    EXPECT_EQ(0, status[STATUS_HW_ERROR]) << "a refused pin is ignored";

    // The stream type is not among the tolerated properties, so one refused write is enough to
    // latch the error.
    bc::setIvacRefused(*mainBoard(), IVAC_PROP_STREAM_TYPE, true);
    int type = 0;
    EXPECT_FALSE(d.setFilterProp(IVAC_PROP_STREAM_TYPE, &type, 4));
    EXPECT_EQ(1, status[STATUS_HW_ERROR]);
    // From now on nothing reaches the driver.
    const size_t before = logSize();
    // Address 96 answered a few steps earlier, so this failure comes from the latched error. The
    // unchanged log size below proves that the request was stopped before it reached the board.
    EXPECT_FALSE(i2cRead(d, 96, &v));
    EXPECT_EQ(0, v);
    EXPECT_FALSE(d.readVersions());
    EXPECT_STREQ("VerError", d.getDriverVersion());
    EXPECT_EQ(before, logSize());
}

TEST_F(DriverAccess, UsbFailedGetLatches) {
    boards("kind=800\n");
    UsbDriver d(status, nullptr);
    // The refusal is set after the driver has opened, so that it affects the read below and not
    // the opening.
    bc::setIvacRefused(*mainBoard(), IVAC_PROP_RESOLUTION, true);
    int res = 0;
    EXPECT_FALSE(d.getFilterProp(IVAC_PROP_RESOLUTION, &res, 4));
    EXPECT_EQ(1, status[STATUS_HW_ERROR]);
}

TEST_F(DriverAccess, PciToleratesI2cReadsAndTheConnectionFlagOnly) {
    // Each row names the direction, the property and whether its failure must latch. I2C appears
    // twice because direction matters on PCI: a failed read is tolerated, a failed write latches.
    // The pin write, ignored on USB, latches here.
    const struct {
        bool set;
        int index;
        bool latches;
    } cases[] = {
        {false, IVAC_PROP_I2C, false},    {true, IVAC_PROP_USB_CONNECTED, false},
        {true, IVAC_PROP_I2C, true},      {false, IVAC_PROP_STREAM_TYPE, true},
        {true, IVAC_PROP_GPIO_PIN, true},
    };
    for (const auto& c : cases) {
        boards("kind=160\n");
        // Each row needs a new driver, since a latched error would block the next row's request;
        // the constructor sets the error byte back to 0.
        PciDriver d(nullptr, status, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(1, status[STATUS_DEVICE_OPEN]);
        int v = 0;
        // The I2C failure comes from addressing 0x70, where no chip answers; the other rows have
        // the board refuse the property.
        if (c.index == IVAC_PROP_I2C) {
            EXPECT_FALSE(c.set ? i2cWrite(d, 0x70, 0, 1) : i2cRead(d, 0x70, &v));
        } else {
            bc::setIvacRefused(*mainBoard(), static_cast<unsigned>(c.index), true);
            int data[2] = {};
            // A pin write carries two integers, pin and level, hence 8 bytes; the other properties
            // take one integer.
            EXPECT_FALSE(c.set ? d.setFilterProp(c.index, data, c.index == IVAC_PROP_GPIO_PIN ? 8 : 4)
                               : d.getFilterProp(c.index, data, 4));
        }
        EXPECT_EQ(c.latches ? 1 : 0, status[STATUS_HW_ERROR]) << c.set << " " << c.index;
        // Lifted while the driver still exists, so that in the connection flag's row the write
        // made at the close is not refused as well.
        bc::setIvacRefused(*mainBoard(), static_cast<unsigned>(c.index), false);
    }
}

}  // namespace

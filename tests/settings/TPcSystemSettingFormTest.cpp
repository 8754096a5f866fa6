// The sound-capture window through the test driver over the simulated machine's capture devices: the
// sound card with one input per source line and the plugged boards' own audio devices.
#include <cstring>

#include <vcl.h>

#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "RegData.h"
#include "SettingsProgramFixture.h"
#include "TPcSystemSettingForm.h"
#include "TunerCom.h"

namespace gt = kivo::gui::testing;

namespace {

// Puts the sound-capture form on a simulated machine and checks which devices and inputs it
// offers, checks, draws and stores. A test describes the plugged boards first, optionally saves
// settings or picks a Windows version, and only then opens the form, because the buttons are read
// as they stand after opening. The open form is shared state between the helpers and the teardown:
// a test that opens a second one deletes the first and sets the pointer to null. Message boxes are
// collected by the fixture, so a refused OK shows up as text.
class SoundDeviceWindowTest : public SettingsProgramFolder {
  protected:
    // The form goes before the base fixture is torn down. Deleting null does nothing, so a test
    // that closed its own form must have cleared the pointer, or it would be deleted twice here.
    void TearDown() override {
        delete form;
        SettingsProgramFolder::TearDown();
    }
    // Overwrites the form pointer without freeing an earlier one, so the caller deletes that
    // first. A failed selection is only recorded and the form opens all the same.
    TPcSystemSettingForm* open(int hardwareId) {
        EXPECT_TRUE(tunerCom_selectHardware(hardwareId, 0));
        form = new TPcSystemSettingForm(nullptr);
        form->AfterConstruction();
        form->Show();
        gt::pump();
        return form;
    }
    // Saves both names for hardware 850, so only a later open(850) can meet them; it has to run
    // before the form is opened.
    void store(const char* device, const char* input) {
        tunerCom_selectHardware(850, 0);
        IHardwareProp* hw = tunerCom_getHardwareProp();
        hw->getStringSetting(HWPARAM_SOUND_CAPTURE_DEVICE)->setValue(device);
        hw->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE)->setValue(input);
        // Not the values OK stores, so that storing them shows.
        tunerCom_getKivoProp()->getMaxPauseTimeSetting()->setValue(30);
        tunerCom_getKivoProp()->getSystemSpaceSetting()->setValue(200);
        // A fatal assertion leaves only this helper, so the calling test goes on after a failed
        // save.
        ASSERT_TRUE(tunerCom_saveHardwareProp(-1, -1, 1));
    }
    static std::vector<std::string> captions(const std::vector<TRadioButton*>& buttons) {
        std::vector<std::string> out;
        for (TRadioButton* b : buttons) out.push_back(b->Caption());
        return out;
    }
    static std::string checkedCaption(const std::vector<TRadioButton*>& buttons) {
        for (TRadioButton* b : buttons)
            if (b->Checked()) return b->Caption();
        return "<none>";
    }

    TPcSystemSettingForm* form = nullptr;
};

}  // namespace

TEST_F(SoundDeviceWindowTest, DevicesOfTheMachineGiveButtonsAndTheBoardsOwnDeviceIsChecked) {
    struct Case {
        const char* name;
        const char* boards;
        int hardware;
        const char* system;
        std::vector<std::string> devices;
        const char* checked;
        int picture;
    } cases[] = {
        {"no device", "[soundcard]\ncapture=0\n", 850, "xpsp2", {}, "<none>", -1},
        {"one device",
         "[soundcard]\nlines=line:2,mic:1\n",
         850,
         "xpsp2",
         {"Kivo Sound Card"},
         "Kivo Sound Card",
         0},
        {"two of kind 0",
         "[soundcard]\nlines=line:2\n[card]\nkind=850\naudioname=SAA7134 Audio Capture\n",
         850,
         "xpsp2",
         {"Kivo Sound Card", "SAA7134 Audio Capture"},
         "<none>",
         -1},
        {"board device",
         "[soundcard]\nlines=line:2\n[card]\nkind=850\naudioname=USB Audio Device\n",
         850,
         "xpsp2",
         {"Kivo Sound Card", "USB Audio Device"},
         "USB Audio Device",
         1},
        {"KEL986 device",
         "[soundcard]\nlines=line:2\n[card]\nkind=850\naudioname=Kel986 Audio Capture 2\n",
         3001,
         "xpsp2",
         {"Kivo Sound Card", "Kel986 Audio Capture 2"},
         "Kel986 Audio Capture 2",
         1},
        {"six devices",
         "[soundcard]\nlines=line:2\n[a]\nkind=850\naudioname=Card A\n[b]\nkind=850\naudioname=Card B\n"
         "[c]\nkind=850\naudioname=Card C\n[d]\nkind=850\naudioname=Card D\n[e]\nkind=850\naudioname=Card "
         "E\n",
         850,
         "xpsp2",
         {"Kivo Sound Card", "Card A", "Card B", "Card C", "Card D", "Card E"},
         "<none>",
         -1},
        {"101 on XP without its device",
         "[soundcard]\nlines=line:2\n",
         101,
         "xpsp2",
         {"Kivo Sound Card", "RDX263"},
         "RDX263",
         1},
        {"101 with its box", "[soundcard]\nlines=line:2\n[box]\nkind=101\n", 101, "xpsp2",
         {"Kivo Sound Card", "USB EMP Audio Device"}, "USB EMP Audio Device", 1},
        {"board device off XP",
         "[soundcard]\nlines=line:2\n[card]\nkind=850\naudioname=USB Audio Device\n",
         850,
         "2003",
         {"Kivo Sound Card"},
         "Kivo Sound Card",
         0},
        {"USB names on Windows 2000",
         "[soundcard]\nlines=line:2\n[a]\nkind=850\naudioname=My USB Grabber\n[b]\nkind=850\naudioname=Card "
         "B\n",
         850,
         "2000",
         {"Kivo Sound Card", "Card B"},
         "<none>",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useBoards(c.boards);
        useSystem(c.system);
        // Both rows for 101 get this product name before opening. It is expected as a device
        // button only in the row without the box; with the box plugged, the box's own audio name
        // stands there instead.
        if (c.hardware == 101) {
            tunerCom_selectHardware(101, 0);
            tunerCom_getHardwareProp()->getStringSetting(HWPARAM_OEM_PRODUCT_NAME)->setValue("RDX263");
        }
        open(c.hardware);
        EXPECT_EQ(c.devices, captions(form->deviceButtons()));
        EXPECT_EQ(c.checked, checkedCaption(form->deviceButtons()));
        // The group grows by 20 for each device over a base of 25: no device gives 25, two give 65
        // and six give 145. The source group must follow 5 below it, so it moves with the device
        // count.
        EXPECT_EQ(20 * static_cast<int>(c.devices.size()) + 25, form->devGroupBox->Height());
        EXPECT_EQ(form->devGroupBox->Top() + form->devGroupBox->Height() + 5, form->srcGroupBox->Top());
        if (c.picture >= 0) EXPECT_EQ(c.picture, form->myMMImage->BitmapIndex());
        // One button every 20 from the top at 20, so the third device sits at 60.
        for (size_t i = 0; i < form->deviceButtons().size(); ++i)
            EXPECT_EQ(20 + 20 * static_cast<int>(i), form->deviceButtons()[i]->Top());
        // Each row needs a new form, as boards and system are set before opening. Clearing the
        // pointer also keeps the teardown from deleting the last row's form again.
        delete form;
        form = nullptr;
    }
}

TEST_F(SoundDeviceWindowTest, NineInputsFillThreeColumnsOfFour) {
    useBoards("[soundcard]\nlines=line:2,mic:1,cd:2,aux:2,line:2,mic:1,cd:2,aux:2,line:2\n");
    open(850);
    const std::vector<TRadioButton*>& inputs = form->inputButtons();
    ASSERT_EQ(9u, inputs.size());
    // The 40 is taken off before the integer division, so up to two units of width may be left
    // over at the right.
    const int w = (form->srcGroupBox->Width() - 40) / 3;
    // Inputs run down a column before the next one starts. Input 5 is in column 5 / 4 = 1 and row
    // 5 % 4 = 1, so it stands at left 20 + w and top 40; input 8 stands alone at the head of the
    // third column.
    for (int j = 0; j < 9; ++j) {
        EXPECT_EQ(20 + (j / 4) * w, inputs[j]->Left()) << j;
        EXPECT_EQ(20 + (j % 4) * 20, inputs[j]->Top()) << j;
        EXPECT_EQ(w, inputs[j]->Width()) << j;
    }
    EXPECT_EQ("<none>", checkedCaption(inputs));
    EXPECT_EQ(110, form->srcGroupBox->Height());
    EXPECT_EQ(form->srcGroupBox->Top() + 110 + 10, form->Panel1->Top());
    const int bottom = form->Panel1->Top() + form->Panel1->Height();
    // The buttons are centred in the room between the panel's end and 500, with both halves
    // rounded down: an end at 401 gives 401 + 49 - 12 = 438.
    EXPECT_EQ(bottom + (500 - bottom) / 2 - 25 / 2, form->cancelButton->Top());
    EXPECT_EQ(form->cancelButton->Top(), form->okButton->Top());
    gt::click("PcSystemSettingForm/okButton");
    // Fatal, because reading the first box of an empty list would be undefined.
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("You must select audio input source.", boxes[0]);
    EXPECT_TRUE(form->Visible());
}

// Follows one choice from the store through the buttons and back: the saved names are checked on
// opening, switching devices swaps the input list, and OK writes what is checked at the end.
TEST_F(SoundDeviceWindowTest, StoredChoiceIsCheckedEachDeviceKeepsItsInputAndOkStoresThem) {
    useBoards("[soundcard]\nlines=line:2,mic:1\n[card]\nkind=850\naudioname=USB Audio Device\n");
    store("Kivo Sound Card", "Microphone");
    open(850);
    EXPECT_EQ("Kivo Sound Card", checkedCaption(form->deviceButtons()));
    EXPECT_EQ("Microphone", checkedCaption(form->inputButtons()));
    EXPECT_EQ(0, form->myMMImage->BitmapIndex());

    // The board's device has one input, which is taken; the sound card keeps its chosen one.
    form->deviceButtons()[1]->setChecked(true);
    EXPECT_EQ("Analog Audio In", checkedCaption(form->inputButtons()));
    EXPECT_EQ(1, form->myMMImage->BitmapIndex());
    form->deviceButtons()[0]->setChecked(true);
    EXPECT_EQ("Microphone", checkedCaption(form->inputButtons()));
    // Changes the sound card's input, then goes to the other device and back. "Line In" afterwards
    // shows that the new choice was remembered for this device and replaced the stored
    // "Microphone".
    form->inputButtons()[0]->setChecked(true);
    form->deviceButtons()[1]->setChecked(true);
    form->deviceButtons()[0]->setChecked(true);
    EXPECT_EQ("Line In", checkedCaption(form->inputButtons()));

    gt::click("PcSystemSettingForm/okButton");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(form->Visible());
    delete form;
    form = nullptr;
    // A fresh look through the store.
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    IHardwareProp* hw = tunerCom_getHardwareProp();
    EXPECT_STREQ("Kivo Sound Card", hw->getStringSetting(HWPARAM_SOUND_CAPTURE_DEVICE)->getValue());
    EXPECT_STREQ("Line In", hw->getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE)->getValue());
    EXPECT_EQ(0, hw->getParam(HWPARAM_PCI_USB_AUDIO));
    // OK wrote 10 and 1000 over the 30 and 200 that the store helper had saved.
    EXPECT_EQ(10, tunerCom_getKivoProp()->getMaxPauseTimeSetting()->getValue());
    EXPECT_EQ(1000, tunerCom_getKivoProp()->getSystemSpaceSetting()->getValue());
}

// Neither device name matches the stored one, and "Card B" is not taken for a board's own device,
// so nothing is checked. A second device is needed for that, since a single one is checked by
// itself.
TEST_F(SoundDeviceWindowTest, TwoUncheckedDevicesRefuseOkAndCancelSavesNothing) {
    useBoards("[soundcard]\nlines=line:2\n[card]\nkind=850\naudioname=Card B\n");
    store("Old Device", "Old Input");
    open(850);
    gt::click("PcSystemSettingForm/okButton");
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("You must select audio capture device.", boxes[0]);
    EXPECT_TRUE(form->Visible());
    gt::click("PcSystemSettingForm/cancelButton");
    EXPECT_FALSE(form->Visible());
    delete form;
    form = nullptr;
    // Selects the hardware again before reading, as the other store checks do, so that the old
    // name is looked up after the form is gone.
    ASSERT_TRUE(tunerCom_selectHardware(850, 0));
    EXPECT_STREQ("Old Device",
                 tunerCom_getHardwareProp()->getStringSetting(HWPARAM_SOUND_CAPTURE_DEVICE)->getValue());
}

TEST_F(SoundDeviceWindowTest, LongPinNamesAreCutToThePreferredInputAndTerminated) {
    useBoards("[soundcard]\nlines=line:2,mic:1\n");
    open(850);
    ASSERT_FALSE(form->inputButtons().empty());
    // The pin field is 132 bytes, the preferred input 128: fill a pin name to its end.
    auto* record = const_cast<SoundCaptureRecord*>(form->currentDevice());
    std::memset(record->device.pins[0].name, 'p', sizeof record->device.pins[0].name - 1);
    record->device.pins[0].name[sizeof record->device.pins[0].name - 1] = '\0';
    // Leaves no terminator in the target field, so the comparison below only holds if the click
    // writes one itself.
    std::memset(record->preferredInput, 'x', sizeof record->preferredInput);
    form->srcRadioButtonClick(form->inputButtons()[0]);
    // The 131 letters of the pin name are cut to 127, which leaves the last of the 128 bytes for
    // the terminator.
    EXPECT_EQ(std::string(127, 'p'), std::string(record->preferredInput));
}

TEST_F(SoundDeviceWindowTest, TheDriversDeviceNameIsReadWithoutCreatingItsKey) {
    useBoards("[soundcard]\nlines=line:2\n[card]\nkind=850\naudioname=Card Z\n");
    open(850);
    EXPECT_EQ("<none>", checkedCaption(form->deviceButtons()));
    delete form;
    form = nullptr;
    // Opening with 1 must fail as long as the key is missing, while the next line uses 2 to write
    // the value. Only after that write does the same device come up checked.
    EXPECT_FALSE(HKLM_RegDataRW("SOFTWARE\\USB2800Audio", 1).isOpened()) << "looking did not create it";
    HKLM_RegDataRW("SOFTWARE\\USB2800Audio", 2).writeString("DeviceName", "Card Z");
    open(850);
    EXPECT_EQ("Card Z", checkedCaption(form->deviceButtons()));
}

TEST_F(SoundDeviceWindowTest, SoundPathPicturesOfTheFamilyThatExist) {
    useBoards("[soundcard]\nlines=line:2\n");
    // The pictures are copied into the test's own folder, so the removal further down leaves the
    // built ones alone.
    ASSERT_EQ(0, kivo::test::runCommand("cp -r " + shellQuoted(kivo::test::binDir() + "/Skin") + " " +
                                        shellQuoted(folder)));
    // The drawn pictures' size as Python reads their headers.
    std::string size;
    // A BMP file keeps width and height as two little-endian 32-bit integers from byte 18, so 26
    // bytes are enough. No newline is printed, which lets the output be compared as it is.
    kivo::test::runCommand(
        "python3 -c \"import struct,sys;d=open(sys.argv[1],'rb').read(26);"
        "print('%dx%d' % struct.unpack('<ii', d[18:26]), end='')\" " +
            shellQuoted(folder + "Skin/KELxxx_PciSound.bmp"),
        &size);
    open(3001);
    ASSERT_EQ(2, form->MMBitmapList->Count());
    TBitmap* own = form->MMBitmapList->Items(1);
    EXPECT_EQ(size, std::to_string(own->Width()) + "x" + std::to_string(own->Height()));
    delete form;
    form = nullptr;
    ASSERT_EQ(0, kivo::test::runCommand("rm " + shellQuoted(folder + "Skin/NV_VGA_SoundCard.bmp")));
    open(855);
    EXPECT_EQ(1, form->MMBitmapList->Count()) << "the board's own path moves to the first place";
    delete form;
    form = nullptr;
    open(600);
    EXPECT_EQ(0, form->MMBitmapList->Count());
    // Hardware 600 gets no picture and a message instead. Only the last box is compared, so
    // earlier ones do not matter.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ("HardwareIdError", boxes.back());
}

// Needs no form or folder, since the kind follows from the two names alone. Rows with "x" are
// decided by the device name itself; "My Board Audio" is decided by matching the expected name,
// whatever the case of the letters.
TEST(SoundDeviceKinds, NamesOfTheBoardsOwnDevices) {
    struct Case {
        const char* name;
        const char* expected;
        int kind;
    } cases[] = {
        {"USB EMP Audio Device", "USB EMP AUDIO DEVICE", AUDIO_KIND_BOARD},
        {"usb audio device", "x", AUDIO_KIND_BOARD},
        {"USB 2861 Video", "x", AUDIO_KIND_BOARD},
        {"My Board Audio", "MY BOARD AUDIO", AUDIO_KIND_BOARD},
        {"Capture RX-HPLK4 in", "x", AUDIO_KIND_BOARD},
        {"rx-qtl/wn", "x", AUDIO_KIND_BOARD},
        {"The KEL986 Audio Capture", "x", AUDIO_KIND_KEL986},
        {"Kivo Sound Card", "USB EMP AUDIO DEVICE", AUDIO_KIND_OTHER},
    };
    for (const Case& c : cases) EXPECT_EQ(c.kind, soundDeviceKindOf(c.name, c.expected)) << c.name;
}

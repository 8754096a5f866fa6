// Audio capture devices and their input pins over test devices of the system device enumerator.
#include <gtest/gtest.h>

#include <cstring>

#include "ToolTestFilters.h"
#include "dshow/registration.h"

#include "AudioInputDevices.h"

namespace dstools_test {
namespace {

// Registers fake capture devices built from pin lists, runs enumAudioInputPins over a category and
// compares the records it fills in. The tests fix how the result array is filled: the numeric
// argument is the last index that may be written, input pins are numbered apart from output pins,
// and long names or long pin lists are cut. Entries beyond the expected ones are checked for stray
// writes.
KIVO_DEFINE_GUID_TEXT(CLSID_OtherCategory, "{5D7A0301-3C1B-4E2A-9B0D-7E11D4000301}");

const TypeSpec kPcm{MEDIATYPE_Audio, MEDIASUBTYPE_PCM};

void addDevice(const std::wstring& name, std::vector<PinSpec> pins,
               const CLSID& category = CLSID_AudioInputDeviceCategory) {
    DeviceRecord d;
    d.category = category;
    d.friendlyName = name;
    d.devicePath = L"\\\\?\\test#" + name;
    // The pin list is captured by value, because the record outlives the caller's vector. Each
    // call builds a new filter, and the reference gained by QueryInterface keeps it alive once the
    // temporary pointer is gone.
    d.create = [pins](IUnknown*, REFIID riid, void** ppv) {
        return makeFilter(pins)->QueryInterface(riid, ppv);
    };
    registerDevice(d);
}

// Eight entries leave room behind the last index of 5 that the tests pass, so a write too far
// lands in memory that can be checked. Zeroing makes unused names empty strings.
struct Records {
    AudioInputDevice devices[8];
    Records() { std::memset(devices, 0, sizeof devices); }
};

TEST(AudioInputs, NoDeviceGivesNothing) {
    addDevice(L"Elsewhere", {{L"Line", PINDIR_INPUT, {kPcm}}}, CLSID_OtherCategory);
    Records r;
    // A nonzero pattern reveals any write, even one that only clears an entry.
    std::memset(r.devices, 0x5A, sizeof r.devices);
    EXPECT_EQ(enumAudioInputPins(&CLSID_AudioInputDeviceCategory, r.devices, 5), 0);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(r.devices);
    for (size_t i = 0; i < sizeof r.devices; ++i) ASSERT_EQ(bytes[i], 0x5A) << i;
    EXPECT_EQ(enumAudioInputPins(nullptr, r.devices, 5), 0);
}

TEST(AudioInputs, InputPinsAreCountedAmongInputsOnly) {
    addDevice(L"Sound Card", {{L"Capture", PINDIR_OUTPUT, {kPcm}},
                              {L"Microphone", PINDIR_INPUT, {kPcm}},
                              {L"Line In", PINDIR_INPUT, {kPcm}},
                              {L"Preview", PINDIR_OUTPUT, {kPcm}},
                              {L"CD Audio", PINDIR_INPUT, {kPcm}}});
    addDevice(L"No Inputs", {{L"Capture", PINDIR_OUTPUT, {kPcm}}});
    Records r;
    r.devices[0].kind = 4;  // the caller's mark survives
    ASSERT_EQ(enumAudioInputPins(&CLSID_AudioInputDeviceCategory, r.devices, 5), 2);
    EXPECT_STREQ(r.devices[0].name, "Sound Card");
    ASSERT_EQ(r.devices[0].pinCount, 3);
    const char* names[] = {"Microphone", "Line In", "CD Audio"};
    // The index skips output pins: Microphone is the filter's second pin but has index 0, and CD
    // Audio, the fifth pin, has index 2.
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(r.devices[0].pins[i].name, names[i]);
        EXPECT_EQ(r.devices[0].pins[i].index, i);
    }
    EXPECT_EQ(r.devices[0].kind, 4);
    EXPECT_STREQ(r.devices[1].name, "No Inputs");
    // A device without input pins still takes up an entry and counts towards the result.
    EXPECT_EQ(r.devices[1].pinCount, 0);
}

TEST(AudioInputs, EnumerationStopsAfterLastIndexAndUnreadableDevicesLeaveNoGap) {
    // The broken device is registered between Card 1 and Card 2, so a gap would show at entry 2.
    for (int i = 0; i < 8; ++i) {
        if (i == 2) {
            // A device whose filter cannot be made is skipped.
            DeviceRecord broken;
            broken.category = CLSID_AudioInputDeviceCategory;
            broken.friendlyName = L"Broken";
            broken.devicePath = L"\\\\?\\test#broken";
            broken.create = [](IUnknown*, REFIID, void**) { return E_FAIL; };
            registerDevice(broken);
        }
        addDevice(L"Card " + std::to_wstring(i), {{L"In", PINDIR_INPUT, {kPcm}}});
    }
    Records r;
    // The last index is inclusive: 5 allows entries 0 to 5, hence six devices out of the eight
    // usable ones.
    ASSERT_EQ(enumAudioInputPins(&CLSID_AudioInputDeviceCategory, r.devices, 5), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(std::string(r.devices[i].name), "Card " + std::to_string(i));
    EXPECT_EQ(r.devices[6].name[0], '\0');  // nothing past lastIndex
    Records one;
    // By the same rule a last index of 0 still yields one device.
    EXPECT_EQ(enumAudioInputPins(&CLSID_AudioInputDeviceCategory, one.devices, 0), 1);
    EXPECT_EQ(one.devices[1].name[0], '\0');
}

TEST(AudioInputs, LongNamesAreCutAndMorePinsThanTenAreNotStored) {
    std::vector<PinSpec> pins;
    // Twelve inputs exceed the ten that are kept. The reported count is the stored number, 10, and
    // the last one kept is Input 9.
    for (int i = 0; i < 12; ++i) pins.push_back({L"Input " + std::to_wstring(i), PINDIR_INPUT, {kPcm}});
    pins[0].name = std::wstring(140, L'p');
    addDevice(std::wstring(200, L'd'), pins);
    Records r;
    ASSERT_EQ(enumAudioInputPins(&CLSID_AudioInputDeviceCategory, r.devices, 5), 1);
    EXPECT_EQ(std::strlen(r.devices[0].name), 127u);
    EXPECT_EQ(r.devices[0].pinCount, 10);
    EXPECT_EQ(std::strlen(r.devices[0].pins[0].name), 127u);  // pin names arrive cut to 127 characters
    EXPECT_STREQ(r.devices[0].pins[9].name, "Input 9");
    EXPECT_EQ(r.devices[0].pins[9].index, 9);
}

}  // namespace
}  // namespace dstools_test

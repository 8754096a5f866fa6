// The shared helpers: file-name extensions, byte packing, device paths of the simulated boards,
// device broadcasts, the browser command (run for real, its arguments read back by Python) and the
// mixer's volume and mute.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TunerCom.h"
#include "ProductTable.h"
#include "UiHelpers.h"
#include "UiStrings.h"
#include "WinVersions.h"
#include "boards/Machine.h"
#include "dshow/uuids.h"
#include "kivotest/TestEnv.h"
#include "win/message.h"
#include "win/mmsystem.h"
#include "win/registry.h"
#include "win/setupapi.h"
#include "win/window.h"

namespace {

// Walks the present devices that offer the capture interface class and copies out each device
// path. An information set that can't be opened gives an empty list, which the calling test
// rejects before it loops.
std::vector<std::string> captureInterfacePaths() {
    std::vector<std::string> paths;
    // DIGCF_DEVICEINTERFACE makes the GUID count as an interface class, which the enumeration
    // below needs; without it the GUID would be taken as a setup class.
    HDEVINFO set =
        SetupDiGetClassDevsA(&KSCATEGORY_CAPTURE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // This call reports failure with INVALID_HANDLE_VALUE, so a test against null would let the
    // failure through.
    if (set == INVALID_HANDLE_VALUE) return paths;
    SP_DEVICE_INTERFACE_DATA data{};
    // SetupDi checks cbSize to learn the structure's version, so it must be filled in before the
    // first enumeration call.
    data.cbSize = sizeof data;
    // The index runs from 0 until the call returns false, which is how the end of the list shows
    // itself.
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &KSCATEGORY_CAPTURE, i, &data); ++i) {
        // The detail structure ends in a path of variable length, so it is laid over a larger
        // buffer. The alignment makes the cast to the structure type valid.
        alignas(8) char buffer[1024] = {};
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
        // cbSize takes the size of the fixed structure, not of the buffer; the buffer's 1024 bytes
        // are passed separately in the call below.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof buffer, nullptr, nullptr))
            paths.emplace_back(detail->DevicePath);
    }
    // The set belongs to this function and is freed once the loop is done. The paths are string
    // copies, so they outlive it.
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

std::string upper(std::string s) {
    // toupper is defined only for unsigned char values and EOF, so a negative char has to be
    // converted before the call.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A device-interface broadcast whose name has `bytes` in it and whose size ends after `room` name bytes.
std::vector<unsigned char> broadcast(const std::string& bytes, size_t room) {
    // dbcc_size counts from the start of the structure, so the name's offset is part of the
    // declared size as well as the place to copy to.
    const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    // The buffer holds the longer of the name and the declared room, plus 8 bytes, all filled with
    // 'Z'. A reader that runs past the declared size therefore meets letters or the rest of the
    // name there instead of a convenient terminator.
    std::vector<unsigned char> b(offset + std::max(room, bytes.size()) + 8, 'Z');
    auto* h = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(b.data());
    // The declared size follows `room` and not the buffer, so a test can make it end in the middle
    // of the name.
    h->dbcc_size = static_cast<DWORD>(offset + room);
    h->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(b.data() + offset, bytes.data(), bytes.size());
    return b;
}

// Widens ASCII to little-endian UTF-16 by putting a zero byte after each character, then adds a
// two-byte terminator: "ab" becomes 61 00 62 00 00 00, six bytes for two characters.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    // The count constructor is needed because a literal of zero bytes would be read as a C string
    // and add nothing.
    return out + std::string(2, '\0');
}

// Creates the key under HKEY_CLASSES_ROOT or opens the one that is there, so a later call replaces
// the earlier value. A failed ASSERT leaves only this helper; the calling test goes on.
void setClassDefault(const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    // A REG_SZ size includes the terminating zero, hence the plus one.
    RegSetValueExA(k, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(k);
}

}  // namespace

// changeFileExtension replaces whatever extension is there, while ensureFileExtension adds one
// only where the name has none. Both take the extension with or without its dot.
TEST(UiHelpers, FileNameExtensions) {
    EXPECT_EQ(changeFileExtension("C:\\v\\clip", ".avi"), "C:\\v\\clip.avi");
    // The name is cut at its first dot, not its last: a.b.mpg becomes a.mpg and not a.b.mpg.
    EXPECT_EQ(changeFileExtension("D:\\rec\\a.b.mpg", "mpg"), "D:\\rec\\a.mpg");
    // Two rules in one case: the dot in the folder r.x is left alone, and of the extension text
    // "x.mpg" only the part from the dot is used.
    EXPECT_EQ(changeFileExtension("D:\\r.x\\a", "x.mpg"), "D:\\r.x\\a.mpg");
    // A trailing dot counts as no extension, and it is not doubled, whether or not the given
    // extension brings its own.
    EXPECT_EQ(ensureFileExtension("C:\\v\\clip.", "mpg"), "C:\\v\\clip.mpg");
    EXPECT_EQ(ensureFileExtension("C:\\v\\clip.", ".mpg"), "C:\\v\\clip.mpg");
    EXPECT_EQ(ensureFileExtension("C:\\v\\clip", "mpg"), "C:\\v\\clip.mpg");
    EXPECT_EQ(ensureFileExtension("C:\\v\\clip", ".mpg"), "C:\\v\\clip.mpg");
    // An extension that is already there wins, even when it differs from the one asked for.
    EXPECT_EQ(ensureFileExtension("C:\\v\\clip.vob", "mpg"), "C:\\v\\clip.vob");
}

// The bytes run from the highest to the lowest in both functions, so 0x12345678 splits into 0x12
// first and 0x78 last, and the same order puts it together again.
TEST(UiHelpers, DwordBytesRoundTrip) {
    uint8_t b3, b2, b1, b0;
    splitDwordBytes(0x12345678u, &b3, &b2, &b1, &b0);
    EXPECT_EQ(b3, 0x12);
    EXPECT_EQ(b0, 0x78);
    EXPECT_EQ(makeDword(b3, b2, b1, b0), 0x12345678u);
    // A top byte with its high bit set must land in bits 24 to 31 of an unsigned result, without
    // disturbing the low byte.
    EXPECT_EQ(makeDword(0xFF, 0, 0, 1), 0xFF000001u);
}

TEST(UiHelpers, TheSimulatedBoardsDevicePathsMatchInEitherCase) {
    const std::vector<std::string> paths = captureInterfacePaths();
    // With no paths the loop below would pass without checking anything.
    ASSERT_FALSE(paths.empty());
    for (const std::string& p : paths) {
        EXPECT_TRUE(matchDevicePath(WINDOWS_VERSION_XP, p.c_str())) << p;
        EXPECT_TRUE(matchDevicePath(WINDOWS_VERSION_XP, upper(p).c_str())) << p;
    }
    // Fixed paths for both answers. The second shows that being a USB capture interface is not
    // enough with other ids, the fourth that a path can match without an interface GUID, and the
    // last that an empty path is refused.
    struct {
        const char* path;
        bool supported;
    } cases[] = {{"\\\\?\\usb#vid_04bb&pid_0512#5&1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}", true},
                 {"\\\\?\\usb#vid_04b4&pid_8613#5&1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}", false},
                 {"\\\\?\\pci#ven_4b56&dev_0001#{65e8773d-8f56-11d0-a3b9-00a0c9223196}", false},
                 {"\\\\?\\root#rdx914#0000", true},
                 {"", false}};
    for (auto c : cases) EXPECT_EQ(matchDevicePath(WINDOWS_VERSION_XP, c.path), c.supported) << c.path;
}

// On Windows 98 the path itself carries no vendor or product id, so the match is made on the
// DeviceInstance value stored below the interface class key. The test writes that value twice,
// first too long and then short, and asks about the same path each time.
TEST(UiHelpers, TheOldSystemsPathIsResolvedThroughTheDeviceClassKey) {
    HKEY k = nullptr;
    // The subkey is the start of the path with # in place of each backslash: \\.\0000000A becomes
    // ##.#0000000A. The word CAPTURE that follows in the path is not part of it.
    const std::string key =
        "System\\CurrentControlSet\\Control\\DeviceClasses\\{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\##.#"
        "0000000A";
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    // A value longer than the 128 bytes read: only its first 128 bytes count.
    const std::string instance = std::string(130, 'x') + "USB\\VID_1164&PID_0800";
    RegSetValueExA(k, "DeviceInstance", 0, REG_SZ, reinterpret_cast<const BYTE*>(instance.c_str()),
                   static_cast<DWORD>(instance.size() + 1));
    RegCloseKey(k);
    // No "GLOBAL" in the name: the device part is taken from its "0000000".
    const char* path = "\\\\.\\0000000ACAPTURE#{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
    // The 130 fill characters put the ids at offset 130, beyond the 128 bytes that count, so the
    // board is not found.
    EXPECT_FALSE(matchDevicePath(WINDOWS_VERSION_98, path));
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    // These 25 characters lie well within the 128 bytes, and writing them under the same name
    // replaces the long value.
    const std::string shortInstance = "USB\\VID_1164&PID_0800\\5&1";
    RegSetValueExA(k, "DeviceInstance", 0, REG_SZ, reinterpret_cast<const BYTE*>(shortInstance.c_str()),
                   static_cast<DWORD>(shortInstance.size() + 1));
    RegCloseKey(k);
    EXPECT_TRUE(matchDevicePath(WINDOWS_VERSION_98, path));
    EXPECT_FALSE(matchDevicePath(WINDOWS_VERSION_XP, path)) << "newer systems read the path as it is";
}

// decodeDeviceChange answers 801 for the arrival of the selected USB board, 800 for its removal
// and -1 for a message that doesn't concern it. The name may hold one-byte or two-byte characters,
// and dbcc_size limits how much of it counts.
TEST(UiHelpers, DeviceBroadcastsOfTheUsbBoardAreReadWithinTheirSize) {
    // The codes expected below are those of this hardware; the test after this one shows another
    // board answering differently.
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    const std::string path = "\\\\?\\usb#vid_1164&pid_0800#5&1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
    // The room is one more than the path's length, so the terminator lies just inside the declared
    // size.
    auto ansi = broadcast(path + '\0', path.size() + 1);
    EXPECT_EQ(decodeDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(ansi.data())), 801);
    EXPECT_EQ(decodeDeviceChange(DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(ansi.data())), 800);
    // The name matches here, but a query is neither an arrival nor a completed removal.
    EXPECT_EQ(decodeDeviceChange(DBT_DEVICEQUERYREMOVE, reinterpret_cast<LPARAM>(ansi.data())), -1);
    // Here the declared size covers two bytes for each character and the two-byte terminator.
    auto wide = broadcast(utf16(path), utf16(path).size());
    EXPECT_EQ(decodeDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(wide.data())), 801);
    // The size ends before the product id: the name is cut there, so the board is not recognised.
    auto cut = broadcast(path, path.find("pid_"));
    // The whole path still lies in the buffer behind the declared size, so a reader that ignored
    // dbcc_size would find the product id and answer 801.
    EXPECT_EQ(decodeDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(cut.data())), -1);
    auto tiny = broadcast("", 0);
    // No name bytes are declared and only 'Z' fill follows, so there is nothing to recognise.
    EXPECT_EQ(decodeDeviceChange(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(tiny.data())), -1);
}

TEST(UiHelpers, ABoardNotOnUsbAnswersOneForEveryEvent) {
    ASSERT_TRUE(tunerCom_selectHardware(150, 0));
    auto none = broadcast("x", 2);
    // Neither the made-up event 0x1234 nor the name "x" fits a device, and the answer is 1 all the
    // same.
    EXPECT_EQ(decodeDeviceChange(0x1234, reinterpret_cast<LPARAM>(none.data())), 1);
    // The selection outlasts this test, so it is put back to the board the other tests here use.
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
}

// The browser command runs for real; Python writes the arguments it was given.
TEST(UiHelpers, ThePathReachesTheBrowserAsOneArgumentWhateverItHolds) {
    const std::string folder = kivo::test::freshDir("browser");
    const std::string script = folder + "/browser.py";
    // The script takes its output file as the first argument and writes the rest there as JSON. It
    // writes to a .tmp name and renames at the end, so the file appears under its final name only
    // when it is complete, and the polling loop below can't read half of it.
    kivo::test::writeFile(script,
                          "import json, os, sys\n"
                          "out = sys.argv[1]\n"
                          "open(out + '.tmp', 'w').write(json.dumps(sys.argv[2:]))\n"
                          "os.rename(out + '.tmp', out)\n");
    // This has to come before the class is registered, because it checks the answer when there is
    // no command to run.
    EXPECT_EQ(openHtmlFile(nullptr, "index.htm"), 0) << "no browser registered";
    // The lookup takes two steps: the extension names a class, and the class's shell\open\command
    // key, written in the loop, holds the command line.
    setClassDefault(".htm", "htmlfile");
    // In the first case the quoted %1 is replaced, and a path with blanks, a quote and an
    // ampersand still arrives as one argument. The second has no %1 and blanks around the command,
    // so the path is added at the end. In the third, %1 is only part of an argument: it stays as
    // it is, and the path follows as an argument of its own.
    struct {
        std::string command;
        std::string path;
        std::string out;
        std::string expected;
    } cases[] = {
        {"/usr/bin/python3 " + script + " " + folder + "/a.json \"%1\"", "C:\\my pages\\x\" & y.htm",
         folder + "/a.json", "[\"C:\\\\my pages\\\\x\\\" & y.htm\"]"},
        {"  /usr/bin/python3 " + script + " " + folder + "/b.json  ", "D:\\a b\\index.htm",
         folder + "/b.json", "[\"D:\\\\a b\\\\index.htm\"]"},
        {"/usr/bin/python3 " + script + " " + folder + "/c.json --url=%1", "x.htm", folder + "/c.json",
         "[\"--url=%1\", \"x.htm\"]"},
    };
    for (const auto& c : cases) {
        setClassDefault("htmlfile\\shell\\open\\command", c.command);
        const std::string& out = c.out;
        EXPECT_EQ(openHtmlFile(nullptr, c.path.c_str()), 1);
        // The browser runs as a separate process, so a return value of 1 doesn't mean it has
        // finished. The loop looks for its file every 20 milliseconds for up to 30 seconds. Each
        // case has a file of its own, so an earlier result can't end the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::ifstream(out) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(kivo::test::readFile(out), c.expected) << c.command;
    }
}

TEST(UiStrings, TheFrameworkTextsJoinTheProgramsOwnTable) {
    // One id is also used by the framework and one belongs to the program alone, so the checks
    // below cover both replacing a text and adding one.
    registerUiFrameworkStrings({{55577, "Tv Schedule"}, {1, "own"}});
    EXPECT_STREQ(loadResourceString(UI_STR_OVERWRITE_FILE), "Overwrite %s file ?");
    EXPECT_STREQ(loadResourceString(UI_STR_NO_SIGNAL), "No Video Signal Detected");
    EXPECT_STREQ(loadResourceString(55577), "Tv Schedule") << "a program's own text replaces the framework's";
    EXPECT_STREQ(loadResourceString(1), "own");
    // The comparison with an empty text also fails on a null pointer, so callers can use the
    // result as a string without a check.
    EXPECT_STREQ(loadResourceString(55511), "");
    // Without a table of the program's own, the framework's texts must still load.
    registerUiFrameworkStrings();
    EXPECT_STREQ(loadResourceString(UI_STR_MUTE), "Mute");
}

// The simulated machine's sound card: the speaker line's volume and mute as a mixer notice names them.
TEST(UiHelpers, TheMixersVolumeAndMuteAreReadByControlId) {
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, 0), MMSYSERR_NOERROR);
    MIXERLINEA speakers{};
    speakers.cbStruct = sizeof speakers;
    // The DESTINATION flag selects the line by dwDestination, which the braces above set to zero,
    // so this asks for the first destination.
    ASSERT_EQ(mixerGetLineInfoA(reinterpret_cast<HMIXEROBJ>(mixer), &speakers,
                                MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(speakers.dwLineID, 0xFFFF0000u);
    // Finds a control's id from its type on the speaker line. ONEBYTYPE returns a single control,
    // so the count is 1 and cbmxctrl is the size of one record.
    auto controlOf = [&](DWORD type) {
        MIXERCONTROLA c{};
        MIXERLINECONTROLSA lc{};
        lc.cbStruct = sizeof lc;
        lc.dwLineID = speakers.dwLineID;
        lc.dwControlType = type;
        lc.cControls = 1;
        lc.cbmxctrl = sizeof c;
        lc.pamxctrl = &c;
        // EXPECT is used because the lambda returns a value, which ASSERT does not allow. If the
        // query fails, the id stays 0.
        EXPECT_EQ(mixerGetLineControlsA(reinterpret_cast<HMIXEROBJ>(mixer), &lc,
                                        MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE),
                  MMSYSERR_NOERROR);
        return c.dwControlID;
    };
    auto set = [&](DWORD control, DWORD value) {
        MIXERCONTROLDETAILS d{};
        d.cbStruct = sizeof d;
        d.dwControlID = control;
        // One channel with one value sets all channels of the line alike.
        d.cChannels = 1;
        d.cbDetails = sizeof value;
        d.paDetails = &value;
        ASSERT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &d,
                                         MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE),
                  MMSYSERR_NOERROR);
    };
    // The ids are asked for by type because a mixer notice carries only the control's id, and that
    // id is all readMixerControl is given.
    const DWORD volumeControl = controlOf(MIXERCONTROL_CONTROLTYPE_VOLUME);
    const DWORD muteControl = controlOf(MIXERCONTROL_CONTROLTYPE_MUTE);
    set(volumeControl, 0x8000);
    set(muteControl, 1);
    int volume = 0, mute = 0;
    ASSERT_TRUE(readMixerControl(mixer, volumeControl, &volume, &mute));
    // On the 0 to 65535 scale, 0x8000 is 32768, and 32768 * 100 / 65535 comes to 50 percent.
    EXPECT_EQ(volume, 50);
    // The output that the control doesn't describe is set to -1, so a caller can tell "not this
    // one" from a volume of 0 or mute off.
    EXPECT_EQ(mute, -1);
    ASSERT_TRUE(readMixerControl(mixer, muteControl, &volume, &mute));
    EXPECT_EQ(volume, -1);
    EXPECT_EQ(mute, 1);
    // An id that is neither the volume nor the mute control is reported by the return value.
    EXPECT_FALSE(readMixerControl(mixer, 0x7777, &volume, &mute));
    mixerClose(mixer);
}

namespace {
// Global because the window procedure can't reach the test's locals. It collects the code of each
// WM_DEVICECHANGE, including those that decode to -1, so the test searches it instead of comparing
// the whole list.
std::vector<int> g_decoded;
LRESULT CALLBACK deviceWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DEVICECHANGE) g_decoded.push_back(decodeDeviceChange(w, l));
    // The message goes on to the default handling after it is recorded, so the window adds no
    // answer of its own.
    return DefWindowProcA(h, m, w, l);
}
}  // namespace

// The simulated box is unplugged and plugged again: the registered window hears both, and the
// broadcasts it gets decode as the board's removal and arrival.
TEST(UiHelpers, TheRegisteredWindowHearsTheBoxLeaveAndComeBack) {
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    WNDCLASSA wc{};
    wc.lpfnWndProc = deviceWindowProc;
    wc.lpszClassName = "UiDeviceWindow";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "UiDeviceWindow", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HANDLE notification = nullptr;
    // The registration has to be in place before the box is unplugged, or the removal would go by
    // unheard.
    ASSERT_TRUE(registerDeviceInterfaceNotification(window, KSCATEGORY_CAPTURE, &notification));
    ASSERT_NE(notification, nullptr);
    // Broadcasts reach the window procedure only while this thread dispatches its messages, so
    // waiting means pumping. The limit is 1500 rounds of 20 milliseconds, about 30 seconds plus
    // the time spent on messages.
    auto pumpFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 1500 && !done(); ++i) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Asked once more because the last round may have delivered the message after the loop's
        // own check.
        return done();
    };
    auto saw = [](int code) {
        return std::find(g_decoded.begin(), g_decoded.end(), code) != g_decoded.end();
    };
    ASSERT_TRUE(kivo::boards::Machine::instance().unplug("main"));
    EXPECT_TRUE(pumpFor([&] { return saw(800); }));
    // Plugging in waits until the removal was seen or the time ran out, so the two events don't
    // overlap.
    ASSERT_TRUE(kivo::boards::Machine::instance().plug("main"));
    EXPECT_TRUE(pumpFor([&] { return saw(801); }));
    EXPECT_TRUE(unregisterDeviceInterfaceNotification(notification));
    // A null handle counts as success, so a caller may unregister without checking whether it ever
    // registered.
    EXPECT_TRUE(unregisterDeviceInterfaceNotification(nullptr));
    // The window goes last, after the notification that names it as receiver has been ended.
    DestroyWindow(window);
}

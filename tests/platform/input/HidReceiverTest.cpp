// HID IR receivers of the simulated machine: their listing, product string, input reports read
// blocking and overlapped, their arrival and removal, and a receiver plug-in reading what
// kivoboardctl pressed.
#include <gtest/gtest.h>
#include <hidsdi.h>
#include <setupapi_ui.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "boards/Machine.h"
#include "boards/hid/HidReceiver.h"
#include "kivotest/TestEnv.h"
#include "win/error.h"
#include "win/files.h"
#include "win/message.h"
#include "win/module.h"
#include "win/strings.h"
#include "win/sync.h"
#include "win/window.h"

namespace {

namespace boards = kivo::boards;

// The vid, pid and serial given here return in the device path and in the instance id, and the
// product name in the strings that the tests read.
constexpr const char* kBoards =
    "[main]\nkind=800\n[remote]\nkind=hidir\nvid=1234\npid=00ab\nserial=KV77\nproduct=Test Remote Receiver\n";
// The path is in lower case throughout, which is why changeProc lowers the names it receives
// before they are compared with it. The part in braces is the HID interface class.
constexpr const char* kPath = "\\\\?\\hid#vid_1234&pid_00ab#kv77#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Gives each test a simulated machine built from kBoards and puts the machine back afterwards, so
// an unplugged receiver doesn't carry over into the next test.
class HidReceiver : public ::testing::Test {
  protected:
    void SetUp() override { boards::testing::useBoards(kBoards); }
    void TearDown() override { boards::testing::resetMachine(); }
    // An access of 0 gives a handle for questions only, GENERIC_READ one that also reads reports.
    // Sharing is allowed both ways because the plug-in test holds one of each at the same time.
    static HANDLE open(DWORD access) {
        return CreateFileA(kPath, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }
    // Needs the board named "remote" from kBoards, as the result of the lookup is used without a
    // check.
    static boards::Board& remote() { return *boards::Machine::instance().board("remote"); }
};

// The HID interfaces present, as the IR tool walks them.
std::vector<std::string> hidInterfacePaths() {
    GUID hid;
    HidD_GetHidGuid(&hid);
    HDEVINFO set = SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    std::vector<std::string> out;
    if (set == INVALID_HANDLE_VALUE) return out;
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA d{};
        // The size has to be filled in before the call, as the setup functions use it to tell
        // which layout the caller has.
        d.cbSize = sizeof d;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &d)) {
            // The walk must end because the list is used up and not because of some other error.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
            break;
        }
        DWORD need = 0;
        // This call has no buffer and is there only to learn the size needed, so its failure is
        // expected and the result is not looked at.
        SetupDiGetDeviceInterfaceDetailA(set, &d, nullptr, 0, &need, nullptr);
        std::vector<char> buf(need);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buf.data());
        // This is the size of the fixed structure and not of the whole buffer, whose length is
        // passed separately as need.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(set, &d, detail, need, nullptr, nullptr)) break;
        out.push_back(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    return out;
}

TEST_F(HidReceiver, ListedByTheHidClassWithItsProductStringCutToTheBuffer) {
    EXPECT_EQ(hidInterfacePaths(), std::vector<std::string>{kPath});
    HANDLE q = open(0);
    ASSERT_NE(q, INVALID_HANDLE_VALUE);
    // A 50-byte buffer holds 11 wide characters and the end.
    wchar_t small[50 / sizeof(wchar_t)];
    // Filled with a visible character so that the end of the string has to come from the call and
    // not from memory that happened to be zero.
    std::fill(std::begin(small), std::end(small), L'#');
    ASSERT_TRUE(HidD_GetProductString(q, small, 50));
    EXPECT_EQ(std::wstring(small), std::wstring(L"Test Remote Receiver").substr(0, 50 / sizeof(wchar_t) - 1));
    wchar_t whole[64];
    ASSERT_TRUE(HidD_GetProductString(q, whole, sizeof whole));
    EXPECT_EQ(std::wstring(whole), L"Test Remote Receiver");
    // Two bytes can't hold even one character together with its end, so the call fails instead of
    // cutting further.
    EXPECT_FALSE(HidD_GetProductString(q, whole, 2));
    // A handle without read access answers questions but reads nothing.
    BYTE report[4];
    DWORD got = 0;
    EXPECT_FALSE(ReadFile(q, report, sizeof report, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(q);
}

TEST_F(HidReceiver, DevicePageReadsItsPropertiesAndClassImage) {
    // With DIGCF_ALLCLASSES no class is given, so the receiver has to be picked out below by its
    // instance id.
    HDEVINFO all = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    ASSERT_NE(all, INVALID_HANDLE_VALUE);
    SP_CLASSIMAGELIST_DATA images{};
    images.cbSize = sizeof images;
    ASSERT_TRUE(SetupDiGetClassImageList(&images));
    bool found = false;
    SP_DEVINFO_DATA dev{};
    dev.cbSize = sizeof dev;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(all, i, &dev); ++i) {
        char id[200];
        ASSERT_TRUE(SetupDiGetDeviceInstanceIdA(all, &dev, id, sizeof id, nullptr));
        // The instance id is in upper case with single backslashes, unlike the interface path in
        // kPath, though both carry the same vid, pid and serial.
        if (std::string(id) != "HID\\VID_1234&PID_00AB\\KV77") continue;
        found = true;
        // The buffer grows to what the system asks for.
        DWORD type = 0, need = 0;
        EXPECT_FALSE(
            SetupDiGetDeviceRegistryPropertyA(all, &dev, SPDRP_FRIENDLYNAME, &type, nullptr, 0, &need));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        std::vector<BYTE> buf(need);
        ASSERT_TRUE(
            SetupDiGetDeviceRegistryPropertyA(all, &dev, SPDRP_FRIENDLYNAME, &type, buf.data(), need, &need));
        EXPECT_STREQ(reinterpret_cast<char*>(buf.data()), "Test Remote Receiver");
        int index = -1;
        ASSERT_TRUE(SetupDiGetClassImageIndex(&images, &dev.ClassGuid, &index));
        EXPECT_EQ(dev.ClassGuid, GUID_DEVCLASS_HIDCLASS);
        // Index 0 is the image for classes that aren't known, as the made-up class below shows, so
        // a known class has to be above it.
        EXPECT_GT(index, 0);
    }
    EXPECT_TRUE(found);
    GUID unknown{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    int index = -1, media = -1;
    // An unknown class is not an error: the call succeeds and gives the general image.
    EXPECT_TRUE(SetupDiGetClassImageIndex(&images, &unknown, &index));
    EXPECT_TRUE(SetupDiGetClassImageIndex(&images, &GUID_DEVCLASS_MEDIA, &media));
    EXPECT_EQ(index, 0);
    EXPECT_NE(media, 0);
    EXPECT_TRUE(SetupDiDestroyClassImageList(&images));
    SP_CLASSIMAGELIST_DATA wrong{};
    // A structure size that doesn't match is refused before a list is made.
    wrong.cbSize = 12;
    EXPECT_FALSE(SetupDiGetClassImageList(&wrong));
    SetupDiDestroyDeviceInfoList(all);
}

TEST_F(HidReceiver, ReportsReadBlockingAndOverlappedAndCancelled) {
    HANDLE h = open(GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE report[4] = {};
    DWORD got = 0;
    // The press comes before the read, so the report is already waiting and the blocking read has
    // something to return.
    ASSERT_TRUE(boards::hid::pressButton(remote(), 0x15, 0x40));
    ASSERT_TRUE(ReadFile(h, report, sizeof report, &got, nullptr));
    EXPECT_EQ(got, 4u);
    // The two values passed to pressButton are the second and third byte. The fourth is 0 here and
    // 1 further down, where the last argument is true.
    EXPECT_EQ(std::vector<BYTE>(report, report + 4), (std::vector<BYTE>{1, 0x15, 0x40, 0}));
    // A buffer of 3 bytes is shorter than the 4-byte report, so the read is refused at once and
    // doesn't wait for a press.
    EXPECT_FALSE(ReadFile(h, report, 3, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));

    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    // The only report has been read, so this read has to stay pending. The buffer and ov must live
    // until it is finished.
    ASSERT_FALSE(ReadFile(h, report, sizeof report, nullptr, &ov));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &got, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    ASSERT_TRUE(boards::hid::pressButton(remote(), 0x16, 0x40, true));
    ASSERT_EQ(WaitForSingleObject(ev, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &got, TRUE));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::vector<BYTE>(report, report + 4), (std::vector<BYTE>{1, 0x16, 0x40, 1}));

    // A pending read that CancelIo ends.
    OVERLAPPED ov2{};
    // The event is manual-reset and still set from the first read; starting a new read with it
    // clears it.
    ov2.hEvent = ev;
    ASSERT_FALSE(ReadFile(h, report, sizeof report, nullptr, &ov2));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(CancelIo(h));
    // Waiting with TRUE makes sure that the cancelled read is over before ov2 and the buffer are
    // used for anything else.
    EXPECT_FALSE(GetOverlappedResult(h, &ov2, &got, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(got, 0u);

    // A blocking read that another thread's CancelIo ends.
    std::atomic<DWORD> error{0};
    std::thread reader([&] {
        BYTE r[4];
        DWORD n = 0;
        if (!ReadFile(h, r, sizeof r, &n, nullptr)) error = GetLastError();
    });
    // The first CancelIo may come before the thread has entered its read and would then end
    // nothing, so it is repeated every 5 ms until the thread has stored an error.
    while (error == 0) {
        CancelIo(h);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    CloseHandle(ev);
    CloseHandle(h);
}

// Filled by changeProc while messages are dispatched, with the kind of event and the device path
// in lower case.
std::vector<std::pair<WPARAM, std::string>> gChanges;
LRESULT CALLBACK changeProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // Device change messages without a record have l as 0 and go to the default handling.
    if (msg == WM_DEVICECHANGE && l) {
        auto* rec = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(l);
        if (rec->dbcc_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
            gChanges.emplace_back(w, kivo::win::lowerAscii(rec->dbcc_name));
        return TRUE;
    }
    return DefWindowProcA(h, msg, w, l);
}

TEST_F(HidReceiver, UnplugAnnouncesTheHidClassAndEndsReads) {
    WNDCLASSA c{};
    c.lpfnWndProc = changeProc;
    c.lpszClassName = "KivoHidWatch";
    RegisterClassA(&c);
    HWND w = CreateWindowExA(0, "KivoHidWatch", "watch", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    HDEVNOTIFY note = RegisterDeviceNotificationA(w, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_TRUE(note);

    HANDLE h = open(GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::atomic<DWORD> error{0};
    std::thread reader([&] {
        BYTE r[4];
        DWORD n = 0;
        // Success is stored as 1, so a read that wrongly returns data can't be mistaken for the
        // expected error.
        error = ReadFile(h, r, sizeof r, &n, nullptr) ? 1 : GetLastError();
    });
    // Nothing makes sure that the thread is already reading at this point; the expected error is
    // the same if the read starts only after the removal.
    ASSERT_TRUE(boards::Machine::instance().unplug("remote"));
    reader.join();
    EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_FALSE(boards::hid::pressButton(remote(), 1));
    EXPECT_EQ(open(0), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(hidInterfacePaths().empty());
    ASSERT_TRUE(boards::Machine::instance().plug("remote"));
    // The messages are handled only after the receiver is back, so both notices are gathered in
    // one go and have to come in the order of removal, then arrival.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    EXPECT_EQ(gChanges, (std::vector<std::pair<WPARAM, std::string>>{{DBT_DEVICEREMOVECOMPLETE, kPath},
                                                                     {DBT_DEVICEARRIVAL, kPath}}));
    // The registration names the window, so it ends before the window is destroyed.
    UnregisterDeviceNotification(note);
    CloseHandle(h);
    DestroyWindow(w);
}

// The six entry points of a HID receiver plug-in.
struct HidPlugin {
    HMODULE module = nullptr;
    BOOLEAN (*isSupported)(HANDLE) = nullptr;
    BOOLEAN (*start)(HANDLE, void**) = nullptr;
    BOOLEAN (*getSKey)(void*, DWORD*) = nullptr;
    BOOLEAN (*stop)(void*) = nullptr;
    // Returns true only when the module and its four entries used here were found. After a missing
    // entry the module stays loaded until the destructor frees it.
    bool load() {
        module = LoadLibraryA((std::string(KIVO_TEST_BIN_DIR) + "/PLUGIN/TestHidRemote.SIR").c_str());
        if (!module) return false;
        isSupported = reinterpret_cast<decltype(isSupported)>(GetProcAddress(module, "HIDIsSupported"));
        start = reinterpret_cast<decltype(start)>(GetProcAddress(module, "HIDStart"));
        getSKey = reinterpret_cast<decltype(getSKey)>(GetProcAddress(module, "HIDGetSKey"));
        stop = reinterpret_cast<decltype(stop)>(GetProcAddress(module, "HIDStop"));
        return isSupported && start && getSKey && stop;
    }
    ~HidPlugin() {
        if (module) FreeLibrary(module);
    }
};

// The quotes keep a directory with spaces in one piece. The command's output is collected but not
// used; the tests look only at the returned status.
int boardctl(const std::string& args) {
    std::string out;
    return kivo::test::runCommand("'" + kivo::test::binDir() + "/kivoboardctl' " + args + " 2>&1", &out);
}

TEST_F(HidReceiver, TestPluginReadsWhatKivoboardctlPressed) {
    HidPlugin p;
    ASSERT_TRUE(p.load());
    HANDLE query = open(0);
    ASSERT_NE(query, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(p.isSupported(query));
    EXPECT_FALSE(p.isSupported(nullptr));
    HANDLE readHandle = open(GENERIC_READ);
    void* context = nullptr;
    ASSERT_TRUE(p.start(readHandle, &context));
    // The plug-in keeps the read handle in the second pointer-sized place of its context.
    EXPECT_EQ(static_cast<HANDLE*>(context)[1], readHandle);

    // The presses come from another process, so they have to reach the receiver opened in this
    // one.
    ASSERT_EQ(boardctl("key remote 0x15 0x40"), 0);
    ASSERT_EQ(boardctl("key remote 7"), 0);
    std::vector<DWORD> codes;
    // The plug-in's thread reads on its own; wait until both presses are through.
    for (int i = 0; i < 4000 && codes.size() < 2; ++i) {
        DWORD key = 0;
        if (p.getSKey(context, &key))
            codes.push_back(key);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The second value of a press becomes the high byte: 0x15 and 0x40 give 0x4015. The press of 7
    // has no second value, which counts as 0.
    EXPECT_EQ(codes, (std::vector<DWORD>{0x4015, 0x0007}));
    // 256 doesn't fit in a byte and gives status 2, while a valid key on the unplugged receiver
    // gives 1.
    EXPECT_EQ(boardctl("key remote 256"), 2);
    ASSERT_TRUE(boards::Machine::instance().unplug("remote"));
    EXPECT_EQ(boardctl("key remote 1"), 1);

    // The plug-in's thread reads through readHandle, so it is stopped before the handle is closed.
    EXPECT_TRUE(p.stop(context));
    CloseHandle(readHandle);
    CloseHandle(query);
}

}  // namespace

// The simulated machine's broadcasts to this process's windows: power, device change, commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/error.h"
#include "win/window.h"

namespace {

// {65E8773D-8F56-11D0-A3B9-00A0C9223196}
const GUID kCaptureCategory = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// No broadcast in these tests uses this class, so a window registered for it alone must receive no
// device record.
const GUID kOtherCategory = {0x71985F48, 0x1CA1, 0x11D3, {0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0}};

// One received message. For WM_APPCOMMAND, wParam holds the command taken out of lParam, not the
// message's own wParam; name is set only for device interface records.
struct Event {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    std::string name;
};
// Shared by all windows of the ListenerForm class, in order of arrival, so tests can check both
// who was reached and in what order.
std::vector<Event> g_events;
// The window that refuses a suspend query; null when none does.
HWND g_denier = nullptr;

LRESULT CALLBACK listenerProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_POWERBROADCAST:
            g_events.push_back({h, msg, wParam, ""});
            // The event is recorded before the answer, so the refused query also appears in the
            // denier's own list.
            if (h == g_denier && wParam == PBT_APMQUERYSUSPEND) return BROADCAST_QUERY_DENY;
            return DefWindowProcA(h, msg, wParam, lParam);
        case WM_DEVICECHANGE: {
            std::string name;
            auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            // A device tree change comes without a record, so lParam may be null. The type in the
            // common header is checked before the longer structure is read.
            if (hdr && hdr->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
                auto* r = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam);
                name = r->dbcc_name;
                EXPECT_EQ(r->dbcc_classguid, kCaptureCategory);
                // The size covers the fixed part, the name and its terminator, not sizeof the
                // structure, which includes padding.
                EXPECT_EQ(hdr->dbch_size,
                          offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + name.size() + 1);
            }
            g_events.push_back({h, msg, wParam, name});
            return TRUE;
        }
        case WM_APPCOMMAND:
            g_events.push_back({h, msg, static_cast<WPARAM>(GET_APPCOMMAND_LPARAM(lParam)), ""});
            return TRUE;
        default:
            return DefWindowProcA(h, msg, wParam, lParam);
    }
}

std::wstring g_wideName;
LRESULT CALLBACK wideListenerProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DEVICECHANGE && lParam)
        g_wideName = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam)->dbcc_name;
    return DefWindowProcW(h, msg, wParam, lParam);
}

// Registers the listener class anew for each test. The tests leave windows behind, and teardown
// resets the window state so that the same class name can be registered again.
class BroadcastTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_events.clear();
        g_denier = nullptr;
        WNDCLASSA wc{};
        wc.lpfnWndProc = listenerProc;
        wc.lpszClassName = "ListenerForm";
        ASSERT_TRUE(RegisterClassA(&wc));
    }
    void TearDown() override { kivo::win::testing::resetWindows(); }
    // Without a parent this makes a top-level window; HWND_MESSAGE as parent makes a message-only
    // one.
    static HWND make(const char* caption, HWND parent = nullptr, DWORD style = 0) {
        return CreateWindowExA(0, "ListenerForm", caption, style, 0, 0, 1, 1, parent, nullptr, nullptr,
                               nullptr);
    }
    std::vector<WPARAM> powerEventsOf(HWND h) const {
        std::vector<WPARAM> out;
        for (const Event& e : g_events)
            if (e.hwnd == h && e.msg == WM_POWERBROADCAST) out.push_back(e.wParam);
        return out;
    }
};

TEST_F(BroadcastTest, ADeniedSuspendQueryCancelsTheSuspend) {
    HWND a = make("A");
    HWND b = make("B");
    HWND hidden = make("Hidden", HWND_MESSAGE);
    ASSERT_TRUE(a && b && hidden);
    g_denier = b;
    EXPECT_FALSE(kivo::win::testing::simulateSuspend(false));
    // Every window that was asked learns that the suspend is off, the denier included, and
    // PBT_APMSUSPEND is not sent.
    std::vector<WPARAM> failed{PBT_APMQUERYSUSPEND, PBT_APMQUERYSUSPENDFAILED};
    EXPECT_EQ(powerEventsOf(a), failed);
    EXPECT_EQ(powerEventsOf(b), failed);
    EXPECT_TRUE(powerEventsOf(hidden).empty());  // message-only windows get no broadcasts

    g_events.clear();
    g_denier = nullptr;
    EXPECT_TRUE(kivo::win::testing::simulateSuspend(false));
    kivo::win::testing::simulateResume(false);
    // The list spans both calls: query and suspend first, then the two resume events.
    EXPECT_EQ(powerEventsOf(a), (std::vector<WPARAM>{PBT_APMQUERYSUSPEND, PBT_APMSUSPEND,
                                                     PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND}));
}

TEST_F(BroadcastTest, DeviceInterfaceRecordsReachOnlyRegisteredClasses) {
    HWND capture = make("Capture");
    HWND other = make("Other");
    // Message-only, so broadcasts pass it by, yet a registration names its handle directly and
    // device records still reach it.
    HWND all = make("All", HWND_MESSAGE);
    HWND none = make("None");
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kCaptureCategory;
    // Three DWORDs take 12 bytes, the GUID 16 and the one-character name 1; 29 is rounded up to 32
    // for alignment.
    EXPECT_EQ(sizeof filter, 32u);
    HDEVNOTIFY n1 = RegisterDeviceNotificationA(capture, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_TRUE(n1);
    // The same filter is changed and used again, so the first registration must keep the class it
    // was made with.
    filter.dbcc_classguid = kOtherCategory;
    ASSERT_TRUE(RegisterDeviceNotificationA(other, &filter, DEVICE_NOTIFY_WINDOW_HANDLE));
    // With this flag the class in the filter does not count: the window gets capture records
    // although the filter names the other class.
    ASSERT_TRUE(RegisterDeviceNotificationA(all, &filter, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES));
    const std::string path = "\\\\?\\usb#vid_1234&pid_5678#0001#{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
    EXPECT_TRUE(
        kivo::win::testing::broadcastDeviceInterface(DBT_DEVICEARRIVAL, kCaptureCategory, path, false));
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].hwnd, capture);
    EXPECT_EQ(g_events[0].wParam, static_cast<WPARAM>(DBT_DEVICEARRIVAL));
    EXPECT_EQ(g_events[0].name, path);
    EXPECT_EQ(g_events[1].hwnd, all);

    ASSERT_TRUE(UnregisterDeviceNotification(n1));
    // A handle is good for one unregistration; the second must fail.
    EXPECT_FALSE(UnregisterDeviceNotification(n1));
    g_events.clear();
    kivo::win::testing::broadcastDeviceInterface(DBT_DEVICEREMOVECOMPLETE, kCaptureCategory, path, false);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].hwnd, all);
    // A change of the device tree reaches every top-level window, registered or not.
    g_events.clear();
    kivo::win::testing::broadcastDeviceChange(DBT_DEVNODES_CHANGED, false);
    std::vector<HWND> reached;
    for (auto& e : g_events) reached.push_back(e.hwnd);
    // The message-only window is missing here, though it is registered for all classes: this is a
    // plain broadcast, not a record sent to a registration.
    EXPECT_EQ(reached, (std::vector<HWND>{capture, other, none}));

    // The wide registration gets a wide name.
    WNDCLASSW wc{};
    wc.lpfnWndProc = wideListenerProc;
    wc.lpszClassName = L"WideListener";
    ASSERT_TRUE(RegisterClassW(&wc));
    HWND wide = CreateWindowExW(0, L"WideListener", L"W", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_W wfilter{};
    wfilter.dbcc_size = sizeof wfilter;
    wfilter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    wfilter.dbcc_classguid = kCaptureCategory;
    ASSERT_TRUE(RegisterDeviceNotificationW(wide, &wfilter, DEVICE_NOTIFY_WINDOW_HANDLE));
    // The non-ASCII letter shows that the name is converted to wide characters rather than widened
    // byte by byte.
    kivo::win::testing::broadcastDeviceInterface(DBT_DEVICEARRIVAL, kCaptureCategory, "\\\\?\\dev\u00e9",
                                                 false);
    EXPECT_EQ(g_wideName, L"\\\\?\\dev\u00e9");

    DEV_BROADCAST_HDR bad{sizeof bad, 99, 0};
    // Cleared first, so that an error left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    EXPECT_FALSE(RegisterDeviceNotificationA(capture, &bad, DEVICE_NOTIFY_WINDOW_HANDLE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(BroadcastTest, AppCommandsBubbleUpAndSystemCommandsClose) {
    HWND top = make("Top");
    HWND child = make("Child", top, WS_CHILD);
    // A child's default procedure hands the command to its parent.
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "PlainChild";
    ASSERT_TRUE(RegisterClassA(&wc));
    // Builds the chain plain, child, top; only the innermost window has no listener of its own.
    HWND plain = CreateWindowExA(0, "PlainChild", "", WS_CHILD, 0, 0, 1, 1, child, nullptr, nullptr, nullptr);
    ASSERT_TRUE(plain);
    g_events.clear();
    EXPECT_EQ(kivo::win::testing::sendAppCommand(plain, APPCOMMAND_MEDIA_CHANNEL_UP), TRUE);
    // One event only: the child's listener returns TRUE without calling the default procedure, so
    // the command stops there and does not reach top.
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].hwnd, child);
    EXPECT_EQ(g_events[0].wParam, static_cast<WPARAM>(APPCOMMAND_MEDIA_CHANNEL_UP));
    // A null window below means the foreground window, so top has to be in front first.
    ASSERT_TRUE(SetForegroundWindow(top));
    EXPECT_EQ(kivo::win::testing::sendAppCommand(nullptr, APPCOMMAND_MEDIA_RECORD, FAPPCOMMAND_KEY), TRUE);
    EXPECT_EQ(g_events.back().hwnd, top);
    EXPECT_EQ(g_events.back().wParam, static_cast<WPARAM>(APPCOMMAND_MEDIA_RECORD));
    kivo::win::testing::sendSysCommand(nullptr, SC_CLOSE);
    // The default procedure answers the close by destroying top, and child windows are destroyed
    // with their parent, so plain is gone too.
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(plain));
}

TEST_F(BroadcastTest, RegisteredMessageNamesCompareWithoutCase) {
    UINT a = RegisterWindowMessageA("KivoNotify");
    // Registered messages have numbers from 0xC000 to 0xFFFF, apart from WM_USER and WM_APP
    // numbers.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA("kivonotify"), a);
    EXPECT_EQ(RegisterWindowMessageW(L"KIVONOTIFY"), a);
    UINT b = RegisterWindowMessageA("KivoOther");
    EXPECT_NE(b, a);
    EXPECT_GE(b, 0xC000u);
    // Zero is the failure value, here for an empty name.
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

}  // namespace

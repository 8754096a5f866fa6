// The settings program's start-up close on the virtual clock: a stand-in viewer window on another
// thread that goes after a while or never, and the warning when it stays.
#include <gtest/gtest.h>

#include "SuiteWindowCloser.h"
#include "gui/testing.h"
#include "win/clock.h"
#include "win/message.h"
#include "win/window.h"

namespace wt = kivo::win::testing;

namespace {

LRESULT CALLBACK ignoreClose(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CLOSE) return 0;  // the viewer takes its time
    return DefWindowProcA(h, m, w, l);
}

// Runs the close with a viewer window that ignores WM_CLOSE and is destroyed once goneAfterMs of
// virtual time have passed (never when 0); each sleep moves the virtual clock on in 100 ms steps. Gives
// the virtual time the close took and its result.
std::pair<uint64_t, bool> closeWithViewer(uint64_t goneAfterMs) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ignoreClose;
    wc.lpszClassName = "Tkel471QVForm";
    RegisterClassA(&wc);
    HWND viewer = CreateWindowExA(0, "Tkel471QVForm", "KivoKel471BMain", WS_OVERLAPPED, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    const uint64_t start = kivo::win::clockNowMs();
    int closeRequests = 0;
    auto sleep = [&](unsigned ms) {
        for (unsigned step = 0; step < ms; step += 100) {
            wt::advanceVirtualClock(100);
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (m.message == WM_CLOSE) ++closeRequests;
                DispatchMessageA(&m);
            }
            if (viewer && goneAfterMs && kivo::win::clockNowMs() - start >= goneAfterMs) {
                DestroyWindow(viewer);
                viewer = nullptr;
            }
        }
    };
    const bool gone = closeRunningSuiteWindow(sleep);
    const uint64_t took = kivo::win::clockNowMs() - start;
    if (viewer) DestroyWindow(viewer);
    EXPECT_EQ(1, closeRequests) << "asked once";
    return {took, gone};
}

class SuiteWindowCloserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wt::installVirtualClock();
        kivo::gui::testing::install();
        kivo::gui::testing::setDialogResponder([this](const kivo::gui::DialogRequest& r) {
            boxes.push_back(r.text);
            return kivo::gui::DialogAnswer{true, IDOK, {}};
        });
    }
    void TearDown() override {
        kivo::gui::testing::reset();
        wt::removeVirtualClock();
    }
    std::vector<std::string> boxes;
};

}  // namespace

TEST_F(SuiteWindowCloserTest, NoSuiteWindowStartsAtOnce) {
    const uint64_t start = kivo::win::clockNowMs();
    EXPECT_TRUE(closeRunningSuiteWindow());
    EXPECT_EQ(start, kivo::win::clockNowMs());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SuiteWindowCloserTest, AViewerGoneAfterThreeSecondsIsWaitedForUntilTheNextPollAndTheLastSleep) {
    auto [took, gone] = closeWithViewer(2900);
    EXPECT_TRUE(gone);
    // First sleep, polls at 1.0 … 3.0 s, the one at 3.0 s finds nothing, then the last sleep.
    EXPECT_EQ(3500u, took);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SuiteWindowCloserTest, AViewerThatStaysIsWaitedForAboutElevenAndAHalfSecondsAndReported) {
    auto [took, gone] = closeWithViewer(0);
    EXPECT_FALSE(gone);
    EXPECT_EQ(11500u, took);
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(VIEWER_STILL_RUNNING_TEXT, boxes[0]);
}

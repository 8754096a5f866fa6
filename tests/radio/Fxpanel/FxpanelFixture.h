// A machine with the sound-effect control registered, and a dialog that hosts it as a container does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <mfc.h>

#include "FxpanelIds.h"
#include "boards/Machine.h"
#include "com/runtime.h"
#include "gui/testing.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/registry.h"

namespace fxpanel_test {

namespace gt = kivo::gui::testing;

inline std::string modulePath() {
    return kivo::test::binDir() + "/libFxpanel.so";
}
// kivoregsvr as a person runs it; its exit status.
inline int regsvr(const std::string& flags) {
    return kivo::test::runCommand(kivo::test::binDir() + "/kivoregsvr /s " + flags + " " + modulePath());
}
// A value of a key under HKEY_CLASSES_ROOT; "<missing>" when there is none.
inline std::string classesValue(const std::string& key, const char* name = "") {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<missing>";
    char buf[1024] = {};
    DWORD size = sizeof buf, type = 0;
    LSTATUS rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::string(buf) : "<missing>";
}

// Puts a trackbar's thumb on a value with the mouse (press there, release there).
inline void dragTo(const std::string& path, int value) {
    HWND h = gt::windowOf(path);
    RECT rc{};
    GetClientRect(h, &rc);
    const int min = static_cast<int>(SendMessageA(h, TBM_GETRANGEMIN, 0, 0));
    const int max = static_cast<int>(SendMessageA(h, TBM_GETRANGEMAX, 0, 0));
    const int length = rc.right - 20;
    const int x = 10 + ((value - min) * length + (max - min) / 2) / (max - min);
    gt::mouse(path, gt::MouseAction::Down, x, rc.bottom / 2);
    gt::mouse(path, gt::MouseAction::Up, x, rc.bottom / 2);
}

constexpr UINT kContainerDialog = 900;

// The test container: one dialog holding the control as the player's Sound Effect page does.
class FxpanelFixture : public ::testing::Test {
  protected:
    virtual std::string boardsText() const { return "[tv]\nkind=800\n[card]\nkind=850\n"; }
    void SetUp() override {
        kivo::boards::testing::useBoards(boardsText());
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The panel's 800 ms timer runs on the virtual clock.
        kivo::win::testing::installVirtualClock();
        gt::install();
        gt::reset();
        ASSERT_EQ(0, regsvr(""));
        AfxEnableControlContainer();
        DialogTemplate t;
        t.caption = "Container";
        t.cx = 290;
        t.cy = 237;
        DialogItem control{"", "", 1018, 7, 7, 276, 223, WS_TABSTOP};
        control.clsid = CLSID_Fxpanel;
        control.initData = controlInitData(0x00010000, 10954, 9578);
        t.items = {control};
        RegisterDialogTemplate(kContainerDialog, t);
    }
    void TearDown() override {
        closeContainer();
        CoUninitialize();
        kivo::win::testing::removeVirtualClock();
    }
    void openContainer() {
        container = std::make_unique<CDialog>();
        ASSERT_TRUE(container->Create(kContainerDialog));
        container->ShowWindow(SW_SHOW);
        gt::pump();
    }
    void closeContainer() {
        if (container && container->m_hWnd) container->DestroyWindow();
        container.reset();
    }
    static std::string at(UINT id) { return "Container/#" + std::to_string(id); }
    kivo::boards::BoardState& card() { return kivo::boards::Machine::instance().board("card")->state(); }
    kivo::boards::BoardState& tv() { return kivo::boards::Machine::instance().board("tv")->state(); }
    std::unique_ptr<CDialog> container;
};

}  // namespace fxpanel_test

// What the dispatcher and device-binding tests share: the test device module as the current
// hardware's module, the recording graph controller, a registered window for the notifications and
// the message-box and shell logs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DsHwCtl.h"
#include "EngineCodes.h"
#include "FakeDsControl.h"
#include "IKivoProp.h"
#include "TunerCom.h"
#include "kivotest/RecordingHwControl.h"
#include "win/message.h"
#include "win/module.h"
#include "win/msgbox.h"
#include "win/process.h"
#include "win/window.h"

namespace enginetest {

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeDsControl::reset();
        setDsControlFactory(&FakeDsControl::make);
        kivo::win::testing::resetMessageBoxes();
        kivo::win::testing::clearShellOpenRequests();
        // Held for the whole test, so that the module's board answers outlive the engine's unloads.
        module_ = LoadLibraryA("enginetestdev.dll");
        ASSERT_NE(module_, nullptr);
        setBoard(true, true);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "EngineTestWindow";
        RegisterClassA(&wc);
        window_ =
            CreateWindowExA(0, "EngineTestWindow", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        tunerCom_setDsPostMessageHandle(window_, WM_ENGINE_NOTIFY);
        int hardware = 0, sub = 0;
        tunerCom_getSelectHardwareId(&hardware, &sub);
        ASSERT_TRUE(tunerCom_selectHardware(hardware, sub));
        useModule("enginetestdev.dll");
    }
    void TearDown() override {
        tunerCom_setDsPostMessageHandle(nullptr, 0);
        DestroyWindow(window_);
        setDsControlFactory(nullptr);
        FreeLibrary(module_);
    }

    static void useModule(const char* name) {
        tunerCom_getKivoProp()->getWdmDllNameSetting()->setValue(name);
    }

    void setBoard(bool healthy, bool present) {
        auto set = reinterpret_cast<void (*)(bool, bool)>(GetProcAddress(module_, "EngineTestDev_setBoard"));
        set(healthy, present);
    }
    // The control object the module made last (null when it has none).
    kivo::test::RecordingHwControl* device() {
        auto get = reinterpret_cast<kivo::test::RecordingHwControl* (*)()>(
            GetProcAddress(module_, "EngineTestDev_control"));
        return get();
    }

    // The engine notifications posted since the last call, in order.
    std::vector<std::pair<int, intptr_t>> notifications() {
        std::vector<std::pair<int, intptr_t>> out;
        MSG msg;
        while (PeekMessageA(&msg, window_, WM_ENGINE_NOTIFY, WM_ENGINE_NOTIFY, PM_REMOVE))
            out.emplace_back(static_cast<int>(msg.wParam), msg.lParam);
        return out;
    }
    std::vector<intptr_t> notified(int code) {
        std::vector<intptr_t> values;
        for (auto [c, v] : notifications())
            if (c == code) values.push_back(v);
        return values;
    }

    static std::vector<std::string> boxTexts() {
        std::vector<std::string> texts;
        for (const auto& r : kivo::win::testing::messageBoxLog()) texts.push_back(r.request.text);
        return texts;
    }

    HMODULE module_ = nullptr;
    HWND window_ = nullptr;
};

}  // namespace enginetest

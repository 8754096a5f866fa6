// A device module of the WDM-filter cards as the engine loads it (the CX2388x module on cards of kind
// 881 unless a fixture names another), with the store's selection, the message boxes answered and
// recorded, and the virtual clock moved while the module sleeps.
#pragma once

#include <gtest/gtest.h>

#include <dshow.h>

#include <memory>
#include <string>
#include <vector>

#include "IChannelProp.h"
#include "IHardwareProp.h"
#include "IHwControlBase.h"
#include "IKivoProp.h"
#include "SrcDll.h"
#include "TunerCom.h"
#include "boards/Machine.h"
#include "boards/cx2388x/Cx2388xCard.h"
#include "boards/i2c/Bus.h"
#include "com/runtime.h"
#include "kivotest/ScanClock.h"
#include "kivotest/TestEnv.h"
#include "win/msgbox.h"

class Kel98xFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
        kivo::win::testing::resetMessageBoxes();
        kivo::win::testing::setMessageBoxResponder([](const kivo::win::MessageBoxRequest&) { return IDOK; });
    }
    void TearDown() override {
        unload();
        clock.reset();
        tunerCom_setGlobalParameter(GLOBAL_PARAM_HOST_APP, 0);
        kivo::win::testing::resetMessageBoxes();
        CoUninitialize();
    }

    // The machine's cards and the store's selection of kind 881; the virtual clock unless real time
    // is asked for (streaming runs on the real clock).
    void plug(const std::string& boards, bool virtualClock = true) {
        kivo::boards::testing::useBoards(boards);
        ASSERT_TRUE(tunerCom_selectHardware(kind_, 0));
        prop = tunerCom_getKivoProp();
        ASSERT_TRUE(prop);
        if (virtualClock) clock = std::make_unique<kivo::test::ScanClock>();
    }
    // Loads the module by the name the hardware table gives it.
    void load() {
        lib = LoadLibraryA((kivo::test::binDir() + "/" + dll_).c_str());
        ASSERT_NE(nullptr, lib);
        initFn =
            reinterpret_cast<SrcDllInitFn>(reinterpret_cast<void*>(GetProcAddress(lib, SRCDLL_INIT_NAME)));
        getFn = reinterpret_cast<SrcDllGetControlFn>(
            reinterpret_cast<void*>(GetProcAddress(lib, SRCDLL_GET_CONTROL_NAME)));
        closeFn =
            reinterpret_cast<SrcDllCloseFn>(reinterpret_cast<void*>(GetProcAddress(lib, SRCDLL_CLOSE_NAME)));
        ASSERT_TRUE(initFn && getFn && closeFn);
    }
    bool init(int kind = 0) {
        const bool ok = initFn(kind ? kind : kind_, prop);
        hw = getFn();
        return ok;
    }
    void unload() {
        if (!lib) return;
        closeFn();
        FreeLibrary(lib);
        lib = nullptr;
        hw = nullptr;
    }
    std::shared_ptr<kivo::boards::Board> board(const char* name = "card") {
        return kivo::boards::Machine::instance().board(name);
    }
    // The channel of the air tuner plan at a picture carrier.
    static int channelAt(int hz) {
        IChannelProp* table = tunerCom_getChannelProp(-1);
        for (int c = table->getPlanMinChannel(); c <= table->getPlanMaxChannel(); ++c)
            if (table->getChannelFreq(c) == hz) return c;
        return -1;
    }
    static void selectInput(int source) {
        tunerCom_getVideoProp()->getVideoSourceSetting()->selectKey(source);
    }
    static std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& r : kivo::win::testing::messageBoxLog())
            out.push_back(r.request.caption + ": " + r.request.text);
        return out;
    }

    // The hardware kind selected and the module's file name.
    int kind_ = 881;
    std::string dll_ = "Kel98xDll.dll";
    IKivoProp* prop = nullptr;
    IHwControlBase* hw = nullptr;
    HMODULE lib = nullptr;
    SrcDllInitFn initFn = nullptr;
    SrcDllGetControlFn getFn = nullptr;
    SrcDllCloseFn closeFn = nullptr;
    std::unique_ptr<kivo::test::ScanClock> clock;
};

inline constexpr const char* kOneCard = "[card]\nkind=881\nbus=3\n";

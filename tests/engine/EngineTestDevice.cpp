// A device module for the engine's tests, loaded by its bare name like a board's: every control
// call is recorded, and the test sets whether the board answers through the module's own exports.
#include <atomic>

#include "SrcDll.h"
#include "kivotest/RecordingHwControl.h"

namespace {

std::atomic<bool> g_healthy{true};
std::atomic<bool> g_present{true};
std::atomic<int> g_inits{0};

class TestControl : public kivo::test::RecordingHwControl {
  public:
    bool checkDeviceStatus(int* errorCode) override {
        RecordingHwControl::checkDeviceStatus(errorCode);
        *errorCode = g_healthy ? 0 : RESULT_HARDWARE_ERROR;
        return g_healthy;
    }
    bool redetectDevice() override {
        RecordingHwControl::redetectDevice();
        return g_present;
    }
};

class TestModule : public SrcDllModule {
  protected:
    IHwControlBase* createControl(int, IKivoProp*) override {
        ++g_inits;
        return new TestControl;
    }
    void deleteControl(IHwControlBase* control) override { deleteControlAs<TestControl>(control); }
};

constinit TestModule g_module;

}  // namespace

#define TESTDEV_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef ENGINE_TESTDEV_NO_CLOSE
// A module that lacks one of the three functions.
TESTDEV_EXPORT bool _SrcDll_initRdx418Src(int kind, IKivoProp* prop) {
    return g_module.init(kind, prop);
}
TESTDEV_EXPORT IHwControlBase* _SrcDll_getIHwControlBase() {
    return g_module.control();
}
#else
KIVO_SRCDLL_UNDERSCORED_EXPORTS(g_module)
#endif

TESTDEV_EXPORT kivo::test::RecordingHwControl* EngineTestDev_control() {
    return static_cast<kivo::test::RecordingHwControl*>(g_module.control());
}
TESTDEV_EXPORT void EngineTestDev_setBoard(bool healthy, bool present) {
    g_healthy = healthy;
    g_present = present;
}
TESTDEV_EXPORT int EngineTestDev_inits() {
    return g_inits;
}

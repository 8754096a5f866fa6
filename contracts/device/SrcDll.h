// The three exports of every device-control module and the logic they share: the one global
// control object, its creation for a served hardware kind, init's status check, close at any time
// and the module's entry point, whose process detach closes before the module's own detach work.
#pragma once

#include "IHwControlBase.h"
#include "KivoExport.h"
#include "win/module.h"

class IKivoProp;

// The names the engine binds.
inline constexpr const char* SRCDLL_INIT_NAME = "_SrcDll_initRdx418Src";
inline constexpr const char* SRCDLL_GET_CONTROL_NAME = "_SrcDll_getIHwControlBase";
inline constexpr const char* SRCDLL_CLOSE_NAME = "_SrcDll_closeRdx418Src";

using SrcDllInitFn = bool (*)(int hardwareKind, IKivoProp* prop);
using SrcDllGetControlFn = IHwControlBase* (*)();
using SrcDllCloseFn = void (*)();

// One per module, as a global with no destructor of its own to run (the loader's detach closes it).
class SrcDllModule {
  public:
    constexpr SrcDllModule() = default;

    // Builds the control object when there is none, then checks the device; a failed check closes
    // everything. A second call only repeats the check.
    bool init(int hardwareKind, IKivoProp* prop) {
        if (control_ == nullptr) control_ = createControl(hardwareKind, prop);
        if (control_ == nullptr) return false;
        int errorCode = 0;
        if (control_->checkDeviceStatus(&errorCode)) return true;
        close();
        return false;
    }

    IHwControlBase* control() const { return control_; }

    // Any number of times.
    void close() {
        if (control_ != nullptr) {
            IHwControlBase* control = control_;
            control_ = nullptr;
            deleteControl(control);
        }
        closeModuleObjects();
    }

    BOOL entry(DWORD reason) {
        if (reason == DLL_PROCESS_ATTACH) onProcessAttach();
        if (reason == DLL_PROCESS_DETACH) {
            close();
            onProcessDetach();
        }
        return TRUE;
    }

  protected:
    // The control object for a kind the module serves; null for any other kind.
    virtual IHwControlBase* createControl(int hardwareKind, IKivoProp* prop) = 0;
    // Deletes the object through the module's own class (IHwControlBase has no virtual destructor).
    virtual void deleteControl(IHwControlBase* control) = 0;
    // What the module owns beside the control object (a filter wrapper), deleted after it.
    virtual void closeModuleObjects() {}
    virtual void onProcessAttach() {}
    virtual void onProcessDetach() {}

  private:
    IHwControlBase* control_ = nullptr;
};

// Deletes a control object as the first of Classes that it is; false when it is none of them.
template <class... Classes>
bool deleteControlAs(IHwControlBase* control) {
    return (... || [&] {
        if (auto* concrete = dynamic_cast<Classes*>(control)) {
            delete concrete;
            return true;
        }
        return false;
    }());
}

// A module with one control class, built with the store's property object, for one hardware kind.
template <class Control, int Kind>
class SingleKindModule : public SrcDllModule {
  protected:
    IHwControlBase* createControl(int hardwareKind, IKivoProp* prop) override {
        return hardwareKind == Kind ? new Control(prop) : nullptr;
    }
    void deleteControl(IHwControlBase* control) override { deleteControlAs<Control>(control); }
};

#define KIVO_SRCDLL_DEFINE_(prefix, module)                                                                \
    extern "C" __attribute__((visibility("default"))) bool prefix##SrcDll_initRdx418Src(int hardwareKind,  \
                                                                                        IKivoProp* prop) { \
        return (module).init(hardwareKind, prop);                                                          \
    }                                                                                                      \
    extern "C" __attribute__((visibility("default"))) IHwControlBase* prefix##SrcDll_getIHwControlBase() { \
        return (module).control();                                                                         \
    }                                                                                                      \
    extern "C" __attribute__((visibility("default"))) void prefix##SrcDll_closeRdx418Src() {               \
        (module).close();                                                                                  \
    }                                                                                                      \
    extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {      \
        return (module).entry(reason);                                                                     \
    }

// The three exports under their names and again with a leading underscore, and the entry point.
#define KIVO_SRCDLL_EXPORTS(module)             \
    KIVO_SRCDLL_DEFINE_(, module)               \
    KIVO_EXPORT_ALIAS(SrcDll_initRdx418Src)     \
    KIVO_EXPORT_ALIAS(SrcDll_getIHwControlBase) \
    KIVO_EXPORT_ALIAS(SrcDll_closeRdx418Src)

// The three exports with the leading underscore only, and the entry point.
#define KIVO_SRCDLL_UNDERSCORED_EXPORTS(module) KIVO_SRCDLL_DEFINE_(_, module)

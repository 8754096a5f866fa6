// DirectInput 8's keyboard: cooperative levels, acquisition tied to the foreground window, and the
// key array read from the machine-wide key state.
#include <dinput.h>

#include <array>
#include <atomic>
#include <cstring>

#include "com/combase.h"
#include "win/keyboard.h"
#include "win/window.h"

// Implements the keyboard device as a small state machine over the system key state.
// DirectInput8Create makes the root object, whose CreateDevice makes a Keyboard; that needs a data
// format before Acquire, and must be acquired before GetDeviceState fills the array. With the
// foreground level, Acquire and GetDeviceState both test the window, and a failed test on reading
// releases the device. A process-wide table of forced results is consulted early in the steps that
// tests can make fail.
extern "C" const DIDATAFORMAT c_dfDIKeyboard = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0x2, 256, 256, nullptr};

namespace kivo::input {

namespace {

// One slot per testing::Step, indexed by its value, so a new step needs a larger array. Zero is
// S_OK and lets the step run normally.
std::array<std::atomic<HRESULT>, 6> gFailures{};

HRESULT failure(testing::Step step) {
    return gFailures[static_cast<size_t>(step)].load();
}

class Keyboard final : public com::UnknownImpl<IDirectInputDevice8W> {
  public:
    STDMETHODIMP GetCapabilities(void*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjects(void*, void*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(REFGUID, void*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(REFGUID, const void*) override { return E_NOTIMPL; }

    STDMETHODIMP Acquire() override {
        // Any nonzero forced result leaves here before the device's state is looked at or changed.
        if (HRESULT hr = failure(testing::Step::Acquire)) return hr;
        if (!formatSet_) return DIERR_INVALIDPARAM;
        if (acquired_) return DI_NOEFFECT;
        // Tested after the already-acquired case, so a repeated Acquire returns DI_NOEFFECT even
        // when the foreground has moved away.
        if (foregroundOnly() && !ownsForeground()) return DIERR_OTHERAPPHASPRIO;
        acquired_ = true;
        return DI_OK;
    }
    STDMETHODIMP Unacquire() override {
        if (!acquired_) return DI_NOEFFECT;
        acquired_ = false;
        return DI_OK;
    }
    STDMETHODIMP GetDeviceState(DWORD cbData, LPVOID lpvData) override {
        if (HRESULT hr = failure(testing::Step::GetDeviceState)) return hr;
        if (!lpvData || cbData != 256) return DIERR_INVALIDPARAM;
        if (!acquired_) return DIERR_NOTACQUIRED;
        // The foreground moved away: the device is lost until acquired again.
        if (foregroundOnly() && !ownsForeground()) {
            // Later reads fail with DIERR_NOTACQUIRED, even if the window is back in front, until
            // Acquire succeeds.
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        BYTE keys[256];
        // Indexed by virtual key, with 0x80 set while the key is down; the loop below turns it
        // into an array indexed by key number.
        GetKeyboardState(keys);
        auto* out = static_cast<BYTE*>(lpvData);
        std::memset(out, 0, 256);
        for (UINT vk = 1; vk < 256; ++vk) {
            // The sides of Shift, Ctrl and Alt carry their own numbers.
            if (!(keys[vk] & 0x80) || vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) continue;
            bool extended = false;
            BYTE scan = win::keyScanCode(vk, &extended);
            // A scan of 0x1D with extended set lands at 0x1D | 0x80 = 0x9D, DIK_RCONTROL. Zero
            // means the key has no number and is skipped.
            if (scan) out[scan | (extended ? 0x80 : 0)] = 0x80;
        }
        return DI_OK;
    }
    STDMETHODIMP GetDeviceData(DWORD, void*, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetDataFormat(LPCDIDATAFORMAT lpdf) override {
        if (HRESULT hr = failure(testing::Step::SetDataFormat)) return hr;
        if (!lpdf || lpdf->dwSize != sizeof(DIDATAFORMAT) || lpdf->dwDataSize != 256)
            return DIERR_INVALIDPARAM;
        // Checked after the arguments, so a bad format gives DIERR_INVALIDPARAM whether or not the
        // device is acquired.
        if (acquired_) return DIERR_ACQUIRED;
        formatSet_ = true;
        return DI_OK;
    }
    STDMETHODIMP SetEventNotification(HANDLE) override { return E_NOTIMPL; }
    STDMETHODIMP SetCooperativeLevel(HWND hwnd, DWORD dwFlags) override {
        if (HRESULT hr = failure(testing::Step::SetCooperativeLevel)) return hr;
        const bool exclusive = dwFlags & DISCL_EXCLUSIVE, shared = dwFlags & DISCL_NONEXCLUSIVE;
        const bool foreground = dwFlags & DISCL_FOREGROUND, background = dwFlags & DISCL_BACKGROUND;
        // Equal values mean both or neither flag of a pair was given. 0x6 (non-exclusive,
        // foreground) passes; 0x7 fails because exclusive and shared are both true.
        if (exclusive == shared || foreground == background) return DIERR_INVALIDPARAM;
        // Background exclusive keyboard access would let one program take every key stroke.
        if (exclusive && background) return DIERR_UNSUPPORTED;
        if (acquired_) return DIERR_ACQUIRED;
        // The foreground test needs a real window. Background access that gets this far is
        // non-exclusive, and its hwnd is stored unchecked.
        if ((foreground || exclusive) && !IsWindow(hwnd)) return E_HANDLE;
        window_ = hwnd;
        flags_ = dwFlags;
        return DI_OK;
    }
    STDMETHODIMP GetObjectInfo(void*, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDeviceInfo(void*) override { return E_NOTIMPL; }
    STDMETHODIMP RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Initialize(HINSTANCE, DWORD, REFGUID) override { return DI_OK; }
    STDMETHODIMP CreateEffect(REFGUID, const void*, void**, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumEffects(void*, void*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetEffectInfo(void*, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP GetForceFeedbackState(LPDWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SendForceFeedbackCommand(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumCreatedEffectObjects(void*, void*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Escape(void*) override { return E_NOTIMPL; }
    // Reads no keys and does not test the foreground, so a lost device shows up in GetDeviceState,
    // not here.
    STDMETHODIMP Poll() override { return acquired_ ? DI_NOEFFECT : DIERR_NOTACQUIRED; }
    STDMETHODIMP SendDeviceData(DWORD, const void*, LPDWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumEffectsInFile(LPCWSTR, void*, void*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP WriteEffectToFile(LPCWSTR, DWORD, void*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP BuildActionMap(void*, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetActionMap(void*, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetImageInfo(void*) override { return E_NOTIMPL; }

  private:
    bool foregroundOnly() const { return (flags_ & DISCL_FOREGROUND) != 0; }
    bool ownsForeground() const {
        // A window destroyed after SetCooperativeLevel counts as not in front.
        if (!window_ || !IsWindow(window_)) return false;
        HWND fg = GetForegroundWindow();
        // The foreground window is a top-level one, so a child passed to SetCooperativeLevel is
        // matched through its root.
        return fg && (fg == window_ || fg == GetAncestor(window_, GA_ROOT));
    }

    bool formatSet_ = false;
    bool acquired_ = false;
    HWND window_ = nullptr;
    // Without a SetCooperativeLevel call the device can be acquired with no window and whatever is
    // in the foreground.
    DWORD flags_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
};

class DirectInput final : public com::UnknownImpl<IDirectInput8W> {
  public:
    STDMETHODIMP CreateDevice(REFGUID rguid, LPDIRECTINPUTDEVICE8W* out, IUnknown* outer) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (HRESULT hr = failure(testing::Step::CreateDevice)) return hr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (rguid != GUID_SysKeyboard) return DIERR_DEVICENOTREG;
        // The ComPtr holds the first reference until detach hands it to the caller, who must
        // Release it.
        com::ComPtr<Keyboard> k = com::makeObject<Keyboard>();
        if (!k) return E_OUTOFMEMORY;
        *out = k.detach();
        return DI_OK;
    }
    STDMETHODIMP EnumDevices(DWORD, void*, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetDeviceStatus(REFGUID rguid) override {
        return rguid == GUID_SysKeyboard ? DI_OK : DIERR_DEVICENOTREG;
    }
    STDMETHODIMP RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Initialize(HINSTANCE, DWORD) override { return DI_OK; }
    STDMETHODIMP FindDevice(REFGUID, LPCWSTR, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDevicesBySemantics(LPCWSTR, void*, void*, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ConfigureDevices(void*, void*, DWORD, LPVOID) override { return E_NOTIMPL; }
};

}  // namespace

namespace testing {
// Passing S_OK lifts one step's failure and leaves the others in place.
void failStep(Step step, HRESULT hr) {
    gFailures[static_cast<size_t>(step)].store(hr);
}
void resetFailures() {
    for (auto& f : gFailures) f.store(S_OK);
}
}  // namespace testing

}  // namespace kivo::input

using namespace kivo::input;

extern "C" HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD dwVersion, REFIID riidltf, LPVOID* ppvOut,
                                             IUnknown* punkOuter) {
    if (!ppvOut) return E_POINTER;
    *ppvOut = nullptr;
    if (HRESULT hr = failure(testing::Step::Create)) return hr;
    if (dwVersion < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (dwVersion > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (punkOuter) return CLASS_E_NOAGGREGATION;
    kivo::com::ComPtr<DirectInput> di = kivo::com::makeObject<DirectInput>();
    if (!di) return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference and di drops its own on return, so an
    // unsupported riidltf destroys the object and the caller gets just the error.
    return di->QueryInterface(riidltf, ppvOut);
}

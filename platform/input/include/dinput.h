// DirectInput 8: the keyboard device, read as 256 bytes by key number (the keyboard's scan codes,
// extended keys plus 0x80), in step with the machine's key state. Interfaces in their published
// method order; slots nothing here calls answer E_NOTIMPL.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "win/types.h"

// Declares the part of DirectInput 8 a program needs to read the keyboard as a 256-byte key array.
// Control runs from DirectInput8Create to CreateDevice with GUID_SysKeyboard, then SetDataFormat
// with c_dfDIKeyboard, an optional SetCooperativeLevel, Acquire, and repeated GetDeviceState
// calls. The results defined here tell a caller when that order was broken or the foreground was
// lost. The testing functions at the end force a chosen step to fail. DirectInput8Create wants
// exactly the version below: 0x0700 counts as old, 0x0900 as beta.
#define DIRECTINPUT_VERSION 0x0800

DEFINE_GUID(IID_IDirectInput8W, 0xBF798031, 0x483A, 0x4DA2, 0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00);
DEFINE_GUID(IID_IDirectInput8A, 0xBF798030, 0x483A, 0x4DA2, 0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00);
DEFINE_GUID(IID_IDirectInputDevice8W, 0x54D41081, 0xDC15, 0x4833, 0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81,
            0x79);
DEFINE_GUID(GUID_SysKeyboard, 0x6F1D2B61, 0xD5A0, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
// CreateDevice accepts GUID_SysKeyboard alone; this one gets DIERR_DEVICENOTREG.
DEFINE_GUID(GUID_SysMouse, 0x6F1D2B60, 0xD5A0, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);

#define DI_OK S_OK
// A success code, so SUCCEEDED() is true: Acquire on an acquired device and Unacquire on a
// released one return it.
#define DI_NOEFFECT S_FALSE
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047EL)
#define DIERR_BETADIRECTINPUTVERSION ((HRESULT)0x80070481L)
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_GENERIC E_FAIL
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_UNSUPPORTED E_NOTIMPL
#define DIERR_NOTINITIALIZED ((HRESULT)0x80070015L)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154L)
// GetDeviceState gives this once when the foreground has moved away; the device is then released,
// and later reads give DIERR_NOTACQUIRED until Acquire succeeds.
#define DIERR_INPUTLOST ((HRESULT)0x8007001EL)
// The data format and cooperative level can change only while the device is not acquired.
#define DIERR_ACQUIRED ((HRESULT)0x800700AAL)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000CL)
// Acquire's answer when the device has the foreground level and its window is not in front.
#define DIERR_OTHERAPPHASPRIO E_ACCESSDENIED

// SetCooperativeLevel needs exactly one of the first two flags and one of the next two, for
// example DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 0x2 | 0x4 = 0x6.
#define DISCL_EXCLUSIVE 0x00000001u
#define DISCL_NONEXCLUSIVE 0x00000002u
#define DISCL_FOREGROUND 0x00000004u
#define DISCL_BACKGROUND 0x00000008u
#define DISCL_NOWINKEY 0x00000010u

typedef struct _DIOBJECTDATAFORMAT {
    const GUID* pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
} DIOBJECTDATAFORMAT, *LPDIOBJECTDATAFORMAT;
typedef const DIOBJECTDATAFORMAT* LPCDIOBJECTDATAFORMAT;

// SetDataFormat compares dwSize with sizeof(DIDATAFORMAT) and dwDataSize with 256; it does not
// walk the object table.
typedef struct _DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    LPDIOBJECTDATAFORMAT rgodf;
} DIDATAFORMAT, *LPDIDATAFORMAT;
typedef const DIDATAFORMAT* LPCDIDATAFORMAT;

// The standard keyboard format: one byte per key number.
extern "C" const DIDATAFORMAT c_dfDIKeyboard;

// Key numbers.
#define DIK_ESCAPE 0x01
#define DIK_1 0x02
#define DIK_0 0x0B
#define DIK_BACK 0x0E
#define DIK_TAB 0x0F
#define DIK_Q 0x10
#define DIK_RETURN 0x1C
#define DIK_LCONTROL 0x1D
#define DIK_A 0x1E
#define DIK_S 0x1F
#define DIK_LSHIFT 0x2A
#define DIK_Z 0x2C
#define DIK_RSHIFT 0x36
#define DIK_LMENU 0x38
#define DIK_SPACE 0x39
#define DIK_CAPITAL 0x3A
#define DIK_F1 0x3B
#define DIK_NEXTTRACK 0x99
// The left key's number plus 0x80: 0x1D + 0x80 = 0x9D.
#define DIK_RCONTROL 0x9D
#define DIK_MUTE 0xA0
#define DIK_PLAYPAUSE 0xA2
#define DIK_MEDIASTOP 0xA4
#define DIK_VOLUMEDOWN 0xAE
#define DIK_VOLUMEUP 0xB0
#define DIK_RMENU 0xB8
#define DIK_UP 0xC8
#define DIK_LEFT 0xCB
#define DIK_RIGHT 0xCD
#define DIK_DOWN 0xD0
#define DIK_LWIN 0xDB
#define DIK_RWIN 0xDC

// Callers compiled against this header reach each method by its vtable slot, so adding, removing
// or reordering methods breaks them.
struct IDirectInputDevice8W : IUnknown {
    STDMETHOD(GetCapabilities)(void* caps) = 0;
    STDMETHOD(EnumObjects)(void* callback, void* ref, DWORD flags) = 0;
    STDMETHOD(GetProperty)(REFGUID prop, void* header) = 0;
    STDMETHOD(SetProperty)(REFGUID prop, const void* header) = 0;
    // Needs a data format set first; without one the result is DIERR_INVALIDPARAM.
    STDMETHOD(Acquire)() = 0;
    STDMETHOD(Unacquire)() = 0;
    // cbData must be 256; a pressed key's byte reads 0x80, the others 0.
    STDMETHOD(GetDeviceState)(DWORD cbData, LPVOID lpvData) = 0;
    STDMETHOD(GetDeviceData)(DWORD cbObjectData, void* rgdod, LPDWORD pdwInOut, DWORD dwFlags) = 0;
    STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT lpdf) = 0;
    STDMETHOD(SetEventNotification)(HANDLE hEvent) = 0;
    // Background non-exclusive access takes any hwnd, null included; the other permitted levels
    // need an existing window.
    STDMETHOD(SetCooperativeLevel)(HWND hwnd, DWORD dwFlags) = 0;
    STDMETHOD(GetObjectInfo)(void* pdidoi, DWORD dwObj, DWORD dwHow) = 0;
    STDMETHOD(GetDeviceInfo)(void* pdidi) = 0;
    STDMETHOD(RunControlPanel)(HWND hwndOwner, DWORD dwFlags) = 0;
    STDMETHOD(Initialize)(HINSTANCE hinst, DWORD dwVersion, REFGUID rguid) = 0;
    STDMETHOD(CreateEffect)(REFGUID rguid, const void* lpeff, void** ppdeff, IUnknown* punkOuter) = 0;
    STDMETHOD(EnumEffects)(void* callback, void* pvRef, DWORD dwEffType) = 0;
    STDMETHOD(GetEffectInfo)(void* pdei, REFGUID rguid) = 0;
    STDMETHOD(GetForceFeedbackState)(LPDWORD pdwOut) = 0;
    STDMETHOD(SendForceFeedbackCommand)(DWORD dwFlags) = 0;
    STDMETHOD(EnumCreatedEffectObjects)(void* callback, void* pvRef, DWORD fl) = 0;
    STDMETHOD(Escape)(void* pesc) = 0;
    STDMETHOD(Poll)() = 0;
    STDMETHOD(SendDeviceData)(DWORD cbObjectData, const void* rgdod, LPDWORD pdwInOut, DWORD fl) = 0;
    STDMETHOD(EnumEffectsInFile)(LPCWSTR lpszFileName, void* pec, void* pvRef, DWORD dwFlags) = 0;
    STDMETHOD(WriteEffectToFile)(LPCWSTR lpszFileName, DWORD dwEntries, void* rgDiFileEft, DWORD dwFlags) = 0;
    STDMETHOD(BuildActionMap)(void* lpdiaf, LPCWSTR lpszUserName, DWORD dwFlags) = 0;
    STDMETHOD(SetActionMap)(void* lpdiaf, LPCWSTR lpszUserName, DWORD dwFlags) = 0;
    STDMETHOD(GetImageInfo)(void* lpdiDevImageInfoHeader) = 0;
};
KIVO_INTERFACE_IID_BASE(IDirectInputDevice8W, IUnknown, IID_IDirectInputDevice8W)
typedef IDirectInputDevice8W* LPDIRECTINPUTDEVICE8W;
// The name without a suffix means the wide interface, whether or not UNICODE is defined.
typedef IDirectInputDevice8W IDirectInputDevice8;
typedef IDirectInputDevice8W* LPDIRECTINPUTDEVICE8;

struct IDirectInput8W : IUnknown {
    // The caller owns the returned reference and must Release it; on failure the out pointer is
    // left null.
    STDMETHOD(CreateDevice)
    (REFGUID rguid, LPDIRECTINPUTDEVICE8W* lplpDirectInputDevice, IUnknown* pUnkOuter) = 0;
    STDMETHOD(EnumDevices)(DWORD dwDevType, void* callback, LPVOID pvRef, DWORD dwFlags) = 0;
    STDMETHOD(GetDeviceStatus)(REFGUID rguidInstance) = 0;
    STDMETHOD(RunControlPanel)(HWND hwndOwner, DWORD dwFlags) = 0;
    STDMETHOD(Initialize)(HINSTANCE hinst, DWORD dwVersion) = 0;
    STDMETHOD(FindDevice)(REFGUID rguidClass, LPCWSTR ptszName, GUID* pguidInstance) = 0;
    STDMETHOD(EnumDevicesBySemantics)
    (LPCWSTR ptszUserName, void* lpdiActionFormat, void* callback, LPVOID pvRef, DWORD dwFlags) = 0;
    STDMETHOD(ConfigureDevices)(void* callback, void* lpdiCDParams, DWORD dwFlags, LPVOID pvRefData) = 0;
};
KIVO_INTERFACE_IID_BASE(IDirectInput8W, IUnknown, IID_IDirectInput8W)
typedef IDirectInput8W* LPDIRECTINPUT8W;
typedef IDirectInput8W IDirectInput8;
typedef IDirectInput8W* LPDIRECTINPUT8;

// Only the wide interface is built (IID_IDirectInput8W).
extern "C" HRESULT WINAPI DirectInput8Create(HINSTANCE hinst, DWORD dwVersion, REFIID riidltf, LPVOID* ppvOut,
                                             IUnknown* punkOuter);

namespace kivo::input::testing {

// The steps a test can make fail, each with the result it gives.
enum class Step { Create, CreateDevice, SetDataFormat, SetCooperativeLevel, Acquire, GetDeviceState };
// The result sticks for later calls of that step, on every device in the process, until
// resetFailures or a failStep with S_OK.
void failStep(Step step, HRESULT hr);
// Every step succeeds again.
void resetFailures();

}  // namespace kivo::input::testing

// The receiver plug-in of the heron boards: their IR chip read over the capture driver's GPIO I2C set.
#include <dshow.h>
#include <windows.h>

#include <cstring>

#include "KbmPlugin.h"
#include "KbmResults.h"
#include "com/comptr.h"
#include "com/guid.h"
#include "dshow/analog.h"
#include "win/clock.h"
#include "win/module.h"

// Answers a poll by reading a key byte from the chip through the filter's property set and joining
// it with a custom code from a second register. The custom code is cached between keys and read
// again only now and then, because that read may have to be retried with pauses. Both values kept
// between polls belong to the module, not to a filter. The exports that reach the driver run
// inside KbmPluginGuard, so a raised exception ends as FALSE; Flush, Start and Stop have no work
// to do.
KIVO_VERSION_INFO(
    "FileVersion=1.0.0.1\nProductVersion=1.0.0.1\nFileDescription=HERON2 IR receiver plug-in\n"
    "ProductName=KeyBeam\nOriginalFilename=cxirplug.SIR\n");

namespace {

KIVO_DEFINE_GUID_TEXT(PROPSETID_HERON_GPIO, "{3D23B637-97FE-422A-9DB1-244210BD72F6}");
constexpr DWORD kI2cProperty = 2;
constexpr DWORD kBlockSize = 27;
constexpr BYTE kIrChip = 0xF4, kKeyRegister = 0x00, kCustomRegister = 0x77;
constexpr int kCustomTries = 10;
constexpr DWORD kCustomRetryMs = 100;
constexpr BYTE kDefaultCustom = 0x80;
const wchar_t kName[] = L"HERON2 Plugin";

// Shared by every filter; reset when the module is loaded again.
DWORD cachedCustom = 0;
// Counts polls that found a key; its low eight bits decide when the custom code is read again.
DWORD keyCount = 0;

kivo::com::ComPtr<IKsPropertySet> propertySetOf(IUnknown* filter) {
    kivo::com::ComPtr<IKsPropertySet> props;
    if (filter) filter->QueryInterface(IID_IKsPropertySet, &props);
    return props;
}

// One register read from the chip; false when the Get fails.
bool readChip(IKsPropertySet* props, BYTE reg, BYTE* value) {
    // One buffer serves as both the instance data and the result of Get: the register number goes
    // out in byte 2 and the value comes back in byte 11.
    BYTE block[kBlockSize] = {};
    block[0] = kIrChip;
    block[1] = 1;
    block[2] = reg;
    block[10] = 1;
    DWORD returned = 0;
    if (FAILED(props->Get(PROPSETID_HERON_GPIO, kI2cProperty, block, kBlockSize, block, kBlockSize, &returned)))
        return false;
    *value = block[11];
    return true;
}

bool acceptedCustom(DWORD c) {
    return c == 0x04 || c == 0x80 || c == 0x81 || c == 0x82 || c == 0x83 || c == 0x86;
}

BOOLEAN getSKey(IUnknown* filter, DWORD* key) {
    if (!key || !filter) return FALSE;
    kivo::com::ComPtr<IKsPropertySet> props = propertySetOf(filter);
    if (!props) return FALSE;
    DWORD support = 0;
    const HRESULT hr = props->QuerySupported(PROPSETID_HERON_GPIO, kI2cProperty, &support);
    // A failed query is raised as a device removal carrying the HRESULT, so the caller can tell it
    // from a plain FALSE.
    if (FAILED(hr)) {
        const ULONG_PTR params[2] = {0, static_cast<ULONG_PTR>(hr)};
        RaiseException(EXCEPTION_DEVICE_REMOVAL, EXCEPTION_NONCONTINUABLE, 2, params);
    }
    if (!(support & KSPROPERTY_SUPPORT_GET)) return FALSE;
    BYTE k = 0;
    if (!readChip(props.get(), kKeyRegister, &k)) return FALSE;
    // Both values count as no key: the poll succeeds with code 0 and keyCount stays as it is.
    if (k == 0 || k == 0xFF) {
        *key = 0;
        return TRUE;
    }
    // The first key and every 256th read the custom code afresh.
    if ((keyCount & 0xFF) == 0) {
        // Ten tries with 100 ms between them can hold the caller for about 900 ms. A failed read
        // leaves the earlier cached code in place.
        for (int i = 0; i < kCustomTries; ++i) {
            BYTE c = 0;
            const bool ok = readChip(props.get(), kCustomRegister, &c);
            if (ok) cachedCustom = c;
            if (ok && c != 0xFF) break;
            if (i + 1 < kCustomTries) Sleep(kCustomRetryMs);
        }
    }
    ++keyCount;
    if (!acceptedCustom(cachedCustom)) cachedCustom = kDefaultCustom;
    // For key byte 0x85 and custom code 0x80 this gives 0x8085, and the repeat step turns it into
    // 0x80008005.
    DWORD code = k | (cachedCustom << KBM_CUSTOM_SHIFT);
    if (k & 0x80) code = (code & ~0x80u) | KBM_KEY_REPEAT;
    *key = code;
    return TRUE;
}

}  // namespace

KBM_PLUGIN_EXPORT BOOLEAN WINAPI GetPluginName(wchar_t* buffer, UINT characters) {
    if (!buffer) return FALSE;
    // The name is cut at the limit without a terminator.
    const UINT n = characters < sizeof kName / sizeof kName[0] ? characters : sizeof kName / sizeof kName[0];
    std::memcpy(buffer, kName, n * sizeof(wchar_t));
    return characters > 15 ? TRUE : FALSE;
}

KBM_PLUGIN_EXPORT BOOLEAN WINAPI IsSupported(IUnknown* filter) {
    return KbmPluginGuard([&]() -> BOOLEAN {
        kivo::com::ComPtr<IKsPropertySet> props = propertySetOf(filter);
        DWORD support = 0;
        // A null filter gives an empty pointer and stops here. A failed query only means
        // unsupported, whereas getSKey raises it.
        if (!props || FAILED(props->QuerySupported(PROPSETID_HERON_GPIO, kI2cProperty, &support))) return FALSE;
        return support != 0 ? TRUE : FALSE;
    });
}

KBM_PLUGIN_EXPORT BOOLEAN WINAPI GetSKey(IUnknown* filter, DWORD* key) {
    return KbmPluginGuard([&] { return getSKey(filter, key); });
}

namespace {
BOOLEAN WINAPI nothingToDo(IUnknown*) {
    return TRUE;
}
}  // namespace

KBM_PLUGIN_EXPORT BOOLEAN WINAPI Flush(IUnknown* filter) {
    return nothingToDo(filter);
}
KBM_PLUGIN_EXPORT BOOLEAN WINAPI Start(IUnknown* filter) {
    return nothingToDo(filter);
}
KBM_PLUGIN_EXPORT BOOLEAN WINAPI Stop(IUnknown* filter) {
    return nothingToDo(filter);
}

KBM_PLUGIN_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(module));
    return TRUE;
}

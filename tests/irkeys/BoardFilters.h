// The first capture filter of the simulated machine, as the device manager finds it.
#pragma once

#include <dshow.h>
#include <windows.h>

#include "com/comptr.h"

inline kivo::com::ComPtr<IBaseFilter> firstCapture() {
    using kivo::com::ComPtr;
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &devEnum);
    ComPtr<IEnumMoniker> en;
    ComPtr<IBaseFilter> f;
    if (!devEnum || devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &en, 0) != S_OK) return f;
    IMoniker* m = nullptr;
    if (en->Next(1, &m, nullptr) == S_OK) {
        m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &f);
        m->Release();
    }
    return f;
}

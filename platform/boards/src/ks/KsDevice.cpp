// Board filters opened by interface path: DeviceIoControl's kernel-streaming requests.
#include "ks/KsDevice.h"

#include <windows.h>

#include "Devices.h"
#include "ks/KsFilter.h"
#include "win/strings.h"

namespace kivo::boards::ks {

namespace {

// Opens a board's filter by its interface path and turns device control requests into IKsControl
// calls on it. openKsInterface finds the filter spec whose path matches, creates the filter and
// wraps it in a KsHandle, which keeps it alive as long as the handle. Each request runs to its end
// inside the call, and its HRESULT goes back as a Win32 error.
DWORD win32Of(HRESULT hr) {
    if (SUCCEEDED(hr)) return ERROR_SUCCESS;
    // A wrapped Win32 code is unpacked from the low word: 0x8007007A gives 0x7A,
    // ERROR_INSUFFICIENT_BUFFER.
    if ((static_cast<unsigned>(hr) & 0xFFFF0000u) == 0x80070000u) return static_cast<DWORD>(hr) & 0xFFFF;
    if (hr == E_INVALIDARG || hr == E_POINTER) return ERROR_INVALID_PARAMETER;
    if (hr == E_NOTIMPL) return ERROR_NOT_SUPPORTED;
    return ERROR_GEN_FAILURE;
}

class KsHandle final : public win::IoObject {
  public:
    explicit KsHandle(com::ComPtr<IBaseFilter> filter) : filter_(std::move(filter)) {
        filter_->QueryInterface(IID_IKsControl, &control_);
    }
    BOOL deviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                         OVERLAPPED* ov) override {
        ULONG got = 0;
        HRESULT hr = E_INVALIDARG;
        switch (code) {
            case IOCTL_KS_PROPERTY:
                hr = control_->KsProperty(static_cast<PKSPROPERTY>(in), inSize, out, outSize, &got);
                break;
            case IOCTL_KS_ENABLE_EVENT:
                hr = control_->KsEvent(static_cast<PKSEVENT>(in), inSize, out, outSize, &got);
                break;
            case IOCTL_KS_DISABLE_EVENT:
                // A null event tells KsEvent to disable; the input buffer then names the event to
                // drop.
                hr = control_->KsEvent(nullptr, 0, in, inSize, &got);
                break;
            default:
                hr = HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION);
        }
        DWORD error = win32Of(hr);
        if (returned) *returned = got;
        completeOverlapped(ov, error, got);
        // Set last, so that signalling the event above cannot overwrite the error the caller
        // reads.
        SetLastError(error);
        return error == ERROR_SUCCESS ? TRUE : FALSE;
    }

  private:
    com::ComPtr<IBaseFilter> filter_;
    com::ComPtr<IKsControl> control_;
};

}  // namespace

void completeOverlapped(OVERLAPPED* ov, DWORD error, DWORD transferred) {
    if (!ov) return;
    ov->Internal = error;
    ov->InternalHigh = transferred;
    // Signalled after both fields are written, since a waiter may read them as soon as it wakes.
    if (ov->hEvent) SetEvent(ov->hEvent);
}

std::shared_ptr<win::IoObject> openKsInterface(const std::string& name, DWORD* error) {
    std::string wanted = "\\\\?\\" + win::lowerAscii(name);
    for (const auto& b : Machine::instance().boards())
        for (const DeviceSpec& d : boardDevices(b))
            for (const FilterSpec& f : d.filters)
                for (const GUID& c : f.categories) {
                    // The category's class is part of the path, so a filter has one path to
                    // compare for each category.
                    if (interfacePath(d.node.instanceId, interfaceClassOf(c), f.reference) != wanted)
                        continue;
                    if (!b->present()) {
                        *error = ERROR_DEVICE_NOT_CONNECTED;
                        return nullptr;
                    }
                    com::ComPtr<IBaseFilter> filter;
                    if (FAILED(f.create(b, IID_IBaseFilter, &filter)) || !filter) {
                        *error = ERROR_GEN_FAILURE;
                        return nullptr;
                    }
                    return std::make_shared<KsHandle>(std::move(filter));
                }
    // No filter has this path. The error is left untouched here, unlike in the failures above.
    return nullptr;
}

}  // namespace kivo::boards::ks

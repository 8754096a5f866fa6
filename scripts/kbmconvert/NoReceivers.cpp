// The converter's device manager: it polls nothing, so it holds no receivers.
#include "DevMgmt.h"

CDevMgmt::CDevMgmt() = default;
CDevMgmt::~CDevMgmt() = default;

int CDevMgmt::GetDeviceCount() const {
    return 0;
}

BOOL CDevMgmt::GetIrCode(DWORD[KBM_MAX_POLLED_DEVICES]) {
    return TRUE;
}

HRESULT CDevMgmt::RefreshDeviceList() {
    return 0;
}

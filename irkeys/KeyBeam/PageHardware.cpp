// CPageHardware: the receivers the device manager found, switched on and off while the program runs.
#include "PageHardware.h"

#include "DevMgmt.h"
#include "Device.h"
#include "KbmStrings.h"
#include "KbmTrace.h"
#include "KeyBeam.h"
#include "win/strings.h"

using kivo::win::toUtf8;

namespace {

constexpr UINT kRefreshMs = 800;
constexpr int kDisabledOverlay = 2;

std::string textf(UINT id, const std::wstring& value) {
    return toUtf8(KbmStringf(id, value));
}

}  // namespace

BEGIN_MESSAGE_MAP(CPageHardware, CBasePage)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_DEVICE_LIST, OnItemChanged)
ON_BN_CLICKED(IDC_ENABLE, OnEnable)
ON_BN_CLICKED(IDC_PROPERTIES, OnProperties)
END_MESSAGE_MAP()

BOOL CPageHardware::OnInitDialog() {
    CBasePage::OnInitDialog();
    list.SubclassDlgItem(IDC_DEVICE_LIST, this);
    RECT r;
    GetClientRect(&r);
    const int width = r.right - r.left;
    list.InsertColumn(0, toUtf8(KbmString(IDS_DEVICE_NAME)), LVCFMT_LEFT, width * 4 / 10);
    list.InsertColumn(1, toUtf8(KbmString(IDS_VERSION)), LVCFMT_LEFT, width * 2 / 10);
    list.InsertColumn(2, toUtf8(KbmString(IDS_STATE)), LVCFMT_LEFT, width * 3 / 10);
    list.InsertColumn(3, toUtf8(KbmString(IDS_HARDWARE_ID)), LVCFMT_LEFT, 0);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_TRACKSELECT | LVS_EX_TWOCLICKACTIVATE);
    FillDeviceList();
    ResetDetails();
    SetTimer(kRefreshTimer, kRefreshMs);
    return TRUE;
}

void CPageHardware::OnDestroy() {
    KillTimer(kRefreshTimer);
    Default();
}

void CPageHardware::FillDeviceList() {
    TracePrint(J_DEVICE, L"CPageHardware::FillDeviceList()");
    list.DeleteAllItems();
    CDevMgmt& m = engine->GetDevMgmt();
    if (m.IsBuildPending()) {
        TracePrint(J_DEVICE, L"FillDeviceList() failed dut to BuildDeviceList() pending.");
        return;
    }
    // The window never waits for a build: a busy list is filled at the next change.
    if (!m.TryEnterDeviceLock()) return;
    seenChangeCount = m.GetChangeCount();
    list.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m.GetClassImageList()));
    int row = 0;
    for (CDevice* dev : m.Devices()) {
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        if (!m.GetDeviceInfoData(dev->Path(), &info)) {
            TracePrint(J_DEVICE, L"GetDeviceInfoData() failed.");
            continue;
        }
        const int image = m.GetClassImageIndex(&info);
        const std::wstring name = m.ConstructDeviceName(&info);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
        item.iItem = row;
        std::string text = toUtf8(name);
        item.pszText = text.data();
        item.iImage = image;
        item.stateMask = LVIS_OVERLAYMASK;
        item.state = dev->IsEnabled() ? 0 : INDEXTOOVERLAYMASK(kDisabledOverlay);
        const int at = list.InsertItem(&item);
        list.SetItemText(at, 1, toUtf8(CDevMgmt::GetDriverValue(m.GetDriverKey(&info), 0)));
        list.SetItemText(at, 2, toUtf8(KbmString(dev->IsEnabled() ? IDS_ENABLE : IDS_DISABLE)));
        list.SetItemText(at, 3, toUtf8(CDevMgmt::InstanceIdOf(dev->Path())));
        ++row;
    }
    m.LeaveDeviceLock();
}

void CPageHardware::ResetDetails() {
    SetDlgItemText(IDC_MANUFACTURER, textf(IDS_MANUFACTURE, L""));
    SetDlgItemText(IDC_LOCATION, textf(IDS_LOCATION, L""));
    SetDlgItemText(IDC_IR_STATE, textf(IDS_IR_STATE, L""));
    SetDlgItemText(IDC_ENABLE, toUtf8(KbmString(IDS_ENABLE)));
    SetDlgItemText(IDC_PROPERTIES, toUtf8(KbmString(IDS_PROPERTIES)));
    GetDlgItem(IDC_ENABLE)->EnableWindow(FALSE);
    GetDlgItem(IDC_PROPERTIES)->EnableWindow(FALSE);
}

void CPageHardware::OnTimer(UINT_PTR id) {
    if (id != kRefreshTimer) {
        Default();
        return;
    }
    CDevMgmt& m = engine->GetDevMgmt();
    if (m.IsBuildPending()) {
        TracePrint(J_DEVICE, L"BuildDeviceList() is pending.");
        return;
    }
    if (m.GetChangeCount() != seenChangeCount) {
        FillDeviceList();
        ResetDetails();
    }
}

int CPageHardware::SelectedRow() const {
    return list.GetNextItem(-1, LVNI_SELECTED);
}

CDevice* CPageHardware::FindDevice(int row) {
    CDevice* dev = nullptr;
    const std::wstring id = kivo::win::toWide(list.GetItemText(row, 3));
    if (!engine->GetDevMgmt().TryGetDeviceFromInstID(id, &dev)) return nullptr;
    return dev;
}

void CPageHardware::Done() {
    engine->GetDevMgmt().LeaveDeviceLock();
}

void CPageHardware::OnItemChanged(NMHDR*, LRESULT* r) {
    *r = 0;
    const int row = SelectedRow();
    if (row < 0) {
        ResetDetails();
        return;
    }
    CDevice* dev = FindDevice(row);
    if (!dev) {
        // The receive thread rebuilds the list, or the device went: the next change fills it again.
        ResetDetails();
        list.DeleteAllItems();
        return;
    }
    CDevMgmt& m = engine->GetDevMgmt();
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    if (m.GetDeviceInfoData(dev->Path(), &info)) {
        const std::wstring maker = m.GetManufacturer(&info);
        std::wstring location = m.GetLocation(&info);
        if (location.empty()) location = dev->Name();
        SetDlgItemText(IDC_LOCATION, textf(IDS_LOCATION, location));
        SetDlgItemText(IDC_MANUFACTURER, textf(IDS_MANUFACTURE, maker));
        ShowState(row);
    }
    Done();
}

void CPageHardware::ShowState(int row) {
    if (row < 0) {
        ResetDetails();
        return;
    }
    CDevice* dev = FindDevice(row);
    if (!dev) return;
    const bool on = dev->IsEnabled() != 0;
    const std::string state = toUtf8(KbmString(on ? IDS_ENABLE : IDS_DISABLE));
    list.SetItemState(row, on ? 0 : INDEXTOOVERLAYMASK(kDisabledOverlay), LVIS_OVERLAYMASK);
    list.SetItemText(row, 2, state);
    SetDlgItemText(IDC_IR_STATE, textf(IDS_IR_STATE, kivo::win::toWide(state)));
    SetDlgItemText(IDC_ENABLE, toUtf8(KbmString(on ? IDS_DISABLE : IDS_ENABLE)));
    GetDlgItem(IDC_ENABLE)->EnableWindow(TRUE);
    GetDlgItem(IDC_PROPERTIES)->EnableWindow(TRUE);
    Done();
}

void CPageHardware::OnEnable() {
    const int row = SelectedRow();
    if (row < 0) {
        ResetDetails();
        return;
    }
    CDevice* dev = FindDevice(row);
    if (!dev) return;
    dev->Enable(!dev->IsEnabled());
    ShowState(row);
    Done();
}

void CPageHardware::OnProperties() {
    const int row = SelectedRow();
    if (row < 0) {
        ResetDetails();
        return;
    }
    CDevMgmt::OpenDeviceProperties(m_hWnd, kivo::win::toWide(list.GetItemText(row, 3)));
}

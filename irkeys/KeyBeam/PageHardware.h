// CPageHardware: the receivers the device manager found, switched on and off while the program runs.
#pragma once

#include "KbmPages.h"

class CDevice;

class CPageHardware : public CBasePage {
  public:
    explicit CPageHardware(CKeyBeam* engine) : CBasePage(IDD_PAGE_HARDWARE, engine) {}
    BOOL OnInitDialog() override;

    static constexpr UINT_PTR kRefreshTimer = 100;

  protected:
    void OnTimer(UINT_PTR id);
    void OnItemChanged(NMHDR* n, LRESULT* r);
    void OnEnable();
    void OnProperties();
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

  private:
    void FillDeviceList();
    void ResetDetails();
    void ShowState(int row);
    int SelectedRow() const;
    // The row's device with the device-list lock held (leave it with Done); null when busy or gone.
    CDevice* FindDevice(int row);
    void Done();

    CListCtrl list;
    std::string manufacturerText, locationText, stateText;
    int seenChangeCount = 0;
};

// The sound-effect control's property page: a placeholder page named "General".
#pragma once

#include <mfc.h>

class CSFxpanelPropPage : public COlePropertyPage {
    DECLARE_DYNAMIC(CSFxpanelPropPage)
    DECLARE_OLECREATE_EX(CSFxpanelPropPage)
  public:
    enum { IDD = 200 };
    CSFxpanelPropPage() : COlePropertyPage(IDD, IDS_CAPTION) {}
    static constexpr UINT IDS_CAPTION = 200;

  protected:
    void DoDataExchange(CDataExchange* dx) override { DDP_PostProcessing(dx); }
};

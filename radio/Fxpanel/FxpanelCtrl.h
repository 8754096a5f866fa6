// The sound-effect control: binds the board's capture filter when its window is made, shows the panel
// over its audio processor, and offers range methods and properties by dispatch.
#pragma once

#include <mfc.h>

#include "FxpanelIds.h"
#include "KsAudioProcessor.h"
#include "SoundDialog.h"

class CSFxpanelCtrl : public COleControl {
    DECLARE_DYNAMIC(CSFxpanelCtrl)
    DECLARE_OLECREATE_EX(CSFxpanelCtrl)
  public:
    CSFxpanelCtrl();
    ~CSFxpanelCtrl() override;

    void DoPropExchange(CPropExchange* px) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL IsSubclassedControl() override { return TRUE; }
    std::vector<CLSID> GetPropPageIDs() override { return {CLSID_FxpanelPropPage}; }
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnDestroy() override;

    // The first video-capture device whose driver answers the board's register set: its name (ANSI,
    // at most 80 bytes with the terminator) and its moniker with a reference of its own.
    static bool FindCaptureFilter(const GUID& propertySet, char* name, IMoniker** moniker);

    // The dispatch interface.
    void AboutBox();
    HRESULT GetMaxMinVolume(LONG* max, LONG* min);
    HRESULT GetMaxMinBalance(LONG* max, LONG* min);
    HRESULT GetMaxMinBass(LONG* max, LONG* min);
    HRESULT GetMaxMinTreble(LONG* max, LONG* min);
    LONG GetVolume();
    void SetVolume(LONG v);
    LONG GetBalance();
    void SetBalance(LONG v);
    LONG GetBass();
    void SetBass(LONG v);
    LONG GetTreble();
    void SetTreble(LONG v);
    ULONG GetTVAudioMode();
    void SetTVAudioMode(ULONG mode);
    ULONG GetFxpanel();
    HRESULT SetFxpanel(ULONG type);
    VARIANT_BOOL GetBEnabeAnalogOutput();
    void SetBEnabeAnalogOutput(VARIANT_BOOL on);

    KsAudioProcessor* processor() const { return m_pProcessor; }

  protected:
    DECLARE_MESSAGE_MAP()
    DECLARE_DISPATCH_MAP()

  private:
    void release();
    IBaseFilter* m_pSrcFilter = nullptr;
    CSoundDialog m_SoundDialog;
    KsAudioProcessor* m_pProcessor = nullptr;
};

// Shows a formatted message (at most 1023 characters) in a box captioned "Windowless Sample".
void ShowErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

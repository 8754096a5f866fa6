// The sound-effect panel: analog output, TV audio mode, effect and level, volume, balance, bass and
// treble of the board, each change written straight to its audio processor.
#pragma once

#include <mfc.h>

#include <string>

#include "KsAudioProcessor.h"

class CSoundDialog : public CDialog {
  public:
    enum { IDD = 201 };
    static constexpr UINT_PTR kTimerId = 288;
    static constexpr UINT kTimerMs = 800;

    CSoundDialog() : CDialog(IDD) {}
    BOOL Create(UINT idTemplate, CWnd* parent, KsAudioProcessor* processor);
    // Prepares the controls for the board's feature level; false when a control is missing or the
    // level is above 3.
    bool Setup(DWORD featureLevel);

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    void OnAudioMode();
    void OnAudioModeRange(UINT id);
    void SetEffect();
    void SetEffectRange(UINT id);
    void OnAnalogOutput();
    void OnHScroll(UINT code, UINT pos, CWnd* bar);
    void ResetTone();
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void InitTone();
    void RefreshAudioMode();
    void ReadEffect();
    DECLARE_MESSAGE_MAP()

  private:
    void showEffectLevel(int effect);
    CSliderCtrl& slider(UINT id);
    void enableRange(UINT first, UINT last, BOOL enable);
    void setLabel(UINT id, int value) { SetDlgItemText(static_cast<int>(id), std::to_string(value)); }

    CButton m_AnalogOutput;
    int m_nAudioMode = 0;
    int m_nEffect = 0;
    KsAudioProcessor* m_pProcessor = nullptr;
    CSliderCtrl m_Volume, m_Balance, m_Bass, m_Treble, m_Level;
    std::string m_strEmpty;
};

// The panel's dialog template, registered by the module at load.
void RegisterSoundDialogTemplate();

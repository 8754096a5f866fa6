// The sound-effect panel: its template, the feature-level set-up, tone rows, audio-mode refresh and
// effect handling.
#include "SoundDialog.h"

#include "dshow/uuids.h"

namespace {

// Builds the sound-effect panel and keeps its controls in step with the audio processor. The
// template must be registered before Create; Create stores the processor, and Setup then enables
// controls by feature level, loads their values and starts a timer that rereads the audio mode.
// User actions arrive through the message map and go straight to the processor. The two radio
// groups are held as indexes in m_nAudioMode and m_nEffect, which UpdateData moves to and from the
// buttons. The ids run in blocks because whole ranges are enabled at once.
enum : UINT {
    IDC_ANALOG_OUTPUT = 201,
    IDC_AUDIO_MODE_GROUP = 202,
    IDC_MONO = 203,
    IDC_STEREO = 204,
    IDC_DUAL_A = 205,
    IDC_DUAL_B = 206,
    IDC_SAP = 207,
    IDC_EFFECT_GROUP = 212,
    IDC_EFFECT_FIRST = 213,
    IDC_EFFECT_LAST = 218,
    IDC_CONTROL_GROUP = 220,
    IDC_VOLUME = 221,
    IDC_BALANCE = 222,
    IDC_BASS = 223,
    IDC_TREBLE = 224,
    IDC_DEFAULT = 241,
    IDC_LEVEL_GROUP = 242,
    IDC_LEVEL = 243,
    IDC_LEVEL_TEXT = 244,
    IDC_EMPTY = 245,
};

// The audio-mode index's TV audio modes.
constexpr ULONG kModes[] = {KS_TVAUDIO_MODE_MONO, KS_TVAUDIO_MODE_STEREO, KS_TVAUDIO_MODE_LANG_A,
                            KS_TVAUDIO_MODE_LANG_B, KS_TVAUDIO_MODE_LANG_C};

// One tone row: trackbar, range, its labels and property.
struct ToneRow {
    UINT bar, minLabel, maxLabel, valueLabel;
    int min, max;
    // Pointers to the processor's accessors let one loop serve all the rows.
    bool (KsAudioProcessor::*get)(int&);
    bool (KsAudioProcessor::*set)(int);
};
// The order also fixes each row's place in the template and must match kNames there. The ranges
// match those the control reports by dispatch.
constexpr ToneRow kRows[] = {
    {IDC_VOLUME, 227, 226, 228, -84, 24, &KsAudioProcessor::getVolume, &KsAudioProcessor::setVolume},
    {IDC_BALANCE, 231, 230, 232, -100, 100, &KsAudioProcessor::getBalance, &KsAudioProcessor::setBalance},
    {IDC_BASS, 235, 234, 236, -16, 15, &KsAudioProcessor::getBass, &KsAudioProcessor::setBass},
    {IDC_TREBLE, 239, 238, 240, -16, 15, &KsAudioProcessor::getTreble, &KsAudioProcessor::setTreble},
};

// Null means the bar is not a tone row, which is how OnHScroll comes to test for the level
// trackbar.
const ToneRow* rowOf(UINT bar) {
    for (const ToneRow& r : kRows)
        if (r.bar == bar) return &r;
    return nullptr;
}

}  // namespace

// Nearly every item starts disabled, so a panel without a processor, for which Setup is not
// called, stays greyed out.
void RegisterSoundDialogTemplate() {
    constexpr DWORD off = WS_DISABLED;
    DialogTemplate t;
    t.x = t.y = 0;
    t.cx = 277;
    t.cy = 217;
    t.style = WS_CHILD | WS_VISIBLE;
    t.fontName = "MS Shell Dlg";
    t.fontSize = 8;
    t.items = {
        {"Button", "Analog Output", IDC_ANALOG_OUTPUT, 7, 4, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP | off},
        {"Button", "Audio Mode", IDC_AUDIO_MODE_GROUP, 7, 17, 263, 26, BS_GROUPBOX | off},
        {"Button", "Mono", IDC_MONO, 15, 28, 46, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | off},
        {"Button", "Stereo", IDC_STEREO, 65, 28, 46, 10, BS_AUTORADIOBUTTON | off},
        {"Button", "Dual A", IDC_DUAL_A, 115, 28, 46, 10, BS_AUTORADIOBUTTON | off},
        {"Button", "Dual B", IDC_DUAL_B, 165, 28, 46, 10, BS_AUTORADIOBUTTON | off},
        {"Button", "Sap", IDC_SAP, 215, 28, 46, 10, BS_AUTORADIOBUTTON | off},
        {"Button", "Effect", IDC_EFFECT_GROUP, 7, 46, 180, 62, BS_GROUPBOX | WS_GROUP | off},
        {"Button", "OFF", 213, 15, 57, 80, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | off},
        {"Button", "Incredible Mono", 214, 15, 72, 80, 10, BS_AUTORADIOBUTTON | off},
        {"Button", "Incredible Stereo", 215, 15, 87, 80, 10, BS_AUTORADIOBUTTON | off},
        {"Button", "Virtual Surround", 216, 100, 57, 80, 10, BS_AUTORADIOBUTTON | off},
        {"Button", "Phantom Center", 217, 100, 72, 80, 10, BS_AUTORADIOBUTTON | off},
        {"Button", "3 Stereo", 218, 100, 87, 80, 10, BS_AUTORADIOBUTTON | off},
        {"Button", "Level", IDC_LEVEL_GROUP, 192, 46, 78, 62, BS_GROUPBOX | WS_GROUP | off},
        {"msctls_trackbar32", "", IDC_LEVEL, 197, 58, 68, 18, WS_TABSTOP | off},
        {"Static", "", IDC_LEVEL_TEXT, 232, 84, 30, 12, SS_RIGHT | SS_SUNKEN | off},
        {"Button", "Control", IDC_CONTROL_GROUP, 7, 111, 263, 100, BS_GROUPBOX | off},
    };
    // The tone rows: name, minimum, trackbar, maximum and value, 18 units apart.
    static const char* const kNames[] = {"Volume", "Balance", "Bass", "Treble"};
    for (int i = 0; i < 4; ++i) {
        const ToneRow& r = kRows[i];
        // Treble, at i = 3, lands at 124 + 54 = 178.
        const int y = 124 + 18 * i;
        // The name label has no field in the row; its id is three below the value label's, such as
        // 225 for volume. That keeps it inside the block Setup enables.
        t.items.push_back({"Static", kNames[i], r.valueLabel - 3, 15, y, 40, 10, SS_LEFT | off});
        t.items.push_back({"Static", "", r.minLabel, 55, y, 22, 10, SS_RIGHT | off});
        // Starting 3 units higher centres the 16-unit bar on the 10-unit labels: both have their
        // middle at y + 5.
        t.items.push_back(
            {"msctls_trackbar32", "", r.bar, 80, y - 3, 128, 16, TBS_NOTICKS | WS_TABSTOP | off});
        t.items.push_back({"Static", "", r.maxLabel, 210, y, 20, 10, SS_LEFT | off});
        t.items.push_back({"Static", "", r.valueLabel, 236, y - 1, 28, 12, SS_RIGHT | SS_SUNKEN | off});
    }
    t.items.push_back({"Button", "Default", IDC_DEFAULT, 214, 193, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | off});
    t.items.push_back({"Static", "", IDC_EMPTY, 15, 196, 100, 10, SS_LEFT});
    RegisterDialogTemplate(CSoundDialog::IDD, t);
}

BEGIN_MESSAGE_MAP(CSoundDialog, CDialog)
ON_COMMAND_RANGE(IDC_MONO, IDC_SAP, OnAudioModeRange)
ON_COMMAND_RANGE(IDC_EFFECT_FIRST, IDC_EFFECT_LAST, SetEffectRange)
ON_BN_CLICKED(IDC_ANALOG_OUTPUT, OnAnalogOutput)
ON_WM_HSCROLL()
ON_BN_CLICKED(IDC_DEFAULT, ResetTone)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CSoundDialog::Create(UINT idTemplate, CWnd* parent, KsAudioProcessor* processor) {
    // Set before the window exists, so that messages handled during creation already find it.
    m_pProcessor = processor;
    return CDialog::Create(idTemplate, parent);
}

void CSoundDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ANALOG_OUTPUT, m_AnalogOutput);
    // The index counts buttons from the first id to the next WS_GROUP item: Mono is 0 and Sap is
    // 4, matching kModes. With no button checked it is -1.
    DDX_Radio(dx, IDC_MONO, m_nAudioMode);
    // Ids 213 to 218 give 0 to 5, the very numbers setEffect takes, so the buttons must keep this
    // order.
    DDX_Radio(dx, IDC_EFFECT_FIRST, m_nEffect);
    DDX_Control(dx, IDC_VOLUME, m_Volume);
    DDX_Control(dx, IDC_BALANCE, m_Balance);
    DDX_Control(dx, IDC_BASS, m_Bass);
    DDX_Control(dx, IDC_TREBLE, m_Treble);
    DDX_Control(dx, IDC_LEVEL, m_Level);
    DDX_Text(dx, IDC_EMPTY, m_strEmpty);
}

CSliderCtrl& CSoundDialog::slider(UINT id) {
    switch (id) {
        case IDC_VOLUME:
            return m_Volume;
        case IDC_BALANCE:
            return m_Balance;
        case IDC_BASS:
            return m_Bass;
        case IDC_TREBLE:
            return m_Treble;
        default:
            return m_Level;
    }
}

// Both ends are included, and ids with no control, such as 208 to 211, are skipped.
void CSoundDialog::enableRange(UINT first, UINT last, BOOL enable) {
    for (UINT id = first; id <= last; ++id)
        if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->EnableWindow(enable);
}

// Needs the window and its controls to exist. Level 0 leaves everything disabled yet can return
// true; a level above 3 also leaves it disabled but returns false.
bool CSoundDialog::Setup(DWORD featureLevel) {
    enableRange(IDC_ANALOG_OUTPUT, IDC_LEVEL_TEXT, FALSE);
    bool ok = GetDlgItem(IDC_ANALOG_OUTPUT) && GetDlgItem(IDC_LEVEL_TEXT) && GetDlgItem(IDC_DEFAULT);
    if (featureLevel > 3) ok = false;
    if (featureLevel >= 1 && featureLevel <= 3 && m_pProcessor) {
        if (featureLevel == 3) {
            // The level controls lie outside this range; ReadEffect enables them if the current
            // effect has a level.
            enableRange(IDC_EFFECT_GROUP, IDC_EFFECT_LAST, TRUE);
            ReadEffect();
        }
        // Must come before InitTone, which disables again the bars whose property cannot be read.
        enableRange(IDC_CONTROL_GROUP, IDC_DEFAULT, TRUE);
        InitTone();
        // From here on the mode is polled, so a change made outside the panel shows up without any
        // user action.
        SetTimer(kTimerId, kTimerMs);
        RefreshAudioMode();
        m_AnalogOutput.EnableWindow(TRUE);
        bool on = false;
        // An output that cannot be read shows unchecked.
        if (!m_pProcessor->getAnalogOutput(on)) on = false;
        m_AnalogOutput.SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
    }
    UpdateData(FALSE);
    return ok;
}

void CSoundDialog::InitTone() {
    if (!m_pProcessor) return;
    for (const ToneRow& r : kRows) {
        setLabel(r.maxLabel, r.max);
        setLabel(r.minLabel, r.min);
    }
    for (const ToneRow& r : kRows) {
        // Ranges are set before positions because a trackbar clamps its position to its current
        // range; a volume of -84 would otherwise be lost.
        slider(r.bar).SetRange(r.min, r.max, TRUE);
    }
    for (const ToneRow& r : kRows) {
        int value = 0;
        if ((m_pProcessor->*r.get)(value)) {
            slider(r.bar).SetPos(value);
            setLabel(r.valueLabel, value);
        } else {
            // An unreadable setting shows 0 and its bar cannot be moved.
            slider(r.bar).EnableWindow(FALSE);
            setLabel(r.valueLabel, 0);
        }
    }
}

// Runs from Setup and on the timer. Mono is enabled regardless, the other modes only while the
// driver reports them. A selection that is no longer offered falls back to Mono, and then the
// driver's own mode, if readable, decides.
void CSoundDialog::RefreshAudioMode() {
    if (!m_pProcessor) return;
    enableRange(IDC_AUDIO_MODE_GROUP, IDC_MONO, TRUE);
    DWORD stereo = 0, dual = 0, sap = 0;
    const bool hasStereo = m_pProcessor->getStereoCapability(stereo) && stereo != 0;
    GetDlgItem(IDC_STEREO)->EnableWindow(hasStereo);
    if (!hasStereo && m_nAudioMode == 1) m_nAudioMode = 0;
    const bool hasDual = m_pProcessor->getDualCapability(dual) && dual != 0;
    enableRange(IDC_DUAL_A, IDC_DUAL_B, hasDual);
    if (!hasDual && (m_nAudioMode == 2 || m_nAudioMode == 3)) m_nAudioMode = 0;
    const bool hasSap = m_pProcessor->getSapCapability(sap) && sap != 0;
    GetDlgItem(IDC_SAP)->EnableWindow(hasSap);
    if (!hasSap && m_nAudioMode == 4) m_nAudioMode = 0;
    ULONG mode = 0;
    if (m_pProcessor->getTvAudioMode(mode)) {
        switch (mode) {
            case KS_TVAUDIO_MODE_MONO:
                m_nAudioMode = 0;
                break;
            case KS_TVAUDIO_MODE_STEREO:
                m_nAudioMode = 1;
                break;
            case KS_TVAUDIO_MODE_LANG_A:
                m_nAudioMode = 2;
                break;
            case KS_TVAUDIO_MODE_LANG_B:
                // Language B is shown as Sap when the board reports that capability, otherwise as
                // Dual B.
                m_nAudioMode = hasSap ? 4 : 3;
                break;
            case KS_TVAUDIO_MODE_LANG_C:
                m_nAudioMode = 4;
                break;
            // A value that is not exactly one of these modes leaves the selection as it was.
            default:
                break;
        }
    }
    // This writes back all exchanged members, the effect index included, so m_nEffect must be
    // current whenever the timer fires.
    UpdateData(FALSE);
}

void CSoundDialog::OnAudioModeRange(UINT) {
    OnAudioMode();
}
void CSoundDialog::OnAudioMode() {
    UpdateData(TRUE);
    // The bounds keep an index of -1, with no button checked, away from kModes.
    if (m_pProcessor && m_nAudioMode >= 0 && m_nAudioMode < 5)
        m_pProcessor->setTvAudioMode(kModes[m_nAudioMode]);
}

void CSoundDialog::SetEffectRange(UINT) {
    SetEffect();
}
void CSoundDialog::SetEffect() {
    UpdateData(TRUE);
    if (!m_pProcessor) return;
    // The effect is set before its level is shown, as the level is then read from the register
    // that belongs to it.
    m_pProcessor->setEffect(m_nEffect);
    setLabel(IDC_LEVEL_TEXT, 0);
    showEffectLevel(m_nEffect);
}

// Effects 1 and 2 read the Incredible register, 3 to 5 the surround one. For these m_pProcessor
// must not be null, which both callers see to.
void CSoundDialog::showEffectLevel(int effect) {
    int level = 0;
    if (effect >= 1 && effect <= 5) {
        const bool read =
            effect <= 2 ? m_pProcessor->getIncredibleLevel(level) : m_pProcessor->getSurroundLevel(level);
        if (!read) level = 0;
        m_Level.EnableWindow(TRUE);
        GetDlgItem(IDC_LEVEL_TEXT)->EnableWindow(TRUE);
        GetDlgItem(IDC_LEVEL_GROUP)->EnableWindow(TRUE);
        // The label shows steps of 20, so level 3 reads 60 and level 5 reads 100.
        setLabel(IDC_LEVEL_TEXT, level * 20);
        m_Level.SetRange(0, 5);
        m_Level.SetPos(level);
    } else {
        GetDlgItem(IDC_LEVEL_GROUP)->EnableWindow(FALSE);
        setLabel(IDC_LEVEL_TEXT, 0);
        GetDlgItem(IDC_LEVEL_TEXT)->EnableWindow(FALSE);
        m_Level.SetRange(0, 5);
        m_Level.SetPos(0);
        m_Level.EnableWindow(FALSE);
    }
}

// Called only from Setup, after its check that there is a processor.
void CSoundDialog::ReadEffect() {
    DWORD effect = 0;
    m_pProcessor->readEffect(effect);
    m_nEffect = static_cast<int>(effect);
    showEffectLevel(m_nEffect);
    UpdateData(FALSE);
}

void CSoundDialog::OnAnalogOutput() {
    // The button is an automatic check box, so it has already switched and GetCheck gives the new
    // state.
    if (m_pProcessor) m_pProcessor->setAnalogOutput(m_AnalogOutput.GetCheck() == BST_CHECKED);
}

void CSoundDialog::OnHScroll(UINT code, UINT, CWnd* bar) {
    Default();
    // Dragging applies values as the thumb moves. Key and page moves are applied at the end-track
    // message that follows them.
    if ((code != TB_THUMBTRACK && code != TB_ENDTRACK) || !bar) return;
    const UINT id = static_cast<UINT>(bar->GetDlgCtrlID());
    // The position is asked of the bar itself, because the end-track message does not carry one.
    const int pos = static_cast<int>(bar->SendMessage(TBM_GETPOS));
    if (const ToneRow* r = rowOf(id)) {
        setLabel(r->valueLabel, pos);
        if (m_pProcessor) (m_pProcessor->*r->set)(pos);
    } else if (id == IDC_LEVEL) {
        setLabel(IDC_LEVEL_TEXT, pos * 20);
        if (!m_pProcessor) return;
        // The level goes to the register of the selected effect; with the effect off nothing is
        // written.
        if (m_nEffect == 1 || m_nEffect == 2)
            m_pProcessor->setIncredibleLevel(pos);
        else if (m_nEffect >= 3 && m_nEffect <= 5)
            m_pProcessor->setSurroundLevel(pos);
    }
}

// Zero lies within every row's range. Moving a bar from code sends no scroll message, so the label
// and the property are set here as well.
void CSoundDialog::ResetTone() {
    for (const ToneRow& r : kRows) {
        slider(r.bar).SetPos(0);
        setLabel(r.valueLabel, 0);
        if (m_pProcessor) (m_pProcessor->*r.set)(0);
    }
}

void CSoundDialog::OnTimer(UINT_PTR id) {
    Default();
    if (id == kTimerId) RefreshAudioMode();
}

void CSoundDialog::OnDestroy() {
    Default();
    // Setup starts the timer only for levels 1 to 3; otherwise there is none to stop and the call
    // has no effect.
    KillTimer(kTimerId);
}

// The sound-effect control: device search and binding, the panel's life, and the dispatch members.
#include "FxpanelCtrl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "com/propbag.h"

namespace {
// Binds the sound-effect control to a capture board and turns dispatch calls into calls on its
// audio processor. When the window is created, OnCreate searches the video capture devices, binds
// the one found, attaches a KsAudioProcessor to it and builds the panel over that. The filter and
// the processor then stay until release(), which both OnDestroy and the destructor run. With no
// board the two pointers stay null: property getters report a default and setters reach no
// hardware.
constexpr ULONG kFeatureLevelProperty = KsAudioProcessor::kFeatureLevelProperty;
constexpr DWORD kVersion = 0x00010000;

// The dispatch property's effect numbers against the panel's (which has no plain "Surround").
constexpr int kNoEffect = -1;
// Indexed by the dispatch number. Number 4 has no panel counterpart, so the ones above it move
// down by one: 5 gives 4 and 6 gives 5. Numbers from 7 up give kNoEffect as well.
int panelEffectOf(ULONG type) {
    static const int map[] = {0, 1, 2, 3, kNoEffect, 4, 5};
    return type < 7 ? map[type] : kNoEffect;
}
// The inverse of the table above, so the two must change together: 4 gives FXPANEL_PHANTOMCENTER
// and 5 gives FXPANEL_3STEREO. The number comes from the driver by way of readEffect, hence the
// bound; 6 or more reads as off.
ULONG typeOfPanelEffect(DWORD effect) {
    static const ULONG map[] = {
        FXPANEL_OFF,           FXPANEL_INCREDIBLE_MONO, FXPANEL_INCREDIBLE_STEREO, FXPANEL_VIRTUALSURROUND,
        FXPANEL_PHANTOMCENTER, FXPANEL_3STEREO};
    return effect < 6 ? map[effect] : FXPANEL_OFF;
}

// Whether the driver answers the board's audio processor, by its feature level in the register set or
// by its private settings: another capture device first in the list must not get the board's settings.
bool answersBoard(IKsPropertySet* set, const GUID& registerSet) {
    DWORD support = 0;
    if (set->QuerySupported(registerSet, kFeatureLevelProperty, &support) == S_OK &&
        (support & KSPROPERTY_SUPPORT_GET))
        return true;
    // Cleared so that flags left by the first query cannot pass for an answer to this one.
    support = 0;
    return set->QuerySupported(PROPSETID_SAA713X_PRIVATE, 0, &support) == S_OK && support != 0;
}
}  // namespace

IMPLEMENT_DYNAMIC(CSFxpanelCtrl, COleControl)

BEGIN_MESSAGE_MAP(CSFxpanelCtrl, COleControl)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_MESSAGE(OCM_COMMAND, OnOcmCommand)
END_MESSAGE_MAP()

BEGIN_DISPATCH_MAP(CSFxpanelCtrl, COleControl)
DISP_FUNCTION_ID(CSFxpanelCtrl, "AboutBox", DISPID_ABOUTBOX, AboutBox)
DISP_FUNCTION_ID(CSFxpanelCtrl, "GetMaxMinVolume", 1, GetMaxMinVolume)
DISP_FUNCTION_ID(CSFxpanelCtrl, "GetMaxMinBalance", 2, GetMaxMinBalance)
DISP_FUNCTION_ID(CSFxpanelCtrl, "GetMaxMinBass", 3, GetMaxMinBass)
DISP_FUNCTION_ID(CSFxpanelCtrl, "GetMaxMinTreble", 4, GetMaxMinTreble)
DISP_PROPERTY_EX_ID(CSFxpanelCtrl, "Volume", 5, GetVolume, SetVolume)
DISP_PROPERTY_EX_ID(CSFxpanelCtrl, "Balance", 6, GetBalance, SetBalance)
DISP_PROPERTY_EX_ID(CSFxpanelCtrl, "Bass", 7, GetBass, SetBass)
DISP_PROPERTY_EX_ID(CSFxpanelCtrl, "Treble", 8, GetTreble, SetTreble)
DISP_PROPERTY_EX_ID(CSFxpanelCtrl, "TVAudioMode", 9, GetTVAudioMode, SetTVAudioMode)
DISP_PROPERTY_EX_ID(CSFxpanelCtrl, "Fxpanel", 10, GetFxpanel, SetFxpanel)
DISP_PROPERTY_EX_ID(CSFxpanelCtrl, "bEnabeAnalogOutput", 11, GetBEnabeAnalogOutput, SetBEnabeAnalogOutput)
END_DISPATCH_MAP()

CSFxpanelCtrl::CSFxpanelCtrl() {
    InitializeIIDs(&DIID__DFxpanel, &DIID__DFxpanelEvents);
}

CSFxpanelCtrl::~CSFxpanelCtrl() {
    release();
}

// The processor goes first, giving up its own filter reference, then the control drops its
// reference. Nulling both pointers lets the destructor run this again after OnDestroy and find
// nothing to do.
void CSFxpanelCtrl::release() {
    if (m_pProcessor) {
        m_pProcessor->detach();
        delete m_pProcessor;
        m_pProcessor = nullptr;
    }
    if (m_pSrcFilter) {
        m_pSrcFilter->Release();
        m_pSrcFilter = nullptr;
    }
}

void CSFxpanelCtrl::DoPropExchange(CPropExchange* px) {
    // The version precedes the base class's properties in the stream, so saving and loading must
    // keep this order.
    ExchangeVersion(px, kVersion);
    COleControl::DoPropExchange(px);
}

BOOL CSFxpanelCtrl::PreCreateWindow(CREATESTRUCT& cs) {
    cs.lpszClass = "STATIC";
    return COleControl::PreCreateWindow(cs);
}

// Binds each device in turn just to question its driver. The outputs are written only for a device
// that matches; name must hold 80 bytes, and the caller releases the moniker.
bool CSFxpanelCtrl::FindCaptureFilter(const GUID& propertySet, char* name, IMoniker** moniker) {
    ICreateDevEnum* devEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devEnum))))
        return false;
    IEnumMoniker* monikers = nullptr;
    HRESULT hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    devEnum->Release();
    // An empty category yields S_FALSE and no enumerator, which SUCCEEDED would let through.
    if (hr != S_OK || !monikers) return false;
    bool found = false;
    IMoniker* m = nullptr;
    // Testing found first stops the loop before Next can fetch another moniker over the chosen
    // one.
    while (!found && monikers->Next(1, &m, nullptr) == S_OK) {
        IBaseFilter* filter = nullptr;
        IKsPropertySet* set = nullptr;
        IPropertyBag* bag = nullptr;
        // Each step needs the pointer from the one before, and the chain stops at the first
        // failure. Pointers not reached stay null, which is why the releases below test them.
        if (SUCCEEDED(
                m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
            SUCCEEDED(filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&set))) &&
            answersBoard(set, propertySet) &&
            SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
            VARIANT v;
            VariantInit(&v);
            // A matching device without a readable name string is passed over and the search goes
            // on.
            if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) {
                WideCharToMultiByte(CP_ACP, 0, v.bstrVal, -1, name, 80, nullptr, nullptr);
                // A name that does not fit makes the conversion fail without a sure terminator, so
                // the end is set by hand.
                name[79] = '\0';
                *moniker = m;
                // The loop releases its own reference below; this one belongs to the caller.
                m->AddRef();
                found = true;
            }
            VariantClear(&v);
        }
        if (bag) bag->Release();
        if (set) set->Release();
        if (filter) filter->Release();
        m->Release();
    }
    monikers->Release();
    return found;
}

// Fails only when the base class fails. A missing or unbindable board still gives a window, with
// the panel left disabled as its template makes it.
int CSFxpanelCtrl::OnCreate(LPCREATESTRUCT cs) {
    if (COleControl::OnCreate(cs) == -1) return -1;
    char name[80] = {};
    IMoniker* moniker = nullptr;
    if (FindCaptureFilter(PROPSETID_SAA713X_I2C, name, &moniker)) {
        // The search released the filter it bound for its questions, so the moniker is bound again
        // for the instance the control keeps.
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                         reinterpret_cast<void**>(&m_pSrcFilter)))) {
            ShowErrorBox(
                "FAILED() in pMoniker->BindToObject( 0, 0, IID_IBaseFilter, (void**)&m_pSrcFilter )\n");
            m_pSrcFilter = nullptr;
        }
        moniker->Release();
    }
    if (m_pSrcFilter) {
        // attach returns the object itself, takes a second reference to the filter and reads the
        // feature level that Setup needs below.
        m_pProcessor = (new KsAudioProcessor)->attach(m_pSrcFilter);
        // Create comes before Setup because Setup works on the dialog's child controls.
        m_SoundDialog.Create(CSoundDialog::IDD, this, m_pProcessor);
        m_SoundDialog.Setup(m_pProcessor->featureLevel());
    } else {
        m_SoundDialog.Create(CSoundDialog::IDD, this, nullptr);
    }
    m_SoundDialog.ShowWindow(SW_SHOW);
    return 0;
}

void CSFxpanelCtrl::OnDestroy() {
    COleControl::OnDestroy();
    release();
}

void CSFxpanelCtrl::AboutBox() {
    CDialog about(1);
    about.DoModal();
}

// These limits repeat the volume row of the panel's kRows table; a change belongs in both places.
HRESULT CSFxpanelCtrl::GetMaxMinVolume(LONG* max, LONG* min) {
    if (!max || !min) return E_POINTER;
    *max = 24, *min = -84;
    return S_OK;
}
HRESULT CSFxpanelCtrl::GetMaxMinBalance(LONG* max, LONG* min) {
    if (!max || !min) return E_POINTER;
    *max = 100, *min = -100;
    return S_OK;
}
HRESULT CSFxpanelCtrl::GetMaxMinBass(LONG* max, LONG* min) {
    if (!max || !min) return E_POINTER;
    *max = 15, *min = -16;
    return S_OK;
}
HRESULT CSFxpanelCtrl::GetMaxMinTreble(LONG* max, LONG* min) {
    return GetMaxMinBass(max, min);
}

// A failed read leaves v alone, so 0 stands for a missing board and a failed read as well as a
// true 0.
LONG CSFxpanelCtrl::GetVolume() {
    int v = 0;
    if (m_pProcessor) m_pProcessor->getVolume(v);
    return v;
}
// A volume change does not mark the control modified.
void CSFxpanelCtrl::SetVolume(LONG v) {
    if (m_pProcessor) m_pProcessor->setVolume(v);
}
LONG CSFxpanelCtrl::GetBalance() {
    int v = 0;
    if (m_pProcessor) m_pProcessor->getBalance(v);
    return v;
}
// The control is marked modified even when no board took the value.
void CSFxpanelCtrl::SetBalance(LONG v) {
    if (m_pProcessor) m_pProcessor->setBalance(v);
    SetModifiedFlag();
}
LONG CSFxpanelCtrl::GetBass() {
    int v = 0;
    if (m_pProcessor) m_pProcessor->getBass(v);
    return v;
}
void CSFxpanelCtrl::SetBass(LONG v) {
    if (m_pProcessor) m_pProcessor->setBass(v);
    SetModifiedFlag();
}
LONG CSFxpanelCtrl::GetTreble() {
    int v = 0;
    if (m_pProcessor) m_pProcessor->getTreble(v);
    return v;
}
void CSFxpanelCtrl::SetTreble(LONG v) {
    if (m_pProcessor) m_pProcessor->setTreble(v);
    SetModifiedFlag();
}
ULONG CSFxpanelCtrl::GetTVAudioMode() {
    ULONG mode = 0;
    if (m_pProcessor) m_pProcessor->getTvAudioMode(mode);
    return mode;
}
void CSFxpanelCtrl::SetTVAudioMode(ULONG mode) {
    if (m_pProcessor) m_pProcessor->setTvAudioMode(mode);
    SetModifiedFlag();
}
ULONG CSFxpanelCtrl::GetFxpanel() {
    if (!m_pProcessor) return FXPANEL_OFF;
    DWORD effect = 0;
    m_pProcessor->readEffect(effect);
    return typeOfPanelEffect(effect);
}
// Plain "Surround" is a digital-only effect that the board's processor does not have.
HRESULT CSFxpanelCtrl::SetFxpanel(ULONG type) {
    const int effect = panelEffectOf(type);
    // Refused before the processor or the modified flag is touched: type 4 ends here, while type 6
    // goes on as effect 5.
    if (effect == kNoEffect) return E_INVALIDARG;
    if (m_pProcessor) m_pProcessor->setEffect(effect);
    SetModifiedFlag();
    return S_OK;
}
VARIANT_BOOL CSFxpanelCtrl::GetBEnabeAnalogOutput() {
    bool on = false;
    // No board and a failed read both count as off.
    if (!m_pProcessor || !m_pProcessor->getAnalogOutput(on)) return VARIANT_FALSE;
    return on ? VARIANT_TRUE : VARIANT_FALSE;
}
void CSFxpanelCtrl::SetBEnabeAnalogOutput(VARIANT_BOOL on) {
    if (m_pProcessor) m_pProcessor->setAnalogOutput(on != VARIANT_FALSE);
    SetModifiedFlag();
}

void ShowErrorBox(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[sizeof text - 1] = '\0';
    // The box has no owner and the call returns only once it is closed, so OnCreate waits here
    // after a failed bind.
    MessageBoxA(nullptr, text, "Windowless Sample", MB_OK);
}

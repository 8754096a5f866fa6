// ActiveX controls of the framework: dispatch by the control's map with argument conversion, version and
// extent persistence, and a dialog template's control entry made, activated and closed by the container.
#include <gtest/gtest.h>

#include <mfc.h>

#include "com/bstr.h"
#include "com/comptr.h"
#include "com/runtime.h"
#include "com/stream.h"
#include "gui/testing.h"

namespace {

namespace gt = kivo::gui::testing;
using kivo::com::ComPtr;

KIVO_DEFINE_GUID_TEXT(CLSID_Probe, "{6E0F3C11-52A4-4B7E-9D1A-0C2B47E5A901}");
KIVO_DEFINE_GUID_TEXT(DIID_Probe, "{6E0F3C12-52A4-4B7E-9D1A-0C2B47E5A901}");
KIVO_DEFINE_GUID_TEXT(DIID_ProbeEvents, "{6E0F3C13-52A4-4B7E-9D1A-0C2B47E5A901}");

// A control whose state the tests can see from outside. The factory or the container creates it
// and hands out interfaces, so the object itself is reached through the static last pointer.
class CProbeCtrl : public COleControl {
    DECLARE_OLECREATE_EX(CProbeCtrl)
  public:
    CProbeCtrl() {
        InitializeIIDs(&DIID_Probe, &DIID_ProbeEvents);
        last = this;
    }
    // Clearing the pointer lets the container test see that the last reference was released. It
    // relies on one control being alive at a time.
    ~CProbeCtrl() override { last = nullptr; }
    void DoPropExchange(CPropExchange* px) override {
        // The version goes before the base's properties because they are read and written in that
        // order. Loading takes the version found in the stream, while saving writes 1.0.
        ExchangeVersion(px, 0x00010000);
        COleControl::DoPropExchange(px);
    }
    BOOL PreCreateWindow(CREATESTRUCT& cs) override {
        // Set before the base call so that the window is made from the system's static class,
        // whose name the container test reads back.
        cs.lpszClass = "STATIC";
        return COleControl::PreCreateWindow(cs);
    }
    int OnCreate(LPCREATESTRUCT cs) override {
        ++created;
        return COleControl::OnCreate(cs);
    }
    void OnDestroy() override {
        ++destroyed;
        COleControl::OnDestroy();
    }
    LONG Add(LONG a, LONG b) { return a + b; }
    HRESULT Fill(LONG* out) {
        *out = 7;
        return S_OK;
    }
    LONG GetLevel() { return level; }
    void SetLevel(LONG v) {
        level = v;
        // Makes IsDirty answer S_OK until the next save that clears the flag.
        SetModifiedFlag();
    }
    static inline CProbeCtrl* last = nullptr;
    // Counts of windows made and destroyed, not of objects. They are not reset, so the container
    // test's expected 1 holds while no other test in the process gives the control a window.
    static inline int created = 0, destroyed = 0;
    LONG level = 0;

  protected:
    DECLARE_DISPATCH_MAP()
};

// The numbers are the dispatch ids that the tests pass to Invoke: 1 and 2 are methods, 3 is a
// property with a getter and a setter.
BEGIN_DISPATCH_MAP(CProbeCtrl, COleControl)
DISP_FUNCTION_ID(CProbeCtrl, "Add", 1, Add)
DISP_FUNCTION_ID(CProbeCtrl, "Fill", 2, Fill)
DISP_PROPERTY_EX_ID(CProbeCtrl, "Level", 3, GetLevel, SetLevel)
END_DISPATCH_MAP()

constexpr COleObjectFactory::ControlFacts kFacts{1, 0x20000, GUID_NULL, 1, 0, false};
COleObjectFactory CProbeCtrl::factory(CLSID_Probe, "Kivo.Probe.1", "Probe Control",
                                      &COleControl::creator<CProbeCtrl>, &kFacts);

// Calls the factory's create function directly, so the class need not be registered. If creation
// leaves no interface the pointer is empty, which callers check.
ComPtr<IDispatch> makeProbe() {
    ComPtr<IDispatch> d;
    CProbeCtrl::factory.entry().create(nullptr, IID_IDispatch, reinterpret_cast<void**>(d.getAddressOf()));
    return d;
}

// Fills the union member that matches the type: iVal for VT_I2, lVal for the rest. That makes it
// fit for VT_I4 but not for types held elsewhere in the union.
VARIANT var(VARTYPE vt, LONG v) {
    VARIANT x{};
    x.vt = vt;
    if (vt == VT_I2)
        x.iVal = static_cast<SHORT>(v);
    else
        x.lVal = v;
    return x;
}

TEST(MfcOleControl, DispatchConvertsArgumentsAndRefusesWrongOnes) {
    ComPtr<IDispatch> d = makeProbe();
    ASSERT_TRUE(d);
    // These own the strings. The VARIANTs below merely borrow the pointers and are not cleared, so
    // both must outlive the calls.
    kivo::com::Bstr five(L"5"), word(L"five");
    VARIANT text{};
    text.vt = VT_BSTR;
    text.bstrVal = five.get();
    // Arguments come last first.
    VARIANT args[2] = {text, var(VT_I2, 3)};
    // With the order reversed, this is Add(3, "5"): the short is widened, the text is parsed, and
    // the result is the long 8.
    DISPPARAMS p{args, nullptr, 2, 0};
    VARIANT r{};
    ASSERT_EQ(S_OK, d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &p, &r, nullptr, nullptr));
    EXPECT_EQ(VT_I4, r.vt);
    EXPECT_EQ(8, r.lVal);
    args[0].bstrVal = word.get();
    // Starts at 9 so that the 0 checked below proves Invoke wrote the index of the bad argument.
    UINT argErr = 9;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &p, &r, nullptr, &argErr));
    EXPECT_EQ(0u, argErr);
    // The remaining argument is still the unconvertible "five", so this result also shows that the
    // count is checked before any conversion.
    p.cArgs = 1;
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &p, &r, nullptr, nullptr));
    DISPID named = 0;
    DISPPARAMS withName{args, &named, 2, 1};
    EXPECT_EQ(DISP_E_NONAMEDARGS,
              d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &withName, &r, nullptr, nullptr));
    // A by-reference argument must be passed by reference.
    VARIANT byValue = var(VT_I4, 1);
    // Fill writes through its pointer, and a plain VT_I4 value gives it nowhere to write. The
    // VT_BYREF form below supplies the address of out.
    DISPPARAMS fill{&byValue, nullptr, 1, 0};
    EXPECT_EQ(DISP_E_TYPEMISMATCH, d->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &fill, &r, nullptr, nullptr));
    LONG out = 0;
    VARIANT ref{};
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &out;
    fill.rgvarg = &ref;
    EXPECT_EQ(S_OK, d->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &fill, &r, nullptr, nullptr));
    EXPECT_EQ(7, out);
    // A property is not a method, and a method is not a property.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, d->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &p, &r, nullptr, nullptr));
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              d->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr));
    // A property put passes its new value as the one named argument under this reserved id, unlike
    // the method call above, where a named argument is refused.
    DISPID put = DISPID_PROPERTYPUT;
    VARIANT level = var(VT_I2, 42);
    DISPPARAMS set{&level, &put, 1, 1};
    ASSERT_EQ(S_OK, d->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYPUT, &set, nullptr, nullptr, nullptr));
    // Callers that cannot tell a property from a method set both flags. The getter answers here
    // although DISPATCH_METHOD alone was refused.
    ASSERT_EQ(S_OK,
              d->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &none, &r, nullptr, nullptr));
    EXPECT_EQ(42, r.lVal);
    DISPID id = 0;
    // Capitals differ from the map's "Level" to show that names match without regard to case. The
    // cast is needed because the parameter type is not const.
    LPOLESTR name[] = {const_cast<LPOLESTR>(L"LEVEL")};
    EXPECT_EQ(S_OK, d->GetIDsOfNames(IID_NULL, name, 1, 0, &id));
    EXPECT_EQ(3, id);
}

TEST(MfcOleControl, PersistsItsVersionAndExtentAndReportsChanges) {
    ComPtr<IDispatch> d = makeProbe();
    ComPtr<IPersistStreamInit> persist;
    ASSERT_EQ(S_OK,
              d->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(persist.getAddressOf())));
    ComPtr<IStream> in;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, in.getAddressOf()));
    // Extents are in hundredths of a millimetre: 2540 is one inch, or 96 pixels, and 1270 is half
    // of that, 48. The version differs from the control's own 1.0, so the checks can tell a loaded
    // version from the built-in one.
    const std::vector<BYTE> state = controlInitData(0x00020003, 2540, 1270);
    in->Write(state.data(), static_cast<ULONG>(state.size()), nullptr);
    LARGE_INTEGER zero{};
    // Writing leaves the position at the end, so Load would find nothing without going back to the
    // start.
    in->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(S_OK, persist->Load(in.get()));
    EXPECT_EQ(0x00020003u, CProbeCtrl::last->version());
    int cx = 0, cy = 0;
    CProbeCtrl::last->GetControlSize(&cx, &cy);
    EXPECT_EQ(96, cx);  // an inch at 96 dots per inch
    EXPECT_EQ(48, cy);
    EXPECT_EQ(S_FALSE, persist->IsDirty());
    CProbeCtrl::last->SetLevel(1);
    EXPECT_EQ(S_OK, persist->IsDirty());
    ComPtr<IStream> out;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, out.getAddressOf()));
    // TRUE asks the control to clear its modified flag, which the last check confirms.
    ASSERT_EQ(S_OK, persist->Save(out.get(), TRUE));
    out->Seek(zero, STREAM_SEEK_SET, nullptr);
    DWORD block[3] = {};
    ULONG read = 0;
    out->Read(block, sizeof block, &read);
    EXPECT_EQ(12u, read);
    EXPECT_EQ(0x00010000u, block[0]);  // saved as the version the control is now
    EXPECT_EQ(2540u, block[1]);
    EXPECT_EQ(1270u, block[2]);
    EXPECT_EQ(S_FALSE, persist->IsDirty());
}

// Uses modeless dialogs, so the test runs straight through without a modal callback. The same
// template is created twice, before and after containment is enabled, and the order matters
// because enabling applies to the whole process.
TEST(MfcOleControl, AContainerDialogMakesItsControlEntryAndClosesItWithTheDialog) {
    gt::install();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Lets the container create the control from the class id in the template entry.
    kivo::com::registerInProcessClass(CLSID_Probe, CProbeCtrl::factory.entry().create);
    DialogTemplate t;
    t.caption = "Host";
    t.cx = 200;
    t.cy = 120;
    // The class name stays empty because clsid says what to create.
    DialogItem entry{"", "", 1018, 10, 10, 100, 60, 0};
    entry.clsid = CLSID_Probe;
    // The saved extent differs from the entry's own size. The checks below expect the window to
    // take its place and width from the template.
    entry.initData = controlInitData(0x00010000, 5000, 3000);
    t.items = {entry, {"Button", "OK", IDOK, 140, 90, 50, 14, BS_PUSHBUTTON}};
    RegisterDialogTemplate(950, t);
    {
        // Before containment is enabled the entry is left out.
        CDialog plain;
        ASSERT_TRUE(plain.Create(950));
        EXPECT_EQ(nullptr, CWnd::findChild(plain.m_hWnd, 1018));
        EXPECT_NE(nullptr, CWnd::findChild(plain.m_hWnd, IDOK));
        plain.DestroyWindow();
    }
    AfxEnableControlContainer();
    CDialog host;
    ASSERT_TRUE(host.Create(950));
    HWND control = CWnd::findChild(host.m_hWnd, 1018);
    ASSERT_TRUE(control);
    EXPECT_EQ(1, CProbeCtrl::created);
    EXPECT_EQ("Static", gt::property("Host/#1018", "Class"));
    // The entry's edges in dialog units: 10 + 100 = 110 and 10 + 60 = 70.
    RECT expect{10, 10, 110, 70};
    MapDialogRect(t, &expect);
    RECT r{};
    GetWindowRect(control, &r);
    // GetWindowRect reports screen coordinates, so the corner is converted to the dialog's client
    // area before it is compared with the mapped template position.
    POINT p{r.left, r.top};
    ScreenToClient(host.m_hWnd, &p);
    EXPECT_EQ(expect.left, p.x);
    EXPECT_EQ(expect.right - expect.left, r.right - r.left);
    EXPECT_TRUE(GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE);  // shown by its activation
    // A reflected command of the subclassed window is ignored.
    EXPECT_EQ(0, SendMessageA(control, OCM_COMMAND, 0, 0));
    host.DestroyWindow();
    EXPECT_EQ(1, CProbeCtrl::destroyed);
    // host is still in scope here, so the control was let go by destroying the window, not by the
    // dialog object's destructor.
    EXPECT_EQ(nullptr, CProbeCtrl::last);  // released with the dialog
    CoUninitialize();
}

}  // namespace

// The sound-effect control as a COM server: its registration by kivoregsvr, its type library as a
// client lists it, and its dispatch interface called by name.
#include <cstring>
#include <vector>

#include "FxpanelFixture.h"
#include "com/bstr.h"
#include "com/comptr.h"
#include "com/guid.h"
#include "com/typelib.h"
#include "win/module.h"

namespace fxpanel_test {
namespace {

using kivo::com::ComPtr;
using kivo::com::guidToString;
using kivo::com::Variant;

// The keys are relative to HKEY_CLASSES_ROOT, as classesValue expects them. Key names and expected
// values both come from guidToString, so a test compares one spelling of a GUID throughout.
const std::string kControl = "CLSID\\" + guidToString(CLSID_Fxpanel);
const std::string kPage = "CLSID\\" + guidToString(CLSID_FxpanelPropPage);
// The subkey is the library's version, the same 1 and 0 that LoadRegTypeLib and UnRegisterTypeLib
// are given as numbers below.
const std::string kLib = "TypeLib\\" + guidToString(LIBID_FxpanelLib) + "\\1.0";

// Sets up COM alone, with no boards, GUI or container. A test that needs the registration has to
// run regsvr itself.
class FxpanelServer : public ::testing::Test {
  protected:
    // A single-threaded apartment suits the "Apartment" threading model the control registers, so
    // in-process objects are called directly on this thread.
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    // The ComPtrs are locals of the test bodies, so they have let go of their objects before the
    // apartment is closed here.
    void TearDown() override { CoUninitialize(); }
};

// kivoregsvr runs as a separate command while the values are read in this process, so the test
// also needs the registry to be shared between the two.
TEST_F(FxpanelServer, KivoregsvrWritesTheClassesAndTheLibraryAndUnregisterRemovesThem) {
    ASSERT_EQ(0, regsvr(""));
    EXPECT_EQ("SFxpanel Control", classesValue(kControl));
    EXPECT_EQ(modulePath(), classesValue(kControl + "\\InprocServer32"));
    EXPECT_EQ("Apartment", classesValue(kControl + "\\InprocServer32", "ThreadingModel"));
    EXPECT_EQ("FXPANEL.SFxpanelCtrl.1", classesValue(kControl + "\\ProgID"));
    EXPECT_EQ(guidToString(CLSID_Fxpanel), classesValue("FXPANEL.SFxpanelCtrl.1\\CLSID"));
    // The status is stored as decimal text: 0x20191 is written as "131473". SoundPanelTest gets
    // the same number from GetMiscStatus on a live object.
    EXPECT_EQ(std::to_string(0x20191), classesValue(kControl + "\\MiscStatus\\1"));
    EXPECT_EQ(modulePath() + ", 1", classesValue(kControl + "\\ToolboxBitmap32"));
    EXPECT_EQ("", classesValue(kControl + "\\Insertable"));
    EXPECT_EQ("", classesValue(kControl + "\\Control"));
    EXPECT_EQ(guidToString(LIBID_FxpanelLib), classesValue(kControl + "\\TypeLib"));
    EXPECT_EQ("1.0", classesValue(kControl + "\\Version"));
    EXPECT_EQ("SFxpanel Property Page", classesValue(kPage));
    EXPECT_EQ("FXPANEL.SFxpanelPropPage.1", classesValue(kPage + "\\ProgID"));
    EXPECT_EQ("Fxpanel ActiveX Control module", classesValue(kLib));
    // The 0 is the neutral language and win64 the platform, the pair that UnRegisterTypeLib is
    // asked for as 0 and SYS_WIN64.
    EXPECT_EQ(modulePath(), classesValue(kLib + "\\0\\win64"));
    EXPECT_EQ("0", classesValue(kLib + "\\FLAGS"));
    EXPECT_EQ(kivo::test::binDir(), classesValue(kLib + "\\HELPDIR"));
    // Kept in a variable because the same key is looked up again once the module is unregistered.
    const std::string dispatch = "Interface\\" + guidToString(DIID__DFxpanel);
    EXPECT_EQ("_DFxpanel", classesValue(dispatch));
    EXPECT_EQ(guidToString(LIBID_FxpanelLib), classesValue(dispatch + "\\TypeLib"));
    EXPECT_EQ("_DFxpanelEvents", classesValue("Interface\\" + guidToString(DIID__DFxpanelEvents)));

    ASSERT_EQ(0, regsvr("/u"));
    // The ProgID is wrapped in std::string because the braced list must have one element type; a
    // bare literal among strings would not compile.
    for (const std::string& key : {kControl, kPage, kLib, dispatch, std::string("FXPANEL.SFxpanelCtrl.1")})
        EXPECT_EQ("<missing>", classesValue(key)) << key;
    // Removing the "1.0" subkey is not enough: the GUID key above it must go as well once its
    // version is gone.
    EXPECT_EQ("<missing>", classesValue("TypeLib\\" + guidToString(LIBID_FxpanelLib)));
}

// A failure on the type library must be reported and must leave the control and page classes
// registered. The protection covers only the library's version key, so the class keys themselves
// could have been deleted.
TEST_F(FxpanelServer, AProtectedLibraryKeyFailsUnregistrationAndKeepsTheClasses) {
    ASSERT_EQ(0, regsvr(""));
    // This comes after the registration, which has to write under the same key.
    ASSERT_EQ(ERROR_SUCCESS,
              kivo::win::testing::setKeyProtection(HKEY_CLASSES_ROOT, kLib.c_str(),
                                                   kivo::win::testing::KeyProtection::DenyWrite));
    // The module is loaded here to see the exact HRESULT; regsvr hands back only an exit status.
    HMODULE module = LoadLibraryA(modulePath().c_str());
    ASSERT_TRUE(module);
    // The step through void* turns the generic function pointer into the typed one without a
    // compiler warning about unrelated function types.
    auto unregister = reinterpret_cast<LPFNREGISTERSERVER>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    ASSERT_TRUE(unregister);
    // The literal is too large for a signed 32-bit number and is therefore unsigned, while HRESULT
    // is signed; the cast gives both sides one type.
    EXPECT_EQ(static_cast<HRESULT>(0x80040200), unregister());
    // The pointer in unregister belongs to the module, so it must not be called after this.
    FreeLibrary(module);
    EXPECT_EQ("SFxpanel Control", classesValue(kControl));
    EXPECT_EQ("SFxpanel Property Page", classesValue(kPage));
    // kivoregsvr reports the module's failure.
    EXPECT_NE(0, regsvr("/u"));
}

// Invokes a member by name with arguments in declaration order.
HRESULT call(IDispatch* d, const wchar_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
             UINT* argErr = nullptr) {
    // The name is resolved on each call, and a failure there is returned before Invoke is reached.
    // That is how "Loudness" ends as DISP_E_UNKNOWNNAME.
    DISPID id = DISPID_UNKNOWN;
    // GetIDsOfNames takes pointers to non-const text although the names are input only.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    // Invoke expects the last argument first: {max, min} is passed as rgvarg[0] = min and
    // rgvarg[1] = max. The copies are shallow, so strings and referenced variables stay the
    // caller's.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    // A property put has to label its new value with the named argument DISPID_PROPERTYPUT.
    // Methods and property gets pass no named arguments, so their pointer is null and their count
    // 0.
    DISPPARAMS p{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                 static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    return d->Invoke(id, IID_NULL, 0, flags, &p, result, nullptr, argErr);
}
// Builds an output argument: the method writes straight into *p, so the LONG must live until the
// call returns.
VARIANT longRef(LONG* p) {
    VARIANT v{};
    v.vt = VT_BYREF | VT_I4;
    v.plVal = p;
    return v;
}
// The variant only borrows the string and keep owns it. Keep must outlive the call and may be
// given a new text only afterwards; the variant itself is not to be cleared.
VARIANT text(const wchar_t* s, kivo::com::Bstr& keep) {
    keep = kivo::com::Bstr(s);
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = keep.get();
    return v;
}

// The control is created without a site or a window and with no board to bind, so what it answers
// here has to come from the control itself.
TEST_F(FxpanelServer, AClientCallsTheRangeMethodsByNameWithoutADevice) {
    kivo::boards::testing::useBoards("");
    ASSERT_EQ(0, regsvr(""));
    ComPtr<IDispatch> d;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Fxpanel, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     reinterpret_cast<void**>(d.getAddressOf())));
    struct Range {
        const wchar_t* name;
        LONG max, min;
    };
    // The last name is in lower case on purpose: member names are matched without regard to case.
    // The maximum is the first argument and the minimum the second.
    for (const Range& r : {Range{L"GetMaxMinVolume", 24, -84}, Range{L"GetMaxMinBalance", 100, -100},
                           Range{L"GetMaxMinBass", 15, -16}, Range{L"getmaxmintreble", 15, -16}}) {
        // None of the expected limits is 0, so a method that writes nothing cannot pass.
        LONG max = 0, min = 0;
        VARIANT result{};
        EXPECT_EQ(S_OK, call(d.get(), r.name, DISPATCH_METHOD, {longRef(&max), longRef(&min)}, &result));
        EXPECT_EQ(r.max, max);
        EXPECT_EQ(r.min, min);
        // The method's own return value arrives in the result variant, apart from the HRESULT of
        // Invoke.
        EXPECT_EQ(S_OK, result.lVal);
    }
    // Properties without a device read 0.
    VARIANT v{};
    EXPECT_EQ(S_OK, call(d.get(), L"Volume", DISPATCH_PROPERTYGET, {}, &v));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(0, v.lVal);

    LONG max = 0;
    kivo::com::Bstr keep;
    // Starts at a value no argument index here can have, so the 0 checked below must have been
    // written by Invoke.
    UINT argErr = 99;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, call(d.get(), L"GetMaxMinVolume", DISPATCH_METHOD,
                                        {longRef(&max), text(L"x", keep)}, &v, &argErr));
    EXPECT_EQ(0u, argErr);  // the last argument is the first in the list
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, call(d.get(), L"GetMaxMinVolume", DISPATCH_METHOD, {longRef(&max)}, &v));
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, call(d.get(), L"Balance", DISPATCH_PROPERTYGET,
                                         {Variant::fromInt(1), Variant::fromInt(2)}, &v));
    // A put converts its value to the property's type where it can, as SoundPanelTest shows with a
    // number for a boolean; "fifty" has no numeric reading and is refused.
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              call(d.get(), L"Balance", DISPATCH_PROPERTYPUT, {text(L"fifty", keep)}, &v));
    EXPECT_EQ(DISP_E_UNKNOWNNAME, call(d.get(), L"Loudness", DISPATCH_PROPERTYGET, {}, &v));
    // No member has the id 77. The parameters are null, so the id has to be refused before they
    // are looked at.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              d->Invoke(77, IID_NULL, 0, DISPATCH_METHOD, nullptr, &v, nullptr, nullptr));
    // Plain surround is not one of the board's effects.
    EXPECT_EQ(E_INVALIDARG, call(d.get(), L"Fxpanel", DISPATCH_PROPERTYPUT, {Variant::fromInt(4)}, &v));
    // 5 is accepted with no board bound, so the refusal of 4 above is due to the value and not to
    // the absent device.
    EXPECT_EQ(S_OK, call(d.get(), L"Fxpanel", DISPATCH_PROPERTYPUT, {Variant::fromInt(5)}, &v));
}

TEST_F(FxpanelServer, TheRegisteredLibraryListsTheMembersAndTheEffectTypes) {
    ASSERT_EQ(0, regsvr(""));
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(S_OK, LoadRegTypeLib(LIBID_FxpanelLib, 1, 0, 0, lib.getAddressOf()));
    ComPtr<ITypeInfo> dispatch;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(DIID__DFxpanel, dispatch.getAddressOf()));
    // The attributes belong to the type info and stay valid until ReleaseTypeAttr, which therefore
    // comes after both loops that read their counts.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, dispatch->GetTypeAttr(&attr));
    EXPECT_EQ(TKIND_DISPATCH, attr->typekind);
    std::vector<std::pair<DISPID, std::string>> members;
    // Asking for one name yields the member's own and leaves out its parameters' names. The string
    // is the caller's to free once it is converted.
    auto add = [&](MEMBERID id) {
        BSTR name = nullptr;
        UINT n = 0;
        dispatch->GetNames(id, &name, 1, &n);
        members.emplace_back(id, kivo::com::wideToUtf8(name));
        SysFreeString(name);
    };
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(S_OK, dispatch->GetFuncDesc(i, &f));
        add(f->memid);
        // Each limit is a pointer to a 32-bit integer, which is what a client passes as VT_BYREF |
        // VT_I4, as longRef does.
        if (f->memid == 1) {
            EXPECT_EQ(2, f->cParams);
            EXPECT_EQ(VT_PTR, f->lprgelemdescParam[0].tdesc.vt);
            EXPECT_EQ(VT_I4, f->lprgelemdescParam[0].tdesc.lptdesc->vt);
        }
        dispatch->ReleaseFuncDesc(f);
    }
    // The properties are described as variables and not as get and put functions, so they are
    // missing from the function loop.
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC* v = nullptr;
        ASSERT_EQ(S_OK, dispatch->GetVarDesc(i, &v));
        add(v->memid);
        dispatch->ReleaseVarDesc(v);
    }
    dispatch->ReleaseTypeAttr(attr);
    // The order counts too: the functions come first, then the variables. Clients look members up
    // by name, so the spelling of each name is part of the interface.
    EXPECT_EQ(members, (std::vector<std::pair<DISPID, std::string>>{{-552, "AboutBox"},
                                                                    {1, "GetMaxMinVolume"},
                                                                    {2, "GetMaxMinBalance"},
                                                                    {3, "GetMaxMinBass"},
                                                                    {4, "GetMaxMinTreble"},
                                                                    {5, "Volume"},
                                                                    {6, "Balance"},
                                                                    {7, "Bass"},
                                                                    {8, "Treble"},
                                                                    {9, "TVAudioMode"},
                                                                    {10, "Fxpanel"},
                                                                    {11, "bEnabeAnalogOutput"}}));

    ComPtr<ITypeInfo> effects;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(kivo::com::guidFromText("{DF6BCE43-2ED1-485D-A6CC-60BEDEDBAF90}"),
                                           effects.getAddressOf()));
    BSTR help = nullptr;
    // MEMBERID_NIL asks for the text of the type itself; the loop below passes a member id to get
    // the text of one constant.
    effects->GetDocumentation(MEMBERID_NIL, nullptr, &help, nullptr, nullptr);
    EXPECT_EQ("Sound Effect Type", kivo::com::wideToUtf8(help));
    SysFreeString(help);
    std::vector<std::pair<LONG, std::string>> constants;
    // The index is the position in the enumeration. Each pair also records the constant's value,
    // so at(4) and at(6) check that position and value agree.
    for (UINT i = 0; i < 7; ++i) {
        VARDESC* v = nullptr;
        ASSERT_EQ(S_OK, effects->GetVarDesc(i, &v));
        BSTR doc = nullptr;
        effects->GetDocumentation(v->memid, nullptr, &doc, nullptr, nullptr);
        constants.emplace_back(v->lpvarValue->lVal, kivo::com::wideToUtf8(doc));
        SysFreeString(doc);
        effects->ReleaseVarDesc(v);
    }
    // The library lists 4 although the control refuses it as an effect, so a listed constant is
    // not necessarily one that can be set.
    EXPECT_EQ(constants.at(4), (std::pair<LONG, std::string>{4, "Surround (L-R-C-S) [Digital Only]"}));
    EXPECT_EQ(constants.at(6), (std::pair<LONG, std::string>{6, "3 Stereo (L-R-C) [Digital Only]"}));

    // The control's class names its default interface and its event source.
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(CLSID_Fxpanel, coclass.getAddressOf()));
    INT flags = 0;
    // Index 1 is the second interface the class lists. The source flag marks it as one the control
    // calls on its clients.
    ASSERT_EQ(S_OK, coclass->GetImplTypeFlags(1, &flags));
    EXPECT_EQ(IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, flags);
    HREFTYPE ref = 0;
    // The reference is a handle that only the type info it came from can resolve, hence the call
    // on coclass below.
    ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(1, &ref));
    ComPtr<ITypeInfo> events;
    ASSERT_EQ(S_OK, coclass->GetRefTypeInfo(ref, events.getAddressOf()));
    BSTR name = nullptr;
    events->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ("_DFxpanelEvents", kivo::com::wideToUtf8(name));
    SysFreeString(name);
}

// Needs no fixture, since neither an object nor a window is made. The two answers differ: a module
// that holds no library cannot be loaded from its path, and a library absent from the registry
// cannot be found by its GUID.
TEST(TypeLibraries, AModuleWithoutALibraryOrAnUnregisteredOneIsRefused) {
    ComPtr<ITypeLib> lib;
    const std::wstring plain = kivo::com::utf8ToWide(kivo::test::binDir() + "/libkivocom.so");
    EXPECT_EQ(TYPE_E_CANTLOADLIBRARY, LoadTypeLib(plain.c_str(), lib.getAddressOf()));
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegTypeLib(LIBID_FxpanelLib, 1, 0, 0, lib.getAddressOf()));
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, UnRegisterTypeLib(LIBID_FxpanelLib, 1, 0, 0, SYS_WIN64));
}

}  // namespace
}  // namespace fxpanel_test

// Item monikers and the running object table.
#include "ComTest.h"

namespace {

using kivo::com::ComPtr;

// Exercises the running object table, item monikers and bind contexts through the COM functions
// that create them. Graph is a minimal object whose reference count can be read, so the tests see
// when a table or context takes a reference and when it gives it back. Pointers fetched along the
// way are reset before a later count is read, since they would be counted too.
class Graph final : public kivo::com::UnknownImpl<IPersist> {
  public:
    // IPersist gives BindToObject an interface to ask for; the class id itself is not looked at by
    // these tests.
    STDMETHODIMP GetClassID(CLSID* c) override {
        *c = GUID_NULL;
        return S_OK;
    }
    // Includes the reference of the test's own ComPtr, so an object that nothing else holds counts
    // 1.
    ULONG count() const { return refCount(); }
};

// Uses EXPECT because the ASSERT macros need a void function; after a failure the test goes on
// with whatever m holds.
ComPtr<IMoniker> item(const wchar_t* text) {
    ComPtr<IMoniker> m;
    EXPECT_EQ(CreateItemMoniker(L"!", text, &m), S_OK);
    return m;
}

class RotTest : public ComTest {};

TEST_F(RotTest, RegisteredObjectIsFoundUntilRevokedAndHeldMeanwhile) {
    ComPtr<IRunningObjectTable> rot;
    ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
    ComPtr<Graph> graph = kivo::com::makeObject<Graph>();
    wchar_t name[64];
    // Both numbers are padded to eight digits, so 0x42 becomes 00000042.
    swprintf(name, 64, L"FilterGraph %08x pid %08x", 0x1234abcdu, 0x42u);
    ComPtr<IMoniker> m = item(name);
    EXPECT_EQ(kivo::com::monikerDisplayName(m.get()), "!FilterGraph 1234abcd pid 00000042");

    DWORD cookie = 0;
    // The keep-alive flag makes the table hold a reference of its own, which takes the count from
    // 1 to 2.
    ASSERT_EQ(rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph->identity(), m.get(), &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(graph->count(), 2u);
    // Another moniker with the same name, in other case, finds it.
    ComPtr<IMoniker> same = item(L"FILTERGRAPH 1234ABCD PID 00000042");
    EXPECT_EQ(same->IsEqual(m.get()), S_OK);
    EXPECT_EQ(rot->IsRunning(same.get()), S_OK);
    ComPtr<IUnknown> found;
    ASSERT_EQ(rot->GetObject(same.get(), &found), S_OK);
    EXPECT_EQ(found.get(), graph->identity());
    found.reset();
    ComPtr<IPersist> bound;
    ASSERT_EQ(m->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&bound)), S_OK);
    bound.reset();

    ComPtr<IEnumMoniker> running;
    ASSERT_EQ(rot->EnumRunning(&running), S_OK);
    IMoniker* got[2] = {};
    ULONG fetched = 0;
    // Asking for two and getting one with S_FALSE shows that the table holds nothing but this
    // registration.
    EXPECT_EQ(running->Next(2, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0]->IsEqual(m.get()), S_OK);
    // The array holds raw pointers, so the reference handed out by Next is released by hand.
    got[0]->Release();

    EXPECT_EQ(rot->Revoke(cookie), S_OK);
    EXPECT_EQ(graph->count(), 1u);
    // A cookie is good for one Revoke.
    EXPECT_EQ(rot->Revoke(cookie), E_INVALIDARG);
    EXPECT_EQ(rot->IsRunning(m.get()), S_FALSE);
    EXPECT_EQ(rot->GetObject(m.get(), &found), MK_E_UNAVAILABLE);
    EXPECT_FALSE(found);
}

TEST_F(RotTest, BindContextKeepsParametersAndBoundObjectsUntilReleased) {
    ComPtr<IBindCtx> bc;
    ASSERT_EQ(CreateBindCtx(0, &bc), S_OK);
    ComPtr<Graph> g = kivo::com::makeObject<Graph>();
    // A writable array, because the key parameters are not const and a literal would not convert.
    OLECHAR key[] = L"Graph";
    ASSERT_EQ(bc->RegisterObjectParam(key, g->identity()), S_OK);
    ASSERT_EQ(bc->RegisterObjectBound(g->identity()), S_OK);
    // One reference each for the test, the named parameter and the bound object.
    EXPECT_EQ(g->count(), 3u);
    ComPtr<IUnknown> back;
    ASSERT_EQ(bc->GetObjectParam(key, &back), S_OK);
    EXPECT_EQ(back.get(), g->identity());
    back.reset();
    ComPtr<IEnumString> keys;
    ASSERT_EQ(bc->EnumObjectParam(&keys), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(keys->Next(1, &name, nullptr), S_OK);
    EXPECT_STREQ(name, L"Graph");
    CoTaskMemFree(name);
    EXPECT_EQ(keys->Next(1, &name, nullptr), S_FALSE);
    ASSERT_EQ(bc->ReleaseBoundObjects(), S_OK);
    EXPECT_EQ(bc->RevokeObjectParam(key), S_OK);
    // The two stores let go separately: ReleaseBoundObjects drops one reference and leaves the
    // parameter, whose own revocation still succeeds.
    EXPECT_EQ(g->count(), 1u);
    EXPECT_EQ(bc->GetObjectParam(key, &back), E_FAIL);
    ComPtr<IRunningObjectTable> rot;
    EXPECT_EQ(bc->GetRunningObjectTable(&rot), S_OK);
}

TEST_F(RotTest, DuplicateNamesAreNotedAndResetReleasesEverything) {
    ComPtr<IRunningObjectTable> rot;
    ASSERT_EQ(GetRunningObjectTable(0, &rot), S_OK);
    ComPtr<Graph> a = kivo::com::makeObject<Graph>();
    ComPtr<Graph> b = kivo::com::makeObject<Graph>();
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(rot->Register(0, a->identity(), item(L"x").get(), &c1), S_OK);
    // The code is a success: the second object is registered as well, under its own cookie.
    EXPECT_EQ(rot->Register(0, b->identity(), item(L"X").get(), &c2), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(c1, c2);
    EXPECT_EQ(rot->Register(0x100, a->identity(), item(L"y").get(), &c2), E_INVALIDARG);
    EXPECT_EQ(rot->Register(0, nullptr, item(L"y").get(), &c2), E_INVALIDARG);
    // Neither registration has been revoked, so the counts of 1 below come from the reset alone.
    kivo::com::testing::reset();
    EXPECT_EQ(a->count(), 1u);
    EXPECT_EQ(b->count(), 1u);
    CoUninitialize();
    EXPECT_EQ(GetRunningObjectTable(0, &rot), CO_E_NOTINITIALIZED);
    // Balances the CoUninitialize above, so the test ends with COM initialised as it began.
    CoInitialize(nullptr);
}

}  // namespace

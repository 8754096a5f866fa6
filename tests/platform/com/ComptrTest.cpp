// ComPtr reference counting, the QueryInterface rules of UnknownImpl, and the interface trait.
#include <atomic>

#include "ComTest.h"

namespace {

// Checks reference counts, interface queries and the mapping from interface types to IIDs on a
// small set of made-up interfaces. One class implements them and exposes its count, and a global
// counter of live objects shows whether releases really destroy them. Expected counts are one for
// each holder still alive at that point, so adding or dropping a ComPtr in a test changes the
// numbers after it.
DEFINE_GUID(IID_ITestFoo, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01);
DEFINE_GUID(IID_ITestFooEx, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02);
DEFINE_GUID(IID_ITestBar, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03);
DEFINE_GUID(IID_ITestMissing, 0x11111111, 0x2222, 0x3333, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x04);

struct ITestFoo : IUnknown {
    STDMETHOD_(int, foo)() = 0;
};
KIVO_INTERFACE_IID(ITestFoo, IID_ITestFoo)
struct ITestFooEx : ITestFoo {
    STDMETHOD_(int, fooEx)() = 0;
};
// Names the base as well, so a query for ITestFoo matches a class that lists only ITestFooEx.
KIVO_INTERFACE_IID_BASE(ITestFooEx, ITestFoo, IID_ITestFooEx)
struct ITestBar : IUnknown {
    STDMETHOD_(int, bar)() = 0;
};
// Gives the IID as text instead of a constant. It spells the same value as IID_ITestBar, which the
// trait test compares.
KIVO_INTERFACE_IID(ITestBar, "{11111111-2222-3333-4444-555555555503}")
struct ITestMissing : IUnknown {};
// No class here implements it, which makes it the interface for queries that must fail.
KIVO_INTERFACE_IID(ITestMissing, IID_ITestMissing)

std::atomic<int> gLive{0};

// Lists ITestFooEx but not ITestFoo, so finding the latter depends on the base named in the trait.
// The constructor and destructor keep gLive equal to the number of existing objects.
class Thing final : public kivo::com::UnknownImpl<ITestFooEx, ITestBar> {
  public:
    Thing() { ++gLive; }
    ~Thing() override { --gLive; }
    STDMETHODIMP_(int) foo() override { return 1; }
    STDMETHODIMP_(int) fooEx() override { return 2; }
    STDMETHODIMP_(int) bar() override { return 3; }
    ULONG count() const { return refCount(); }
};

using kivo::com::ComPtr;
using kivo::com::makeObject;

// Release returns the count that remains, so a matching AddRef before it yields the current count
// unchanged. This works for objects that do not expose their count.
ULONG refsOf(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

TEST(ComPtrTest, CopiesAndMovesKeepOneReferencePerHolder) {
    ASSERT_EQ(gLive.load(), 0);
    {
        ComPtr<Thing> a = makeObject<Thing>();
        EXPECT_EQ(a->count(), 1u);
        ComPtr<Thing> b = a;
        EXPECT_EQ(a->count(), 2u);
        // The reference moves from b to c, so the count stays at 2 and b is left empty.
        ComPtr<Thing> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(a->count(), 2u);
        ComPtr<ITestFoo> base = c;  // converting copy
        EXPECT_EQ(a->count(), 3u);
        // Drops one of the three holders; a and base remain.
        c = nullptr;
        EXPECT_EQ(a->count(), 2u);
        // The new reference is matched by the release of the old one, which was to the same
        // object.
        base = a.get();  // assignment from a raw pointer takes its own reference
        EXPECT_EQ(a->count(), 2u);
        a = a;  // self-assignment keeps the count
        EXPECT_EQ(a->count(), 2u);
    }
    // Checked outside the block, once all holders have been destroyed.
    EXPECT_EQ(gLive.load(), 0);
}

TEST(ComPtrTest, AttachAdoptsAndDetachHandsOverWithoutCounting) {
    Thing* raw = new Thing;  // count 1, owned by us
    {
        ComPtr<Thing> p;
        p.attach(raw);
        EXPECT_EQ(raw->count(), 1u);
        Thing* back = p.detach();
        EXPECT_EQ(back, raw);
        EXPECT_FALSE(p);
        EXPECT_EQ(raw->count(), 1u);
        // Puts the single reference back under a holder, which then destroys the object at the end
        // of the block.
        p.attach(back);
    }
    EXPECT_EQ(gLive.load(), 0);
}

TEST(ComPtrTest, AddressOfReleasesTheOldObjectBeforeTheOutParameterIsFilled) {
    ComPtr<Thing> keep = makeObject<Thing>();
    ComPtr<ITestBar> bar;
    ASSERT_EQ(keep->QueryInterface(IID_PPV_ARGS(&bar)), S_OK);
    EXPECT_EQ(keep->count(), 2u);
    ComPtr<Thing> other = makeObject<Thing>();
    EXPECT_EQ(gLive.load(), 2);
    // Filling `bar` again through & must drop its reference to `keep` first.
    ASSERT_EQ(other->QueryInterface(IID_ITestBar, static_cast<void**>(&bar)), S_OK);
    EXPECT_EQ(keep->count(), 1u);
    // The holders are other and bar; the object in keep is back to its one.
    EXPECT_EQ(other->count(), 2u);
}

TEST(ComPtrTest, AsQueriesByTypeAndLeavesNullOnFailure) {
    ComPtr<Thing> t = makeObject<Thing>();
    ComPtr<ITestFoo> foo = t;
    ComPtr<ITestBar> bar = foo.As<ITestBar>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->bar(), 3);
    ComPtr<ITestBar> viaUnknown;
    ASSERT_EQ(t->identity()->QueryInterface(&viaUnknown), S_OK);
    EXPECT_EQ(viaUnknown.get(), bar.get());
    // Released so that the count at the end covers only the three remaining holders.
    viaUnknown.reset();
    ComPtr<ITestMissing> missing;
    EXPECT_EQ(foo.As(&missing), E_NOINTERFACE);
    EXPECT_FALSE(missing);
    ComPtr<ITestFoo> empty;
    // An empty pointer has no object to ask, so the error differs from that of an unsupported
    // interface.
    EXPECT_EQ(empty.As(&missing), E_POINTER);
    EXPECT_EQ(t->count(), 3u);  // t, foo, bar
}

TEST(QueryInterfaceTest, FollowsTheIdentitySymmetryAndTransitivityRules) {
    ComPtr<Thing> t = makeObject<Thing>();
    IUnknown* viaFoo = nullptr;
    IUnknown* viaBar = nullptr;
    ComPtr<ITestBar> bar = t.As<ITestBar>();
    ComPtr<ITestFoo> foo = t.As<ITestFoo>();
    ASSERT_EQ(foo->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaFoo)), S_OK);
    ASSERT_EQ(bar->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaBar)), S_OK);
    EXPECT_EQ(viaFoo, viaBar);  // one identity whatever interface is asked
    // Both queries went into raw pointers, so their references must be given back by hand or the
    // final count would be too high.
    viaFoo->Release();
    viaBar->Release();

    // Symmetric and transitive: foo -> bar -> fooEx -> foo all succeed and agree.
    ComPtr<ITestFooEx> ex = bar.As<ITestFooEx>();
    ASSERT_TRUE(ex);
    EXPECT_EQ(static_cast<ITestFoo*>(ex.get()), foo.get());
    EXPECT_EQ(ex.As<ITestBar>().get(), bar.get());
    // A base interface of a listed interface is found too (reflexive through the chain).
    EXPECT_EQ(ex->fooEx(), 2);

    // Starts as a non-null value, so the test can see that a failed query clears it.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(t->QueryInterface(IID_ITestMissing, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(t->QueryInterface(IID_ITestFoo, nullptr), E_POINTER);
    EXPECT_EQ(t->count(), 4u);  // t, bar, foo, ex: failed queries took nothing
}

TEST(QueryInterfaceTest, InterfaceTraitKnowsIidsAndTheirBases) {
    // These rules are checked while compiling; a wrong IID or base stops the build and not just
    // the test.
    static_assert(kivo::com::guidEquals(kivo::com::uuidOf<ITestFoo>(), IID_ITestFoo));
    static_assert(kivo::com::guidEquals(kivo::com::uuidOf<ITestBar>(), IID_ITestBar));
    static_assert(kivo::com::interfaceMatches<ITestFooEx>(IID_ITestFoo));
    static_assert(kivo::com::interfaceMatches<ITestFooEx>(IID_IUnknown));
    // The match runs only from derived to base: ITestFoo does not answer for ITestFooEx.
    static_assert(!kivo::com::interfaceMatches<ITestFoo>(IID_ITestFooEx));
    static_assert(kivo::com::guidEquals(kivo::com::uuidOf<IStream>(), IID_IStream));
    static_assert(kivo::com::interfaceMatches<IStream>(IID_ISequentialStream));
    ComPtr<IStream> s = kivo::com::createMemoryStream();
    EXPECT_TRUE(s.As<ISequentialStream>());
    EXPECT_TRUE(s.As<IUnknown>());
    // The pointers returned by the two queries above were temporaries, so only s is left.
    EXPECT_EQ(refsOf(s.get()), 1u);
}

}  // namespace

// Creating objects by CLSID: apartments, the in-process table, servers registered in the registry.
#include <dlfcn.h>

#include <filesystem>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ComTest.h"
#include "kivotest/TestEnv.h"
#include "widget.h"
#include "win/registry.h"

namespace {

using kivo::com::ComPtr;

// Exercises creation by CLSID from the in-process table and from servers named in the registry,
// including when a module is loaded and unloaded. Registration runs in a separate program, whose
// exit code this returns, so its effect reaches the test only through the registry. Other helpers
// read the registry back, write entries by hand and ask whether the test module is loaded. Checks
// for unloading follow a fixed order: drop the objects and factories, call CoFreeUnusedLibraries,
// then look. Tests that create objects take their apartment from the fixture, while the apartment
// test must begin without one.
int regsvr(const std::string& args) {
    std::string out;
    // The tests below tell the outcomes apart by this code: 0 for success, 1 when no module is
    // named, 2 for a refused registry write, 3 for a module that does not exist and 4 for a
    // library that is no COM server.
    return kivo::test::runCommand(std::string(KIVO_REGSVR) + " " + args + " 2>&1", &out);
}

std::string defaultValue(const std::string& key, const char* name = "") {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<none>";
    char buf[1024] = {};
    // One byte less than the buffer is offered, so the last zero stays and ends the string even if
    // the stored value has no terminator.
    DWORD size = sizeof buf - 1, type = 0;
    LSTATUS rc = RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::string(buf) : "<none>";
}

// Writes only the module path, without a class name or threading model. An existing path is
// replaced, which lets a test point the same CLSID at another file. It returns void because the
// ASSERT macros leave the function with a plain return.
void setInprocServer(const CLSID& clsid, const std::string& path) {
    HKEY h = nullptr;
    std::string key = "CLSID\\" + kivo::com::guidToString(clsid) + "\\InprocServer32";
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The size counts bytes and includes the terminator, as REG_SZ data should.
    ASSERT_EQ(RegSetValueExA(h, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

// RTLD_NOLOAD gives a handle only if the module is already loaded, but that handle counts as a
// reference. Without the dlclose the question itself would keep the module in memory and later
// checks for unloading would fail.
bool serverLoaded() {
    void* h = dlopen(KIVO_COM_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// Stands in for the module's widget under the same CLSID. Its origin differs from the module's,
// which is how a test sees where an object came from.
class InProcessWidget final : public kivo::com::UnknownImpl<IKivoTestWidget> {
  public:
    STDMETHODIMP GetValue(LONG* v) override {
        *v = -1;
        return S_OK;
    }
    STDMETHODIMP SetValue(LONG) override { return S_OK; }
    STDMETHODIMP Origin(LONG* o) override {
        *o = kFromProcess;
        return S_OK;
    }
};

// Each test starts in an apartment-threaded apartment and ends with a reset of the COM layer, so
// classes registered at run time do not reach the next test.
class CoCreateTest : public ComTest {};

// Uses plain TEST, because the fixture would already have opened an apartment and the counting
// here has to start from none.
TEST(ApartmentTest, CountsPerThreadAndRefusesTheOtherModel) {
    EXPECT_FALSE(kivo::com::isApartmentInitialized());
    ComPtr<IUnknown> p;
    EXPECT_EQ(
        CoCreateInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, static_cast<void**>(&p)),
        CO_E_NOTINITIALIZED);
    // The count on this thread goes to 1 here, to 2 with CoInitialize and to 3 with OleInitialize.
    // The refused call between them adds nothing and so needs no matching uninitialize.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    std::thread([] {
        // Another thread has an apartment of its own.
        EXPECT_FALSE(kivo::com::isApartmentInitialized());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // OLE needs an apartment-threaded thread and this one is multithreaded. Only the first
        // call succeeded, so one CoUninitialize is enough.
        EXPECT_EQ(OleInitialize(nullptr), RPC_E_CHANGED_MODE);
        CoUninitialize();
    }).join();
    OleUninitialize();
    CoUninitialize();
    EXPECT_TRUE(kivo::com::isApartmentInitialized());  // one of the three successes is still open
    CoUninitialize();
    EXPECT_FALSE(kivo::com::isApartmentInitialized());
    CoUninitialize();  // unbalanced: ignored
    // The reserved argument must be null. The call fails, so there is nothing left to undo.
    EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_APARTMENTTHREADED), E_INVALIDARG);
}

TEST_F(CoCreateTest, RegisteredServerIsCreatedOnlyWhileItIsRegistered) {
    ComPtr<IKivoTestWidget> w;
    EXPECT_EQ(CoCreateInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&w)),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(w);

    ASSERT_EQ(regsvr(KIVO_COM_TEST_SERVER), 0);
    const std::string clsid = kivo::com::guidToString(CLSID_KivoTestWidget);
    EXPECT_EQ(defaultValue("CLSID\\" + clsid), "Kivo Test Widget");
    EXPECT_EQ(defaultValue("CLSID\\" + clsid + "\\InprocServer32"), std::string(KIVO_COM_TEST_SERVER));
    EXPECT_EQ(defaultValue("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Both");
    // The second class of the module is registered with its own threading model, so the value is
    // not one setting for the whole module.
    EXPECT_EQ(defaultValue("CLSID\\" + kivo::com::guidToString(CLSID_KivoTestInner) + "\\InprocServer32",
                           "ThreadingModel"),
              "Apartment");
    // The module's own hook ran with the module's table and path.
    EXPECT_EQ(defaultValue(KIVO_TEST_HOOK_KEY), "2 " + std::string(KIVO_COM_TEST_SERVER));

    ASSERT_EQ(w.createInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    LONG v = 0, origin = 0;
    ASSERT_EQ(w->SetValue(42), S_OK);
    ASSERT_EQ(w->GetValue(&v), S_OK);
    // The origin shows that the object came from the registered module and not from a class in
    // this process.
    ASSERT_EQ(w->Origin(&origin), S_OK);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(origin, kFromModule);
    // A context without in-process servers finds nothing.
    ComPtr<IKivoTestWidget> local;
    EXPECT_EQ(CoCreateInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&local)),
              REGDB_E_CLASSNOTREG);

    ASSERT_EQ(regsvr(std::string("/u ") + KIVO_COM_TEST_SERVER), 0);
    EXPECT_EQ(defaultValue("CLSID\\" + clsid), "<none>");
    EXPECT_EQ(defaultValue(KIVO_TEST_HOOK_KEY), "<none>");
    ComPtr<IKivoTestWidget> again;
    EXPECT_EQ(CoCreateInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&again)),
              REGDB_E_CLASSNOTREG);
    // The object made before unregistration still works: its module stays loaded while it lives.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded());
    EXPECT_EQ(w->GetValue(&v), S_OK);
    // This was the last object of the module, as the refused creations left their pointers empty.
    // Only after its release can the next call unload the module.
    w.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(serverLoaded());
}

TEST_F(CoCreateTest, ThreadsCreatingAtOnceShareOneLoadedServer) {
    ASSERT_EQ(regsvr(KIVO_COM_TEST_SERVER), 0);
    std::vector<std::thread> threads;
    // Atomic because eight threads count up at the same time.
    std::atomic<int> created{0};
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value since the loop goes on changing it. The counter
        // can be a reference because all threads are joined before it goes away.
        threads.emplace_back([&created, t] {
            // Odd threads are multithreaded and even ones apartment-threaded, so four of each
            // model create at the same time.
            ASSERT_EQ(CoInitializeEx(nullptr, t % 2 ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED), S_OK);
            std::vector<ComPtr<IKivoTestWidget>> mine;
            for (int i = 0; i < 50; ++i) {
                ComPtr<IKivoTestWidget> w;
                if (SUCCEEDED(w.createInstance(CLSID_KivoTestWidget)) && SUCCEEDED(w->SetValue(i))) {
                    ++created;
                    // Keeping the objects makes up to 50 per thread live at once, instead of each
                    // being released before the next is made.
                    mine.push_back(w);
                }
            }
            // The objects must be released while the thread still has its apartment.
            mine.clear();
            CoUninitialize();
        });
    }
    for (auto& th : threads) th.join();
    // Eight threads with 50 objects each make 400, so a single failed creation shows.
    EXPECT_EQ(created.load(), 400);
    CoFreeUnusedLibraries();
    // A reference lost or counted twice between the threads would leave the module loaded here.
    EXPECT_FALSE(serverLoaded());
}

TEST_F(CoCreateTest, ServerLockKeepsTheModuleLoaded) {
    ASSERT_EQ(regsvr(KIVO_COM_TEST_SERVER), 0);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_KivoTestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)),
              S_OK);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    // With the factory gone no object of the module is left, so the lock alone keeps it loaded.
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded());
    ASSERT_EQ(CoGetClassObject(CLSID_KivoTestWidget, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)),
              S_OK);
    // A different factory object takes the lock back, so the count has to belong to the module and
    // not to the factory that raised it.
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(serverLoaded());
}

TEST_F(CoCreateTest, BrokenRegistrationsReportTheirCause) {
    const CLSID missing = {0x3F2A9C20, 0x7D45, 0x4E8B, {0xA1, 0x6C, 0x52, 0x0E, 0x9B, 0x7D, 0x33, 0xF4}};
    const CLSID noExport = {0x3F2A9C21, 0x7D45, 0x4E8B, {0xA1, 0x6C, 0x52, 0x0E, 0x9B, 0x7D, 0x33, 0xF4}};
    setInprocServer(missing, kivo::test::testDir() + "/nowhere/libmissing.so");
    setInprocServer(noExport, KIVO_COM_LIBRARY);  // a real library that is not a COM server
    ComPtr<IUnknown> p;
    // The two causes stay distinct: here there is no file to load, while the next one loads but
    // lacks the entry point of a server.
    EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&p)), CO_E_DLLNOTFOUND);
    EXPECT_EQ(CoCreateInstance(noExport, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&p)), CO_E_ERRORINDLL);
    EXPECT_FALSE(p);

    ASSERT_EQ(regsvr(KIVO_COM_TEST_SERVER), 0);
    // The module exists but does not serve this CLSID.
    setInprocServer(missing, KIVO_COM_TEST_SERVER);
    // The CLSID that failed for want of a file now leads to a real server, so the refusal comes
    // from the module itself.
    EXPECT_EQ(CoCreateInstance(missing, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&p)), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(CoCreateInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_ALL, IID_IKivoTestWidget, nullptr),
              E_POINTER);
    // The object does not have the interface asked for.
    EXPECT_EQ(
        CoCreateInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_ALL, IID_IStream, static_cast<void**>(&p)),
        E_NOINTERFACE);
    EXPECT_FALSE(p);
    EXPECT_EQ(regsvr("/u"), 1);
    EXPECT_EQ(regsvr(kivo::test::testDir() + "/nowhere.so"), 3);
    EXPECT_EQ(regsvr(KIVO_COM_LIBRARY), 4);
}

TEST_F(CoCreateTest, RegistryFailuresAreReportedAndLeaveNoHalfRegistration) {
    const std::string widgetKey = "CLSID\\" + kivo::com::guidToString(CLSID_KivoTestWidget);
    const std::string innerKey = "CLSID\\" + kivo::com::guidToString(CLSID_KivoTestInner);
    // The second class of the table cannot be written: the first must not stay behind.
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_CLASSES_ROOT, innerKey.c_str(),
                                                   kivo::win::testing::KeyProtection::DenyWrite),
              ERROR_SUCCESS);
    // The protection is set in this process but must also stop the separate registration program.
    EXPECT_EQ(regsvr(KIVO_COM_TEST_SERVER), 2);
    EXPECT_EQ(defaultValue(widgetKey), "<none>");
    EXPECT_EQ(defaultValue(KIVO_TEST_HOOK_KEY), "<none>");  // hooks run only after the classes are in

    // A class whose key cannot be read is a registry fault, not a missing class.
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_CLASSES_ROOT, innerKey.c_str(),
                                                   kivo::win::testing::KeyProtection::None),
              ERROR_SUCCESS);
    // The path has to be written before the key is closed to all access, or this write would be
    // refused as well.
    setInprocServer(CLSID_KivoTestInner, KIVO_COM_TEST_SERVER);
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_CLASSES_ROOT, (innerKey + "\\InprocServer32").c_str(),
                                                   kivo::win::testing::KeyProtection::DenyAll),
              ERROR_SUCCESS);
    ComPtr<IUnknown> p;
    EXPECT_EQ(CoCreateInstance(CLSID_KivoTestInner, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&p)),
              REGDB_E_READREGDB);
}

TEST_F(CoCreateTest, InProcessClassTakesPrecedenceOverTheRegistry) {
    ASSERT_EQ(regsvr(KIVO_COM_TEST_SERVER), 0);
    // The CLSID is now known in both places, and only the origin of the object tells which one was
    // used.
    kivo::com::registerInProcessClass(CLSID_KivoTestWidget, &kivo::com::createObject<InProcessWidget>);
    LONG origin = 0;
    ComPtr<IKivoTestWidget> w;
    ASSERT_EQ(CoCreateInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&w)), S_OK);
    w->Origin(&origin);
    EXPECT_EQ(origin, kFromProcess);
    // The table is asked first, so the registered module was not even loaded.
    EXPECT_FALSE(serverLoaded());

    EXPECT_TRUE(kivo::com::unregisterInProcessClass(CLSID_KivoTestWidget));
    // With the table entry gone, the same call falls through to the registry.
    ASSERT_EQ(CoCreateInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&w)), S_OK);
    w->Origin(&origin);
    EXPECT_EQ(origin, kFromModule);

    // testing::reset forgets run-time registrations.
    const CLSID onlyHere = {0x3F2A9C30, 0x7D45, 0x4E8B, {0xA1, 0x6C, 0x52, 0x0E, 0x9B, 0x7D, 0x33, 0xF4}};
    kivo::com::registerInProcessClass(onlyHere, &kivo::com::createObject<InProcessWidget>);
    ASSERT_EQ(CoCreateInstance(onlyHere, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&w)), S_OK);
    kivo::com::testing::reset();
    EXPECT_EQ(CoCreateInstance(onlyHere, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&w)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(CoCreateTest, AggregationIsRefusedUnlessTheClassSupportsIt) {
    ASSERT_EQ(regsvr(KIVO_COM_TEST_SERVER), 0);
    // Offers IPersist, which the inner class lacks. Reaching it from an inner interface therefore
    // proves that the query went to the outer object.
    struct Outer final : kivo::com::UnknownImpl<IPersist> {
        STDMETHODIMP GetClassID(CLSID* c) override {
            *c = GUID_NULL;
            return S_OK;
        }
    };
    // Declared before the pointers to the inner object, so it is destroyed after them and outlives
    // everything that forwards to it.
    ComPtr<Outer> o = kivo::com::makeObject<Outer>();
    ComPtr<IUnknown> inner;
    EXPECT_EQ(CoCreateInstance(CLSID_KivoTestWidget, o->identity(), CLSCTX_ALL, IID_PPV_ARGS(&inner)),
              CLASS_E_NOAGGREGATION);
    // An aggregate must ask for IUnknown.
    ComPtr<IKivoTestWidget> w;
    EXPECT_EQ(CoCreateInstance(CLSID_KivoTestInner, o->identity(), CLSCTX_ALL, IID_PPV_ARGS(&w)), E_NOINTERFACE);
    // Asked for IUnknown, the class returns the inner object's own unknown. Queries on that one
    // find the inner interfaces, while queries on w go to the outer object.
    ASSERT_EQ(CoCreateInstance(CLSID_KivoTestInner, o->identity(), CLSCTX_ALL, IID_PPV_ARGS(&inner)), S_OK);
    ASSERT_EQ(inner->QueryInterface(IID_PPV_ARGS(&w)), S_OK);
    // The inner object's interfaces speak for the outer object.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(w->QueryInterface(IID_PPV_ARGS(&identity)), S_OK);
    EXPECT_EQ(identity.get(), o->identity());
    ComPtr<IPersist> persist;
    EXPECT_EQ(w->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
    LONG v = 0;
    // Only the identity is shared; the method call is still answered by the inner object.
    EXPECT_EQ(w->GetValue(&v), S_OK);
    EXPECT_EQ(v, 77);
    // Standing alone, the same class is its own identity.
    ComPtr<IKivoTestWidget> alone;
    ASSERT_EQ(CoCreateInstance(CLSID_KivoTestInner, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&alone)), S_OK);
    ComPtr<IUnknown> aloneId = alone.As<IUnknown>();
    EXPECT_EQ(aloneId.As<IKivoTestWidget>().get(), alone.get());
    // IPersist was there only through the outer object, so it is gone now.
    EXPECT_FALSE(alone.As<IPersist>());
}

TEST_F(CoCreateTest, ServerRegisteredByTheBuildIsFoundInItsRegistry) {
    // A private copy, so that parallel tests never write the build's file.
    const std::string copy = kivo::test::testDir() + "/build-registry.db";
    for (const char* part : {"", "-wal"}) {  // the database and its write-ahead log
        const std::string from = std::string(KIVO_COM_BUILD_REGISTRY) + part;
        // The log may not exist. If it does it has to come along, since it can hold writes not yet
        // merged into the database file.
        if (std::filesystem::exists(from))
            std::filesystem::copy_file(from, copy + part, std::filesystem::copy_options::overwrite_existing);
    }
    setenv("KIVO_REGISTRY", copy.c_str(), 1);
    // Comes after the variable is set, so that the registry is opened again from the copy.
    kivo::win::testing::resetRegistry();
    ComPtr<IKivoTestWidget> w;
    // Nothing is registered in this test, so the class can only be found through the copied
    // registry.
    EXPECT_EQ(CoCreateInstance(CLSID_KivoTestWidget, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&w)), S_OK);
    EXPECT_EQ(defaultValue("CLSID\\" + kivo::com::guidToString(CLSID_KivoTestWidget) + "\\InprocServer32"),
              std::string(KIVO_COM_TEST_SERVER));
}

TEST_F(CoCreateTest, ProgIdsMapBothWays) {
    ASSERT_EQ(regsvr(KIVO_COM_TEST_SERVER), 0);
    CLSID c{};
    EXPECT_EQ(CLSIDFromProgID(L"KivoTest.Widget.1", &c), S_OK);
    EXPECT_EQ(c, CLSID_KivoTestWidget);
    // CLSIDFromString takes a ProgID as well as a GUID in braces.
    EXPECT_EQ(CLSIDFromString(L"KivoTest.Widget.1", &c), S_OK);
    EXPECT_EQ(c, CLSID_KivoTestWidget);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_KivoTestWidget, &progId), S_OK);
    EXPECT_STREQ(progId, L"KivoTest.Widget.1");
    // The string was allocated for the caller, who must free it with the COM allocator.
    CoTaskMemFree(progId);
    // This class is registered as well, but without a ProgID.
    EXPECT_EQ(ProgIDFromCLSID(CLSID_KivoTestInner, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CLSIDFromProgID(L"KivoTest.Nothing", &c), CO_E_CLASSSTRING);
    // The variable still held the widget's CLSID, so this shows that a failed lookup clears it.
    EXPECT_EQ(c, GUID_NULL);
}

}  // namespace
